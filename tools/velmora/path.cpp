// `velmora path`: full path, file part, NT path and DOS device test of each path, as the library computes them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/native.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "path/path.h"
#include "platform/control.h"
#include "tools/velmora/command.h"

namespace {

constexpr UINT CP_UTF8_PAGE = 65001;

std::u16string to_wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string to_utf8(const char16_t* text, size_t units) {
    if (units == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8_PAGE, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "?";
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8_PAGE, 0, text, static_cast<int>(units), out.data(), n, nullptr, nullptr);
    return out;
}

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora path [--cd DIR] PATH...\n\n"
                 "For each PATH prints what the library makes of it: the full path and its file\n"
                 "part (GetFullPathNameW), the NT path (RtlDosPathNameToNtPathName_U_WithStatus)\n"
                 "and the DOS device test (ZorvindRtlIsDosDeviceNameU), with the last error or\n"
                 "status of each step that fails. Drive letters map to directories of the host\n"
                 "(VELMORA_DRIVE_<LETTER>; C: defaults to ~/.local/share/velmora/c).\n\n"
                 "  --cd DIR  first make DIR the current directory (SetCurrentDirectoryW)\n");
    return code;
}

// Returns false when a step failed.
bool describe(const std::u16string& path) {
    bool ok = true;
    std::printf("%s\n", to_utf8(path.data(), path.size()).c_str());

    std::vector<char16_t> buffer(32768);
    char16_t* part = nullptr;
    SetLastError(0);
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &part);
    if (n == 0 || n >= buffer.size()) {
        std::printf("  full path   failed, last error %u\n", GetLastError());
        ok = false;
    } else {
        std::printf("  full path   %s\n", to_utf8(buffer.data(), n).c_str());
        std::printf("  file part   %s\n", part != nullptr ? to_utf8(part, std::char_traits<char16_t>::length(part)).c_str()
                                                          : "(none)");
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
    std::vector<std::u16string> paths;
    const char* cd = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage(stdout, 0);
        if (std::strcmp(argv[i], "--cd") == 0) {
            if (i + 1 >= argc) return usage(stderr, 2);
            cd = argv[++i];
            continue;
        }
        paths.push_back(to_wide(argv[i]));
    }
    if (paths.empty()) return usage(stderr, 2);
    if (cd != nullptr && !SetCurrentDirectoryW(to_wide(cd).c_str())) {
        std::fprintf(stderr, "velmora path: cannot change to %s: last error %u\n", cd, GetLastError());
        return 1;
    }
    bool ok = true;
    for (const auto& path : paths) ok = describe(path) && ok;
    return ok ? 0 : 1;
}

}  // namespace

VELMORA_COMMAND("path", "full path, file part, NT path and DOS device test of paths", run_path);
