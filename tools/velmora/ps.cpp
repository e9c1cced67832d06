// `velmora ps`: the system's processes from a toolhelp snapshot, with their
// threads on request, and this process's modules.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "process/process.h"
#include "tools/common/utf8_text.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/numbers.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;
namespace text = velmora::text;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora ps [--threads] [--modules] [PID]\n\n"
                 "Lists the processes of a snapshot (CreateToolhelp32Snapshot): pid, parent pid, thread\n"
                 "count, base priority and name; with PID only that process.\n\n"
                 "  --threads  also each thread: its id and base priority\n"
                 "  --modules  also the modules of this process (PID must be this process): base, size\n"
                 "             and name\n");
    return code;
}

// Reports the last error, so nothing that could change it may run between the failing call and
// this one.
int fail(const char* what) {
    std::fprintf(stderr, "velmora ps: %s failed: %s\n", what, error_text(GetLastError()).c_str());
    return 1;
}

int print_modules(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return fail("the module snapshot");
    // The toolhelp functions check dwSize to learn which structure the caller uses, so it must be
    // set before the first call. The same holds for the thread and process entries in run_ps.
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    // The loop stops at the first false result, which is how the end of the list is reported.
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        std::printf("  module %p %10u %s\n", static_cast<void*>(module.modBaseAddr), unsigned(module.modBaseSize),
                    text::to_utf8(module.szExePath).c_str());
    }
    velmora::kernel32::CloseHandle(snapshot);
    return 0;
}

// Takes one snapshot of processes and threads, prints the processes with any requested threads
// below each, and then takes a separate module snapshot if asked. Exit codes are 2 for bad
// arguments and 1 for a failed call or an unknown process.
int run_ps(int argc, char** argv) {
    bool threads = false, modules = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--threads", &threads}, {nullptr, "--modules", &modules}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    // Stays 0 without an operand, but 0 can also be typed as a process id. The filter below
    // therefore tests whether an operand was given, not whether this is 0.
    unsigned long long only = 0;
    if (operands.size() > 1 || (operands.size() == 1 && !parse_number(operands[0], 0xFFFFFFFF, &only))) {
        std::fprintf(stderr, "velmora ps: expected at most one process id (see velmora ps --help)\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return fail("CreateToolhelp32Snapshot");
    // The snapshot lists the threads of all processes in one sequence. They are collected first so
    // that each process can pick out its own by owner id. Both lists come from the same snapshot
    // and so describe the same moment.
    std::vector<THREADENTRY32> all_threads;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        all_threads.push_back(thread);
    // Without a PID there is nothing to look for, so the search counts as successful from the
    // start.
    bool found = operands.empty();
    std::printf("%8s %8s %7s %4s  %s\n", "PID", "PPID", "THREADS", "PRI", "NAME");
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot, &process); more; more = Process32NextW(snapshot, &process)) {
        if (!operands.empty() && process.th32ProcessID != only) continue;
        found = true;
        std::printf("%8u %8u %7u %4d  %s\n", unsigned(process.th32ProcessID), unsigned(process.th32ParentProcessID),
                    unsigned(process.cntThreads), int(process.pcPriClassBase), text::to_utf8(process.szExeFile).c_str());
        if (!threads) continue;
        for (const THREADENTRY32& t : all_threads) {
            if (t.th32OwnerProcessID == process.th32ProcessID)
                std::printf("  thread %8u %4d\n", unsigned(t.th32ThreadID), int(t.tpBasePri));
        }
    }
    velmora::kernel32::CloseHandle(snapshot);
    if (!found) {
        // Walking the snapshot does not fail when the id is absent, so the error that fail prints
        // has to be set by hand, after CloseHandle, which could otherwise replace it.
        SetLastError(ERROR_INVALID_PARAMETER);
        return fail("finding the process");
    }
    // Without an operand this passes 0, which a module snapshot takes as the calling process.
    return modules ? print_modules(DWORD(only)) : 0;
}

}  // namespace

VELMORA_COMMAND("ps", "processes and threads from a toolhelp snapshot, and this process's modules", run_ps);
