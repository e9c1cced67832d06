// Times of threads and processes from the kernel's own accounting.
#include "platform/native/thread_times.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/native/proc_stat.h"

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

bool read_stat(const char* path, stat_fields* fields) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char line[1024];
    const std::size_t size = std::fread(line, 1, sizeof line, file);
    std::fclose(file);
    return parse_stat_line(line, size, fields);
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
    stat_fields fields;
    if (!read_stat(path, &fields)) return filetime_now();
    // The start counts from boot: boot time = now - time since boot.
    timespec real, boot;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const std::uint64_t since_boot = std::uint64_t(boot.tv_sec) * TICKS_PER_SECOND + std::uint64_t(boot.tv_nsec) / 100;
    return filetime_of(real) - since_boot + clock_ticks_to_filetime_units(fields.start_ticks);
}

cpu_times thread_cpu_times(DWORD tid) {
    if (tid == static_cast<DWORD>(gettid())) {
        rusage usage;
        getrusage(RUSAGE_THREAD, &usage);
        return {ticks_of(usage.ru_stime), ticks_of(usage.ru_utime)};
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    stat_fields fields;
    if (!read_stat(path, &fields)) return {0, 0};
    return {clock_ticks_to_filetime_units(fields.kernel_ticks), clock_ticks_to_filetime_units(fields.user_ticks)};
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
    stat_fields fields;
    if (!read_stat(path, &fields)) return false;
    *times = {clock_ticks_to_filetime_units(fields.kernel_ticks), clock_ticks_to_filetime_units(fields.user_ticks)};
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
