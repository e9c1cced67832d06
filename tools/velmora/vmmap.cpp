// `velmora vmmap`: the tool's own address space region by region, as
// VirtualQuery reports it.
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

constexpr ULONG_PTR HIGHEST_USER_ADDRESS = 0x7FFFFFFEFFFF;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora vmmap [--all]\n\n"
                 "Prints this process's address space as VirtualQuery reports it, one region a line:\n"
                 "base, size, state (commit, reserve, free), protection and type (private, mapped, image).\n\n"
                 "  --all  also the free regions\n");
    return code;
}

const char* state_name(DWORD state) {
    return state == MEM_COMMIT ? "commit" : state == MEM_RESERVE ? "reserve" : "free";
}

const char* type_name(DWORD type) {
    return type == MEM_PRIVATE ? "private" : type == MEM_MAPPED ? "mapped" : type == MEM_IMAGE ? "image" : "-";
}

const char* protection_name(DWORD protect) {
    switch (protect & 0xFF) {
    case PAGE_NOACCESS: return "---";
    case PAGE_READONLY: return "r--";
    case PAGE_READWRITE: return "rw-";
    case PAGE_WRITECOPY: return "rc-";
    case PAGE_EXECUTE: return "--x";
    case PAGE_EXECUTE_READ: return "r-x";
    case PAGE_EXECUTE_READWRITE: return "rwx";
    case PAGE_EXECUTE_WRITECOPY: return "rcx";
    default: return "   ";
    }
}

int run_vmmap(int argc, char** argv) {
    bool all = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--all", &all}}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora vmmap: unexpected argument '%s' (see velmora vmmap --help)\n", operands[0]);
        return 2;
    }
    for (ULONG_PTR address = 0; address <= HIGHEST_USER_ADDRESS;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &info, sizeof info) != sizeof info) {
            std::fprintf(stderr, "velmora vmmap: VirtualQuery of 0x%llx failed: %s\n",
                         static_cast<unsigned long long>(address), error_text(GetLastError()).c_str());
            return 1;
        }
        if (all || info.State != MEM_FREE) {
            std::printf("%012llx %12llx %-7s %s%s %s\n", static_cast<unsigned long long>(address),
                        static_cast<unsigned long long>(info.RegionSize), state_name(info.State),
                        protection_name(info.Protect), (info.Protect & PAGE_GUARD) ? "g" : " ", type_name(info.Type));
        }
        if (info.RegionSize == 0) break;
        address = reinterpret_cast<ULONG_PTR>(info.BaseAddress) + info.RegionSize;
    }
    return 0;
}

}  // namespace

VELMORA_COMMAND("vmmap", "this process's address space, region by region (VirtualQuery)", run_vmmap);
