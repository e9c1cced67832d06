// Times of threads and processes in FILETIME units (100 ns since 1601), read
// from the kernel: a task's start time from /proc, CPU times from getrusage
// and /proc, the calling thread's from its own CPU clock.
#pragma once

#include <cstdint>

#include "platform/native/wait.h"

namespace velmora::platform {

struct cpu_times {
    std::uint64_t kernel;
    std::uint64_t user;
};

// The system time now.
std::uint64_t filetime_now();

// When task `tid` of process `pid` began (its start time since boot), or now when unknown.
std::uint64_t task_start_time(int pid, int tid);

// The kernel and user times of a thread of this process: the caller's own from
// getrusage(RUSAGE_THREAD), another's from /proc/self/task/<tid>/stat.
cpu_times thread_cpu_times(DWORD tid);

// A process's kernel and user times: this one from getrusage(RUSAGE_SELF),
// another from /proc/<pid>/stat. False when the process is gone.
bool process_cpu_times(int pid, cpu_times* times);

// On the exiting thread: its exit time and final CPU times go into its object.
void record_exit_times(thread_object_record* thread);

}  // namespace velmora::platform
