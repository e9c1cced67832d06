// kernel32's CreateThread, ExitThread, QueueUserAPC, SuspendThread and
// ResumeThread: each thread is a pthread with a thread block and a waitable
// thread object, signalled when the thread ends.
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"
#include "platform/runtime/thread_control.h"

using namespace velmora::platform;

namespace {


struct start_block {
    velmora::kernel32::LPTHREAD_START_ROUTINE start;
    void* parameter;
    thread_object_record* thread;  // a reference of the start block, handed to the record
    // A futex word, hence 32 bits wide: 0 while the thread sets itself up, 1 once the creator may
    // go on.
    std::atomic<std::uint32_t> ready;
};

void* thread_main(void* argument) {
    auto* block = static_cast<start_block*>(argument);
    thread_record* record = current_thread();
    thread_object_record* thread = block->thread;
    thread->tid = record->tid;
    thread->creation_time = record->creation_time;
    {
        wait_lock_guard guard;
        thread->record = record;
    }
    record->thread_object = thread;  // the record now holds the start block's reference
    auto start = block->start;
    void* parameter = block->parameter;
    thread_started(reinterpret_cast<const void*>(start), parameter);
    // The platform's timed waits end when they are due; Linux would let a
    // timed futex wait of this thread end up to its 50 us default slack late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The creator returns once the thread object names a live thread, so an
    // APC queued at once is not refused. The block is the creator's to free.
    block->ready.store(1, std::memory_order_release);
    futex_wake(reinterpret_cast<const std::uint32_t*>(&block->ready), 1);

    const auto* gate = reinterpret_cast<const std::uint32_t*>(&thread->suspend_count);
    for (std::uint32_t n; (n = thread->suspend_count.load(std::memory_order_acquire)) != 0;) futex_wait(gate, n);

    const DWORD code = start(parameter);
    velmora::kernel32::ExitThread(code);
}

void set_error(NTSTATUS status) { RtlSetLastWin32Error(RtlNtStatusToDosError(status)); }

// Adapts the native three-argument APC to the one-argument form: the caller's function travels as
// the first argument and its data as the second.
void NTAPI user_apc(PVOID function, PVOID data, PVOID) {
    reinterpret_cast<velmora::kernel32::PAPCFUNC>(function)(reinterpret_cast<ULONG_PTR>(data));
}

}  // namespace

HANDLE WINAPI velmora::kernel32::CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                                              LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                              LPDWORD thread_id) {
    if (start == nullptr) {
        RtlSetLastWin32Error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD injected = 0;
    if (thread_creation_should_fail(&injected)) {
        RtlSetLastWin32Error(injected);
        return nullptr;
    }
    auto* thread = static_cast<thread_object_record*>(std::calloc(1, sizeof(thread_object_record)));
    if (thread == nullptr) {
        RtlSetLastWin32Error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    init_object(&thread->header, object_kind::thread, OBJECT_WAITABLE);
    thread->exit_code = STILL_ACTIVE;
    thread->suspend_count.store((flags & CREATE_SUSPENDED) ? 1 : 0, std::memory_order_relaxed);

    HANDLE handle = nullptr;
    const ULONG inherit = attributes != nullptr && attributes->bInheritHandle ? OBJ_INHERIT : 0;
    NTSTATUS status = insert_handle(&thread->header, THREAD_ALL_ACCESS, inherit, handle_range::native, &handle);
    if (status != STATUS_SUCCESS) {
        release_object(&thread->header);
        set_error(status);
        return nullptr;
    }

    start_block block{start, parameter, thread, {0}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        const SIZE_T page = SIZE_T(sysconf(_SC_PAGESIZE));
        SIZE_T bytes = std::max<SIZE_T>(stack_size, PTHREAD_STACK_MIN);
        bytes = (bytes + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, bytes);
    }
    pthread_t id;
    const int created = pthread_create(&id, &attr, thread_main, &block);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        close_handle(handle);
        release_object(&thread->header);
        RtlSetLastWin32Error(created == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* word = reinterpret_cast<const std::uint32_t*>(&block.ready);
    while (block.ready.load(std::memory_order_acquire) == 0) futex_wait(word, 0);
    if (thread_id != nullptr) *thread_id = thread->tid;
    return handle;
}

void WINAPI velmora::kernel32::ExitThread(DWORD code) {
    object_header* object = current_thread_object();
    if (object != nullptr) {
        reinterpret_cast<thread_object_record*>(object)->exit_code = code;
        release_object(object);
    }
    thread_exiting();
    // The thread registry's exit hooks run from here: mutants are abandoned
    // and the thread object is signalled.
    pthread_exit(nullptr);
}

// Returns 1 on success and 0 on failure, with the last error set.
DWORD WINAPI velmora::kernel32::QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data) {
    if (function == nullptr) {
        RtlSetLastWin32Error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const NTSTATUS status =
        NtQueueApcThread(thread, user_apc, reinterpret_cast<PVOID>(function), reinterpret_cast<PVOID>(data), nullptr);
    if (status != STATUS_SUCCESS) {
        set_error(status);
        return 0;
    }
    return 1;
}

// Another running Linux thread cannot be stopped at an arbitrary point
// without signal tricks that fight the sanitizers and the stand-in's locks:
// only the calling thread suspends itself (it sleeps on its count until a
// ResumeThread); for any other thread the answer is "not supported".
namespace {

// The thread object of a handle with the suspend right, referenced; null with
// the last error set.
thread_object_record* suspendable(HANDLE handle) {
    object_header* object;
    const NTSTATUS status = reference_handle(handle, object_kind::thread, THREAD_SUSPEND_RESUME, &object);
    if (status != STATUS_SUCCESS) {
        set_error(status);
        return nullptr;
    }
    return reinterpret_cast<thread_object_record*>(object);
}

}  // namespace

DWORD WINAPI velmora::kernel32::SuspendThread(HANDLE handle) {
    thread_object_record* thread = suspendable(handle);
    if (thread == nullptr) return static_cast<DWORD>(-1);
    if (thread->tid != current_thread()->tid) {
        release_object(&thread->header);
        RtlSetLastWin32Error(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    const std::uint32_t previous = thread->suspend_count.fetch_add(1, std::memory_order_acq_rel);
    const auto* gate = reinterpret_cast<const std::uint32_t*>(&thread->suspend_count);
    for (std::uint32_t n; (n = thread->suspend_count.load(std::memory_order_acquire)) != 0;) futex_wait(gate, n);
    release_object(&thread->header);
    return previous;
}

DWORD WINAPI velmora::kernel32::ResumeThread(HANDLE handle) {
    thread_object_record* thread = suspendable(handle);
    if (thread == nullptr) return static_cast<DWORD>(-1);
    std::uint32_t previous = thread->suspend_count.load(std::memory_order_acquire);
    while (previous != 0 &&
           !thread->suspend_count.compare_exchange_weak(previous, previous - 1, std::memory_order_acq_rel)) {
    }
    if (previous == 1) futex_wake(reinterpret_cast<const std::uint32_t*>(&thread->suspend_count), INT_MAX);
    release_object(&thread->header);
    return previous;
}
