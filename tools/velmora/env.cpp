// `velmora env`: the process's environment block as the library sees it, the
// value of named variables, and variables set for the rest of the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Shows or changes the process's own environment through the library's Win32 calls. With no
// operands run_env prints the whole block; otherwise it takes the operands from left to right,
// setting each NAME=VALUE and handing plain names to print_value. The environment is the shared
// state, so an assignment is seen only by names that come after it. A failed operand is reported
// and makes the exit status 1, but the rest are still handled.
void env_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora env [--ansi] [NAME[=VALUE]...]\n\n"
                 "Without arguments, prints every entry of the environment block, the \"=X:\"\n"
                 "directories of the drives too. Each NAME prints that variable's value; each\n"
                 "NAME=VALUE sets it for the names after it (an empty VALUE sets it empty).\n"
                 "Exits with 1 when a NAME is not set.\n"
                 "  -a, --ansi  read values with GetEnvironmentVariableA, in the ANSI code page\n");
}

bool print_value(const char* name, bool ansi) {
    if (ansi) {
        std::vector<char> value(64);
        SetLastError(ERROR_SUCCESS);  // an empty value leaves it so
        DWORD n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        // A value that fits returns its length without the terminator; one that does not returns
        // the size needed, terminator included. With 64 bytes, a value of 63 returns 63 and is
        // done, while one of 64 returns 65, so the buffer grows to 65 and the second call returns
        // 64.
        if (n >= value.size()) {
            value.resize(n);
            n = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        }
        // Zero stands for both an empty and a missing variable. Only the last error, cleared
        // before the call, tells them apart, and run_env reports it after a false return.
        if (n == 0 && GetLastError() != ERROR_SUCCESS) return false;
        std::fwrite(value.data(), 1, n, stdout);
        std::fputc('\n', stdout);
        return true;
    }
    const std::u16string wide_name = to_wide(name);
    std::u16string value(64, u'\0');
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n >= value.size()) {
        value.resize(n);
        n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    }
    if (n == 0 && GetLastError() != ERROR_SUCCESS) return false;
    std::printf("%s\n", to_utf8(value.data(), n).c_str());
    return true;
}

int print_block() {
    LPWCH block = GetEnvironmentStringsW();
    if (block == nullptr) {
        std::fprintf(stderr, "velmora env: cannot read the environment: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    // The block is a run of zero-terminated strings closed by an empty one. Adding 1 steps over
    // the terminator: "A=1" is 3 units long, so the next entry starts 4 units on.
    for (const char16_t* entry = block; *entry != 0; entry += std::char_traits<char16_t>::length(entry) + 1) {
        std::printf("%s\n", to_utf8(entry, std::char_traits<char16_t>::length(entry)).c_str());
    }
    FreeEnvironmentStringsW(block);
    return 0;
}

int run_env(int argc, char** argv) {
    bool ansi = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{"-a", "--ansi", &ansi}}, operands)) {
    case Parsed::help: env_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.empty()) return print_block();
    int status = 0;
    for (const char* operand : operands) {
        // "=C:=C:\dir" names a variable whose name starts with '=': its '=' is the one after.
        const char* equals = std::strchr(operand + 1, '=');
        if (equals != nullptr) {
            const std::u16string name = to_wide(std::string(operand, equals).c_str());
            const std::u16string value = to_wide(equals + 1);
            // An empty value still goes in as a pointer to an empty string; a null pointer would
            // delete the variable instead.
            if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) {
                std::fprintf(stderr, "velmora env: cannot set %s: %s\n", operand, error_text(GetLastError()).c_str());
                status = 1;
            }
            continue;
        }
        if (!print_value(operand, ansi)) {
            std::fprintf(stderr, "velmora env: %s: %s\n", operand, error_text(GetLastError()).c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("env", "the environment block and its variables", run_env);
