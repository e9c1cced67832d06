// NtQuerySystemInformation class 5: the system's process list, read from /proc.
//
// The list starts with a record for id 0 with an empty name and no threads, as
// on the platform, then one record per /proc/<pid> followed by one thread
// record per /proc/<pid>/task entry. A process or thread that vanishes while
// it is read is left out. Names are the base name of the `exe` link when it is
// readable, else `comm`; this process's name is its image path's base name.
//
// Base priorities come from nice and the scheduling policy, in the published
// class bands: FIFO or RR 24 (realtime), IDLE policy 4; nice -20..-11 13 (high),
// -10..-1 10 (above normal), 0 8 (normal), 1..10 6 (below normal), 11..19 4
// (idle). This process's threads add the relative priority the thread
// services keep, saturating at 15 and 1 (31 and 16 in the realtime band).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "base/system_records.h"
#include "platform/native/proc_stat.h"
#include "platform/native/processor_information.h"
#include "platform/native/thread_registry.h"
#include "platform/native/thread_times.h"

namespace velmora::platform {
namespace {

constexpr LONG REALTIME_BASE = 24;

struct thread_row {
    DWORD tid;
    LONG base_priority;
    std::uint64_t create_time;
};

struct process_row {
    DWORD pid;
    DWORD parent;
    LONG base_priority;
    std::u16string name;
    std::vector<thread_row> threads;
};

LONG class_base(const stat_identity& identity) {
    if (identity.policy == SCHED_FIFO || identity.policy == SCHED_RR) return REALTIME_BASE;
    if (identity.policy == SCHED_IDLE) return 4;
    if (identity.nice <= -11) return 13;
    if (identity.nice < 0) return 10;
    if (identity.nice == 0) return 8;
    if (identity.nice <= 10) return 6;
    return 4;
}

// The base priority of a thread of class base `base` with relative priority `relative`.
LONG thread_base(LONG base, LONG relative) {
    const bool realtime = base >= 16;
    if (relative >= THREAD_PRIORITY_TIME_CRITICAL) return realtime ? 31 : 15;
    if (relative <= THREAD_PRIORITY_IDLE) return realtime ? 16 : 1;
    return base + relative;
}

bool read_text(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got <= 0) return false;
    text->assign(buffer, std::size_t(got));
    return true;
}

bool read_identity(const std::string& stat_path, stat_identity* identity) {
    std::string line;
    return read_text(stat_path, &line) && parse_stat_identity(line.data(), line.size(), identity);
}

std::u16string widen(const std::string& text) {
    std::u16string wide;
    for (const unsigned char c : text) wide.push_back(c < 0x80 ? char16_t(c) : u'?');
    return wide;
}

std::u16string own_image_name() {
    const UNICODE_STRING& path = RtlGetCurrentPeb()->ProcessParameters->ImagePathName;
    std::u16string_view full(path.Buffer == nullptr ? u"" : path.Buffer, path.Length / sizeof(WCHAR));
    const std::size_t slash = full.find_last_of(u"\\/");
    return std::u16string(slash == full.npos ? full : full.substr(slash + 1));
}

std::u16string process_name(const std::string& directory) {
    char target[4096];
    const ssize_t got = readlink((directory + "/exe").c_str(), target, sizeof target - 1);
    if (got > 0) {
        std::string path(target, std::size_t(got));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return widen(path.substr(path.find_last_of('/') + 1));
    }
    std::string comm;
    if (!read_text(directory + "/comm", &comm)) return {};
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return widen(comm);
}

// A decimal directory name, or 0.
DWORD numeric_name(const char* name) {
    if (*name < '1' || *name > '9') return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(name, &end, 10);
    return *end == 0 && value <= 0xFFFFFFFFul ? DWORD(value) : 0;
}

// The relative priority the thread services keep for thread `tid` of this process.
LONG kept_relative_priority(DWORD tid) {
    threads_lock guard;
    const thread_record* record = find_thread(tid);
    return record == nullptr ? 0 : record->priority;
}

bool read_threads(const std::string& directory, DWORD pid, bool own, LONG process_base,
                  std::vector<thread_row>* threads) {
    DIR* tasks = opendir((directory + "/task").c_str());
    if (tasks == nullptr) return false;
    while (const dirent* entry = readdir(tasks)) {
        const DWORD tid = numeric_name(entry->d_name);
        if (tid == 0) continue;
        stat_identity identity{};
        if (!read_identity(directory + "/task/" + entry->d_name + "/stat", &identity)) continue;
        const LONG base = own ? thread_base(process_base, kept_relative_priority(tid)) : class_base(identity);
        threads->push_back({tid, base, task_start_time(int(pid), int(tid))});
    }
    closedir(tasks);
    return !threads->empty();
}

bool read_process(DWORD pid, process_row* row) {
    const std::string directory = "/proc/" + std::to_string(pid);
    stat_identity identity{};
    if (!read_identity(directory + "/stat", &identity)) return false;
    const bool own = pid == DWORD(getpid());
    row->pid = pid;
    row->parent = DWORD(identity.parent);
    row->base_priority = class_base(identity);
    row->name = own ? own_image_name() : process_name(directory);
    return read_threads(directory, pid, own, row->base_priority, &row->threads);
}

std::vector<process_row> read_processes() {
    std::vector<process_row> rows(1);  // id 0
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return rows;
    while (const dirent* entry = readdir(proc)) {
        const DWORD pid = numeric_name(entry->d_name);
        if (pid == 0) continue;
        process_row row{};
        if (read_process(pid, &row)) rows.push_back(std::move(row));
    }
    closedir(proc);
    return rows;
}

// A process record with its threads and its name (NUL-terminated, 8-aligned).
std::size_t record_bytes(const process_row& row) {
    const std::size_t name = row.name.empty() ? 0 : (row.name.size() + 1) * sizeof(char16_t);
    return sizeof(SYSTEM_PROCESS_INFORMATION) + row.threads.size() * sizeof(SYSTEM_THREAD_INFORMATION) +
           ((name + 7) & ~std::size_t{7});
}

void write_record(const process_row& row, unsigned char* at, bool last) {
    auto* process = reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(at);
    std::memset(process, 0, sizeof *process);
    process->NextEntryOffset = last ? 0 : ULONG(record_bytes(row));
    process->NumberOfThreads = ULONG(row.threads.size());
    process->BasePriority = row.base_priority;
    process->UniqueProcessId = reinterpret_cast<HANDLE>(ULONG_PTR{row.pid});
    process->InheritedFromUniqueProcessId = reinterpret_cast<HANDLE>(ULONG_PTR{row.parent});
    auto* thread = reinterpret_cast<SYSTEM_THREAD_INFORMATION*>(process + 1);
    for (const thread_row& source : row.threads) {
        std::memset(thread, 0, sizeof *thread);
        thread->CreateTime.QuadPart = LONGLONG(source.create_time);
        thread->ClientId = {process->UniqueProcessId, reinterpret_cast<HANDLE>(ULONG_PTR{source.tid})};
        thread->Priority = source.base_priority;
        thread->BasePriority = source.base_priority;
        ++thread;
    }
    if (row.name.empty()) return;
    auto* name = reinterpret_cast<WCHAR*>(thread);
    std::memcpy(name, row.name.data(), row.name.size() * sizeof(char16_t));
    name[row.name.size()] = 0;
    process->ImageName = {USHORT(row.name.size() * sizeof(char16_t)), USHORT((row.name.size() + 1) * sizeof(char16_t)),
                          name};
}

}  // namespace

NTSTATUS query_process_list(PVOID information, ULONG length, PULONG return_length) {
    const std::vector<process_row> rows = read_processes();
    std::size_t needed = 0;
    for (const process_row& row : rows) needed += record_bytes(row);
    if (needed > 0xFFFFFFFFu) return STATUS_NO_MEMORY;
    if (return_length != nullptr) *return_length = ULONG(needed);
    if (length < needed) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* at = static_cast<unsigned char*>(information);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        write_record(rows[i], at, i + 1 == rows.size());
        at += record_bytes(rows[i]);
    }
    return STATUS_SUCCESS;
}

}  // namespace velmora::platform
