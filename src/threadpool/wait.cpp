// Thread pool waits: CreateThreadpoolWait, SetThreadpoolWaitEx,
// SetThreadpoolWait, WaitForThreadpoolWaitCallbacks and CloseThreadpoolWait,
// with the wait thread each of them owns.
//
// The wait thread asks the host to wait (service 0x8F) on its wake event and the
// current handle, with the pool lock released; everything else it does under
// the lock. A set request is a handshake: the setter posts it, sets the wake
// event and sleeps until the thread has taken it, so the new handle is in
// effect when SetThreadpoolWaitEx returns; other setters queue up behind it.
#include <cstring>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "sync/sync.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {


callback_object* object_of(PTP_WAIT wait) { return reinterpret_cast<callback_object*>(wait); }

// Step 2 of the loop: the pending set request becomes the current wait.
void take_request(wait_tail& w) {
    *w.pending_result = w.current_handle != nullptr ? TRUE : FALSE;
    w.pending_result = nullptr;
    w.current_handle = w.pending_handle;
    w.current_timeout = w.pending_timeout;
    ResetEvent(w.wake_event);
    RtlWakeAllConditionVariable(&w.set_request);
}

// Step 3's block: a zero time-out never waits on the handle; no handle waits
// for the wake event alone, without a time-out.
velmora::host::thread_pool_wait_block block_of(const wait_tail& w) {
    velmora::host::thread_pool_wait_block block{};
    const bool use_handle = w.current_handle != nullptr && w.current_timeout != 0;
    block.handle = use_handle ? static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(w.current_handle)) : 0;
    block.timeout = w.current_handle != nullptr ? w.current_timeout : velmora::host::THREAD_POOL_WAIT_FOREVER;
    return block;
}

// Step 4: what the host's answer does to a current wait.
void consume(callback_object* wait, DWORD answer) {
    wait_tail& w = wait->wait;
    if (w.current_handle == nullptr || answer == velmora::host::THREAD_POOL_WAIT_WOKEN) return;
    w.current_handle = nullptr;
    if (answer == velmora::host::THREAD_POOL_WAIT_SIGNALLED) queue_callback(wait, WAIT_OBJECT_0);
    if (answer == velmora::host::THREAD_POOL_WAIT_TIMED_OUT) queue_callback(wait, WAIT_TIMEOUT);
}

}  // namespace

DWORD WINAPI velmora::threadpool::wait_thread_main(LPVOID parameter) {
    auto* wait = static_cast<callback_object*>(parameter);
    wait_tail& w = wait->wait;
    const auto wake = static_cast<ULONG_PTR>(static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(w.wake_event)));
    lock_pool();
    while (!wait->closed) {
        if (w.pending_result != nullptr) take_request(w);
        velmora::host::thread_pool_wait_block block = block_of(w);
        unlock_pool();
        const DWORD answer = host::call(host::SERVICE_THREAD_POOL_WAIT, wake, &block);
        lock_pool();
        if (wait->closed) break;
        consume(wait, answer);
    }
    if (w.pending_result != nullptr) {
        *w.pending_result = FALSE;
        w.pending_result = nullptr;
        RtlWakeAllConditionVariable(&w.set_request);
    }
    kernel32::CloseHandle(w.wake_event);
    w.thread_alive = 0;
    RtlWakeAllConditionVariable(&wait->quiet);
    release_object(wait);
    unlock_pool();
    return 0;
}

bool velmora::threadpool::wait_created(callback_object* wait) {
    HANDLE thread = kernel32::CreateThread(nullptr, 0, wait_thread_main, wait, 0, nullptr);
    if (thread == nullptr) return false;
    kernel32::CloseHandle(thread);
    ++wait->references;
    wait->wait.thread_alive = 1;
    return true;
}

void velmora::threadpool::wait_closed(callback_object* wait) {
    if (wait->wait.thread_alive) SetEvent(wait->wait.wake_event);
}

BOOL velmora::threadpool::set_wait(callback_object* wait, HANDLE handle, LONGLONG timeout) {
    wait_tail& w = wait->wait;
    pool_guard guard;
    ++wait->references;
    while (w.pending_result != nullptr && !wait->closed) sleep_with_pool_lock(&w.set_request, nullptr);
    BOOL result = FALSE;
    if (!wait->closed) {
        w.pending_result = &result;
        w.pending_handle = handle;
        w.pending_timeout = timeout;
        SetEvent(w.wake_event);
        while (w.pending_result == &result) sleep_with_pool_lock(&w.set_request, nullptr);
    }
    release_object(wait);
    return result;
}

VELMORA_API PTP_WAIT WINAPI CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context,
                                                 PTP_CALLBACK_ENVIRON environment) {
    if (callback == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (!environment_is_valid(environment)) return nullptr;
    if (host::call(host::SERVICE_THREAD_POOL_WAIT, host::THREAD_POOL_WAIT_PROBE, nullptr) != 0)
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    callback_object* wait = new_object(KIND_WAIT, reinterpret_cast<void*>(callback), context, environment);
    if (wait == nullptr) return nullptr;
    // CreateEventW reports success as last error 0; the caller's stays.
    const DWORD caller_error = frame::last_error();
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake == nullptr) {
        const DWORD error = frame::last_error();
        free_block(wait);
        return frame::fail_with(error);
    }
    frame::set_last_error(caller_error);
    wait->wait.wake_event = wake;
    {
        pool_guard guard;
        if (bind_object(wait, environment)) return reinterpret_cast<PTP_WAIT>(wait);
    }
    const DWORD error = frame::last_error();
    kernel32::CloseHandle(wake);
    return frame::fail_with(error);
}

VELMORA_API BOOL WINAPI SetThreadpoolWaitEx(PTP_WAIT wait, HANDLE handle, PFILETIME timeout, PVOID reserved) {
    if (reserved != nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    LONGLONG value = velmora::host::THREAD_POOL_WAIT_FOREVER;
    if (timeout != nullptr) std::memcpy(&value, timeout, sizeof value);
    return set_wait(object_of(wait), handle, value);
}

VELMORA_API void WINAPI SetThreadpoolWait(PTP_WAIT wait, HANDLE handle, PFILETIME timeout) {
    SetThreadpoolWaitEx(wait, handle, timeout, nullptr);
}

VELMORA_API void WINAPI WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancel_pending) {
    wait_for_callbacks(object_of(wait), cancel_pending);
}

VELMORA_API void WINAPI CloseThreadpoolWait(PTP_WAIT wait) { close_object(object_of(wait)); }
