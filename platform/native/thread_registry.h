// The stand-in's thread registry: one record per live thread, each owning the
// thread's block. A record is created on the thread's first NtCurrentTeb() (so
// also for threads the stand-in did not start) and freed when the thread exits.
#pragma once

#include "base/teb.h"
#include <cstdint>

#include "base/types.h"

namespace velmora::platform {

struct thread_record {
    TEB* teb;
    DWORD tid;  // the Linux thread id, also the block's ClientId.UniqueThread
    thread_record* next;
    thread_record* prev;

    // Per-thread state other pieces hang here; each owner documents its slot,
    // creates it on first use and releases it from a thread exit hook.
    void* apc_queue;      // the wait engine's queue of user APCs for this thread
    void* thread_object;  // the waitable thread object, when one exists
    void* extra[4];       // spare slots for pieces that need one
    void* wait_state;     // the wait engine's per-thread state: its waiter and owned mutants (wait.cpp)

    // What the thread information classes and the host's thread services keep
    // (thread_information.cpp, platform/host/threads.cpp). Another thread's
    // values are read and written under the registry lock.
    std::uint64_t creation_time;    // FILETIME, from the kernel's start time of the task
    std::int32_t priority;          // as set, never applied to Linux scheduling
    std::uint32_t ideal_processor;
    std::uint32_t dynamic_code_policy;
    std::uint16_t description_bytes;
    char16_t* description;          // malloc'd; freed at the thread's exit
    bool exited;                    // the exit hooks have begun; no new thread object is attached
    void* fls_values;               // fiber-local values (platform/runtime/fls.cpp)
};

// The calling thread's record, created on first use.
thread_record* current_thread();

// The registry lock guards the list and every record's links. Hold it while
// walking the list or while touching another thread's record: a record is
// unlinked under the lock before it is freed.
void lock_threads();
void unlock_threads();

struct threads_lock {
    threads_lock() { lock_threads(); }
    ~threads_lock() { unlock_threads(); }
    threads_lock(const threads_lock&) = delete;
    threads_lock& operator=(const threads_lock&) = delete;
};

// First record of the list (null when empty); follow `next`. Lock held.
thread_record* first_thread();

// The live record of thread `tid`, or null. Lock held.
thread_record* find_thread(DWORD tid);

// Runs at the exit of every thread that has a record, on that thread, before
// its record leaves the list; hooks run in the order they were registered.
// Registration is safe from set-up constructors.
using thread_exit_hook = void (*)(thread_record* record);
bool register_thread_exit_hook(thread_exit_hook hook);

}  // namespace velmora::platform
