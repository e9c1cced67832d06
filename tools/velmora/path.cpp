// `velmora path`: full path, file part, NT path and DOS device test of each path, as the library computes them.
#include <cstdio>
#include <string>
#include <vector>

#include "base/native.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "path/path.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora path [--cd DIR] [-v] PATH...\n\n"
                 "For each PATH prints what the library makes of it: the full path and its file\n"
                 "part (GetFullPathNameW), the NT path (RtlDosPathNameToNtPathName_U_WithStatus)\n"
                 "and the DOS device test (ZorvindRtlIsDosDeviceNameU), with the last error or\n"
                 "status of each step that fails. Drive letters map to Linux directories\n"
                 "(VELMORA_DRIVE_<LETTER>=/dir; C: defaults to $XDG_DATA_HOME/velmora/c, else\n"
                 "~/.local/share/velmora/c).\n\n"
                 "  --cd DIR       first make DIR the current directory (SetCurrentDirectoryW)\n"
                 "  -v, --verbose  also the Linux path the full path maps to\n");
    return code;
}

// Returns false when a step failed.
bool describe(const std::u16string& path, bool verbose) {
    bool ok = true;
    std::printf("%s\n", to_utf8(path.data(), path.size()).c_str());

    std::vector<char16_t> buffer(32768);
    char16_t* part = nullptr;
    SetLastError(0);
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &part);
    if (n == 0 || n >= buffer.size()) {
        std::printf("  full path   failed, last error %s\n", error_text(GetLastError()).c_str());
        ok = false;
    } else {
        std::printf("  full path   %s\n", to_utf8(buffer.data(), n).c_str());
        std::printf("  file part   %s\n", part != nullptr ? to_utf8(part, std::char_traits<char16_t>::length(part)).c_str()
                                                          : "(none)");
        if (verbose) {
            const std::string host = host_path_of(std::u16string(buffer.data(), n));
            std::printf("  host path   %s\n", host.empty() ? "(none)" : host.c_str());
        }
    }

    UNICODE_STRING nt{};
    const NTSTATUS status = RtlDosPathNameToNtPathName_U_WithStatus(path.c_str(), &nt, nullptr, nullptr);
    if (status != 0) {
        std::printf("  NT path     failed, status 0x%08X\n", static_cast<unsigned>(status));
        ok = false;
    } else {
        std::printf("  NT path     %s\n", to_utf8(nt.Buffer, nt.Length / sizeof(char16_t)).c_str());
        RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, nt.Buffer);
    }

    const ULONG device = ZorvindRtlIsDosDeviceNameU(path.c_str());
    if (device == 0) {
        std::printf("  DOS device  no\n");
    } else {
        std::printf("  DOS device  yes: %s at byte %u (0x%08X)\n",
                    to_utf8(path.c_str() + (device >> 16) / 2, (device & 0xFFFF) / 2).c_str(), device >> 16,
                    device);
    }
    return ok;
}

int run_path(int argc, char** argv) {
    const char* cd = nullptr;
    bool verbose = false;
    std::vector<const char*> paths;
    switch (parse_options(argc, argv, {{nullptr, "--cd", nullptr, &cd}, {"-v", "--verbose", &verbose}}, paths)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (paths.empty()) return usage(stderr, 2);
    if (cd != nullptr && !SetCurrentDirectoryW(to_wide(cd).c_str())) {
        std::fprintf(stderr, "velmora path: cannot change to %s: %s\n", cd, error_text(GetLastError()).c_str());
        return 1;
    }
    bool ok = true;
    for (const char* path : paths) ok = describe(to_wide(path), verbose) && ok;
    return ok ? 0 : 1;
}

}  // namespace

VELMORA_COMMAND("path", "full path, file part, NT path and DOS device test of paths", run_path);
