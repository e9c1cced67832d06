// `velmora proc [PID...]`: processes as the thread and process exports report
// them (id, session, image name, priority class, times, machine) and, for the
// tool's own process, each of its threads (id, priority, affinity, description).
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <velmora/memory.h>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "process/process.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora;
using namespace velmora::tool;

// Returns the given code so that a caller can print the text and leave in one statement.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora proc [PID...]\n\n"
                 "Prints each process (default: this one) as the process exports report it: its id,\n"
                 "session, image name, priority class, creation time and CPU times, and machine; for\n"
                 "this process also each thread: id, priority, affinity mask and description.\n");
    return code;
}

// Joins the two halves into one count of 100-nanosecond units. A high part of 1 with a low part of
// 0 gives 4294967296, which is about 429.5 seconds when it is a duration.
std::uint64_t ticks(const FILETIME& t) { return std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// A zero time stands for no time known and prints as a dash, as does one that cannot be converted.
// The text is in UTC, since no conversion to local time takes place.
std::string time_text(const FILETIME& t) {
    SYSTEMTIME s;
    if (ticks(t) == 0 || !FileTimeToSystemTime(&t, &s)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", s.wYear, s.wMonth, s.wDay, s.wHour,
                  s.wMinute, s.wSecond, s.wMilliseconds);
    return text;
}

// The class values are separate flags, not a scale, so they are matched one by one; an unlisted
// value gives a question mark.
const char* class_name(DWORD priority_class) {
    switch (priority_class) {
    case IDLE_PRIORITY_CLASS: return "idle";
    case BELOW_NORMAL_PRIORITY_CLASS: return "below normal";
    case NORMAL_PRIORITY_CLASS: return "normal";
    case ABOVE_NORMAL_PRIORITY_CLASS: return "above normal";
    case HIGH_PRIORITY_CLASS: return "high";
    case REALTIME_PRIORITY_CLASS: return "realtime";
    default: return "?";
    }
}

// Puts the error in the place of the missing value, so one failed query does not stop the rest of
// the report. Call it right after the failed call, while the last error is still that call's.
std::string failure(const char* what) { return std::string("(") + what + ": " + error_text(GetLastError()) + ")"; }

// The tool's own name and another process's name come from different exports, so a run on its own
// id and a run on a foreign id exercise different calls.
std::string image_name(HANDLE process, bool own) {
    WCHAR name[1024];
    if (own) {
        // The size goes in as the buffer's capacity and comes back as the length without the
        // terminator, which is the count that to_utf8 needs.
        DWORD size = 1024;
        if (!QueryFullProcessImageNameW(process, 0, name, &size)) return failure("QueryFullProcessImageNameW");
        return to_utf8(name, size);
    }
    const DWORD length = K32GetModuleFileNameExW(process, nullptr, name, 1024);
    if (length == 0) return failure("K32GetModuleFileNameExW");
    return to_utf8(name, length);
}

// Takes the thread ids from the kernel's task directory, where each entry is named by a thread id,
// and asks the thread exports about each one. Without that directory nothing is printed.
void show_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    std::vector<DWORD> ids;
    while (dirent* entry = readdir(tasks)) {
        // Skips the dot entries; the other names are decimal ids.
        if (entry->d_name[0] != '.') ids.push_back(static_cast<DWORD>(std::strtoul(entry->d_name, nullptr, 10)));
    }
    closedir(tasks);
    std::printf("threads:\n");
    for (DWORD id : ids) {
        // A thread can end between the listing and this call. It then gets a line with the error,
        // and the loop goes on to the next id.
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (thread == nullptr) {
            std::printf("  %u %s\n", id, failure("OpenThread").c_str());
            continue;
        }
        const int priority = GetThreadPriority(thread);
        GROUP_AFFINITY affinity{};
        const bool has_affinity = GetThreadGroupAffinity(thread, &affinity);
        PWSTR description = nullptr;
        std::string text = "-";
        // The result is an HRESULT, so zero and above mean success. The string is allocated for
        // the caller and must be released with LocalFree; a missing or empty description keeps the
        // dash.
        if (GetThreadDescription(thread, &description) >= 0 && description != nullptr) {
            std::size_t units = 0;
            while (description[units] != 0) ++units;
            if (units != 0) text = "\"" + to_utf8(description, units) + "\"";
            LocalFree(description);
        }
        // The question mark stays when the affinity query fails. The mask is turned into text
        // first so that both cases fit the same column.
        char mask[24] = "?";
        if (has_affinity) std::snprintf(mask, sizeof mask, "0x%llx", static_cast<unsigned long long>(affinity.Mask));
        std::printf("  %-8u priority %-4d affinity %-18s %s\n", id, priority, mask, text.c_str());
        kernel32::CloseHandle(thread);
    }
}

// Prints one process; 1 when it cannot be opened.
int show_process(DWORD id) {
    // Decides which export gives the image name and whether threads are listed.
    const bool own = id == kernel32::GetCurrentProcessId();
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process == nullptr) {
        std::fprintf(stderr, "velmora proc: cannot open process %u: %s\n", id, error_text(GetLastError()).c_str());
        return 1;
    }
    DWORD session = 0;
    std::printf("process %u\n", GetProcessId(process));
    // The temporary strings behind both c_str() calls live until printf returns, so the pointers
    // stay valid through the call.
    std::printf("  session       %s\n",
                ProcessIdToSessionId(id, &session) ? std::to_string(session).c_str()
                                                   : failure("ProcessIdToSessionId").c_str());
    std::printf("  image         %s\n", image_name(process, own).c_str());
    const DWORD priority_class = GetPriorityClass(process);
    // GetPriorityClass returns 0 on failure, and no class has that value, so zero leads to the
    // error text.
    const std::string class_text = priority_class != 0 ? class_name(priority_class) : failure("GetPriorityClass");
    std::printf("  class         %s\n", class_text.c_str());
    FILETIME creation, exit, kernel, user;
    if (GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
        std::printf("  created       %s UTC\n", time_text(creation).c_str());
        // Dividing by 1e7 turns 100-nanosecond units into seconds: 15000000 prints as 1.500.
        std::printf("  cpu           kernel %.3f s, user %.3f s\n", ticks(kernel) / 1e7, ticks(user) / 1e7);
    } else {
        std::printf("  times         %s\n", failure("GetProcessTimes").c_str());
    }
    USHORT machine = 0, native = 0;
    if (IsWow64Process2(process, &machine, &native)) {
        std::printf("  machine       process 0x%04x, native 0x%04x\n", machine, native);
    } else {
        std::printf("  machine       %s\n", failure("IsWow64Process2").c_str());
    }
    if (own) show_threads();
    kernel32::CloseHandle(process);
    return 0;
}

int run_proc(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    std::vector<DWORD> ids;
    for (const char* operand : operands) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(operand, &end, 10);
        // Rejects an empty operand, trailing text such as 12x, and numbers beyond 32 bits. All
        // operands are checked before any process is shown, so a typing error prints no partial
        // report.
        if (*operand == 0 || *end != 0 || id > 0xFFFFFFFFul) {
            std::fprintf(stderr, "velmora proc: '%s' is no process id (see velmora proc --help)\n", operand);
            return 2;
        }
        ids.push_back(static_cast<DWORD>(id));
    }
    if (ids.empty()) ids.push_back(kernel32::GetCurrentProcessId());
    int status = 0;
    // Each process is shown even after one could not be opened; a single failure makes the exit
    // status 1.
    for (DWORD id : ids) status |= show_process(id);
    return status;
}

}  // namespace

VELMORA_COMMAND("proc", "processes and this process's threads, as the process exports report them", run_proc);
