// Times of threads and processes from the kernel's own accounting.
#include "platform/native/thread_times.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace velmora::platform {
namespace {

constexpr std::uint64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000ull;
constexpr std::uint64_t TICKS_PER_SECOND = 10000000;

std::uint64_t filetime_of(const timespec& t) {
    return UNIX_EPOCH_AS_FILETIME + std::uint64_t(t.tv_sec) * TICKS_PER_SECOND + std::uint64_t(t.tv_nsec) / 100;
}

std::uint64_t ticks_of(const timeval& t) {
    return std::uint64_t(t.tv_sec) * TICKS_PER_SECOND + std::uint64_t(t.tv_usec) * 10;
}

// Fields 14 (utime), 15 (stime) and 22 (starttime) of a stat line, in clock
// ticks. The command name in parentheses may hold spaces: fields are counted
// after its closing parenthesis.
bool read_stat(const char* path, std::uint64_t* utime, std::uint64_t* stime, std::uint64_t* start) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    const char* at = std::strrchr(line, ')');
    if (at == nullptr) return false;
    unsigned long long u = 0, s = 0, st = 0;
    // After ")": state(3) ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime(14) stime(15)
    // cutime cstime priority nice num_threads itrealvalue starttime(22).
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu", &u,
                    &s, &st) != 3) {
        return false;
    }
    *utime = u;
    *stime = s;
    *start = st;
    return true;
}

std::uint64_t clock_ticks_to_filetime_units(std::uint64_t ticks) {
    const long hz = sysconf(_SC_CLK_TCK);
    return ticks * (TICKS_PER_SECOND / std::uint64_t(hz > 0 ? hz : 100));
}

}  // namespace

std::uint64_t filetime_now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return filetime_of(now);
}

std::uint64_t task_start_time(int pid, int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", pid, tid);
    std::uint64_t u, s, start;
    if (!read_stat(path, &u, &s, &start)) return filetime_now();
    // The start counts from boot: boot time = now - time since boot.
    timespec real, boot;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const std::uint64_t since_boot = std::uint64_t(boot.tv_sec) * TICKS_PER_SECOND + std::uint64_t(boot.tv_nsec) / 100;
    return filetime_of(real) - since_boot + clock_ticks_to_filetime_units(start);
}

cpu_times thread_cpu_times(DWORD tid) {
    if (tid == static_cast<DWORD>(gettid())) {
        rusage usage;
        getrusage(RUSAGE_THREAD, &usage);
        return {ticks_of(usage.ru_stime), ticks_of(usage.ru_utime)};
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    std::uint64_t u = 0, s = 0, start;
    if (!read_stat(path, &u, &s, &start)) return {0, 0};
    return {clock_ticks_to_filetime_units(s), clock_ticks_to_filetime_units(u)};
}

bool process_cpu_times(int pid, cpu_times* times) {
    if (pid == getpid()) {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        *times = {ticks_of(usage.ru_stime), ticks_of(usage.ru_utime)};
        return true;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::uint64_t u, s, start;
    if (!read_stat(path, &u, &s, &start)) return false;
    *times = {clock_ticks_to_filetime_units(s), clock_ticks_to_filetime_units(u)};
    return true;
}

void record_exit_times(thread_object_record* thread) {
    const cpu_times times = thread_cpu_times(static_cast<DWORD>(gettid()));
    const std::uint64_t now = filetime_now();
    wait_lock_guard guard;
    thread->exit_time = now;
    thread->kernel_time = times.kernel;
    thread->user_time = times.user;
}

}  // namespace velmora::platform
