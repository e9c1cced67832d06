// `velmora ver`: the operating system version this process sees, the packed
// GetVersion value, the eight kinds of computer name and whether a debugger is present.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "system/system.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora ver\n\n"
                 "Prints the operating system version this process sees (GetVersionExW), the packed\n"
                 "GetVersion value, the computer's names of the eight kinds of GetComputerNameExW and\n"
                 "whether a debugger is present.\n");
    return code;
}

constexpr const char* KINDS[] = {"netbios",          "dns-host",          "dns-domain",          "dns-full",
                                 "physical-netbios", "physical-dns-host", "physical-dns-domain", "physical-dns-full"};

// The name of one kind as UTF-8, or the library's text of the error.
std::string name_of(DWORD kind) {
    DWORD size = 0;
    GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(kind), nullptr, &size);
    if (GetLastError() != ERROR_MORE_DATA) return "(" + error_text(GetLastError()) + ")";
    std::vector<char> buffer(size);
    if (!GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(kind), buffer.data(), &size)) {
        return "(" + error_text(GetLastError()) + ")";
    }
    return std::string(buffer.data(), size);
}

int run_ver(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora ver: unexpected argument '%s' (see velmora ver --help)\n", operands[0]);
        return 2;
    }
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
        std::fprintf(stderr, "velmora ver: GetVersionExW failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    std::printf("version              %u.%u.%u\n", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    std::printf("platform             %u\n", info.dwPlatformId);
    std::printf("service pack         %u.%u\n", info.wServicePackMajor, info.wServicePackMinor);
    std::printf("suite                0x%04X\n", info.wSuiteMask);
    std::printf("product type         %u\n", info.wProductType);
    std::printf("GetVersion           0x%08X\n", GetVersion());
    for (DWORD kind = 0; kind < 8; ++kind) std::printf("%-20s %s\n", KINDS[kind], name_of(kind).c_str());
    std::printf("debugger             %s\n", IsDebuggerPresent() ? "present" : "absent");
    return 0;
}

}  // namespace

VELMORA_COMMAND("ver", "the system version, the computer's names and debugger presence", run_ver);
