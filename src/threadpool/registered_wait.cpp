// Registered waits: RegisterWaitForSingleObject, RegisterWaitForSingleObjectEx,
// UnregisterWaitEx and UnregisterWait, as thread pool waits on the default pool
// with a trampoline that re-arms them unless they run only once.
#include "base/errors.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "host/services.h"
#include "sync/sync.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

constinit LIST_ENTRY wait_list = {&wait_list, &wait_list};

constexpr ULONG REGISTER_FLAGS = WT_EXECUTEINWAITTHREAD | WT_EXECUTEONLYONCE | WT_EXECUTELONGFUNCTION;

// The wait's time-out: none for INFINITE, else relative milliseconds.
LONGLONG timeout_of(DWORD milliseconds) {
    return milliseconds == INFINITE ? velmora::host::THREAD_POOL_WAIT_FOREVER : -LONGLONG{milliseconds} * 10000;
}

callback_object* find_registered(HANDLE handle) {
    for (LIST_ENTRY* e = wait_list.Flink; e != &wait_list; e = e->Flink) {
        callback_object* w = record_of<callback_object, &callback_object::list_link>(e);
        if (w == handle) return w;
    }
    return nullptr;
}

void CALLBACK registered_wait_trampoline(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT wait, TP_WAIT_RESULT result) {
    auto* object = reinterpret_cast<callback_object*>(wait);
    const wait_tail& w = object->wait;
    w.registered_callback(context, result == WAIT_TIMEOUT ? TRUE : FALSE);
    if ((w.flags & WT_EXECUTEONLYONCE) == 0) set_wait(object, w.registered_object, timeout_of(w.milliseconds));
}

// The standard-handle values a wait takes for GetStdHandle of their low 32 bits.
bool is_std_handle_value(HANDLE handle) {
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    return value == 0xFFFFFFF4 || value == 0xFFFFFFF5 || value == 0xFFFFFFF6;
}

}  // namespace

LIST_ENTRY* velmora::threadpool::registered_waits() { return &wait_list; }

VELMORA_API BOOL WINAPI RegisterWaitForSingleObject(PHANDLE new_wait_object, HANDLE object,
                                                    WAITORTIMERCALLBACK callback, PVOID context,
                                                    ULONG milliseconds, ULONG flags) {
    if (new_wait_object == nullptr || object == nullptr || callback == nullptr)
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    if ((flags & ~REGISTER_FLAGS) != 0) return frame::fail_with(ERROR_NOT_SUPPORTED);
    PTP_WAIT made = CreateThreadpoolWait(registered_wait_trampoline, context, nullptr);
    if (made == nullptr) return FALSE;
    auto* wait = reinterpret_cast<callback_object*>(made);
    {
        pool_guard guard;
        wait->wait.registered_callback = callback;
        wait->wait.registered_object = object;
        wait->wait.milliseconds = milliseconds;
        wait->wait.flags = flags;
        list_append(&wait_list, &wait->list_link);
        *new_wait_object = made;
    }
    set_wait(wait, object, timeout_of(milliseconds));
    return TRUE;
}

VELMORA_API HANDLE WINAPI RegisterWaitForSingleObjectEx(HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                                        ULONG milliseconds, ULONG flags) {
    if (is_std_handle_value(object))
        object = GetStdHandle(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(object)));
    HANDLE wait = nullptr;
    if (!RegisterWaitForSingleObject(&wait, object, callback, context, milliseconds, flags)) return nullptr;
    return wait;
}

VELMORA_API BOOL WINAPI UnregisterWaitEx(HANDLE wait_handle, HANDLE completion_event) {
    pool_guard guard;
    callback_object* wait = find_registered(wait_handle);
    if (wait == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    list_unlink(&wait->list_link);
    if (!delete_object(wait, completion_event, &wait->wait.completion_event))
        return frame::fail_with(ERROR_IO_PENDING);
    return TRUE;
}

VELMORA_API BOOL WINAPI UnregisterWait(HANDLE wait_handle) { return UnregisterWaitEx(wait_handle, nullptr); }
