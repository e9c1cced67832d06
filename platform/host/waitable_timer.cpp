// The host's waitable timers: create, set and cancel.
// Timers are native objects of the one namespace and wait engine; one timer
// thread fires them (signals them and wakes their waiters) at their due times.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

using timer_clock = std::chrono::steady_clock;

// The armed timers, each holding a reference while armed. Made once, never freed,
// so the timer thread can outlive every static destructor.
struct timer_schedule {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<timer_object*> armed;
    bool thread_started = false;
};

timer_schedule& schedule() {
    static timer_schedule* s = new timer_schedule;
    return *s;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(timer_clock::now().time_since_epoch()).count();
}

// Takes `timer` off the schedule; its reference goes with it. Schedule lock held.
bool disarm_locked(timer_schedule& s, timer_object* timer) {
    auto it = std::find(s.armed.begin(), s.armed.end(), timer);
    if (it == s.armed.end()) return false;
    s.armed.erase(it);
    timer->armed = false;
    return true;
}

void fire(timer_object* timer) {
    wait_lock_guard guard;
    timer->header.signal_state = 1;
    wake_waiters_locked(&timer->header);
}

void timer_thread() {
    timer_schedule& s = schedule();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.armed.empty()) {
            s.changed.wait(lock);
            continue;
        }
        auto earliest = std::min_element(s.armed.begin(), s.armed.end(),
                                         [](timer_object* a, timer_object* b) { return a->due_ns < b->due_ns; });
        timer_object* timer = *earliest;
        const std::int64_t now = now_ns();
        if (timer->due_ns > now) {
            // A wait whose end the clock cannot represent ends at once, so a
            // due time centuries away is slept towards an hour at a time.
            constexpr std::int64_t LONGEST_SLEEP_NS = std::int64_t{3600} * 1000000000;
            s.changed.wait_for(lock, std::chrono::nanoseconds(std::min(timer->due_ns - now, LONGEST_SLEEP_NS)));
            continue;
        }
        fire(timer);
        if (timer->period_ms > 0) {
            const std::int64_t period = std::int64_t(timer->period_ms) * 1000000;
            timer->due_ns += period;
            if (timer->due_ns <= now) timer->due_ns = now + period;  // missed periods are not replayed
        } else {
            disarm_locked(s, timer);
            lock.unlock();
            release_object(&timer->header);
            lock.lock();
        }
    }
}

void cancel(timer_object* timer) {
    timer_schedule& s = schedule();
    bool was_armed;
    {
        std::lock_guard lock(s.mutex);
        was_armed = disarm_locked(s, timer);
        if (was_armed) s.changed.notify_one();
    }
    if (was_armed) release_object(&timer->header);
}

// A timer whose last handle closes stops: nobody can wait on it any more.
void timer_closed(object_header* object, HANDLE, bool last) {
    if (last) cancel(reinterpret_cast<timer_object*>(object));
}

constexpr kind_operations timer_ops{u"Timer", {0x20001, 0x20002, 0x120000, TIMER_ALL_ACCESS}, timer_closed, nullptr};

// Due time in 100-ns units (negative relative, positive absolute system time)
// as a steady-clock time in ns.
std::int64_t due_from(std::int64_t due) {
    const std::int64_t now = now_ns();
    if (due < 0) {
        const std::int64_t interval = due == INT64_MIN ? INT64_MAX / 100 : -due;
        return interval > (INT64_MAX - now) / 100 ? INT64_MAX : now + interval * 100;
    }
    LARGE_INTEGER system_time;
    NtQuerySystemTime(&system_time);
    const std::int64_t ahead = due - system_time.QuadPart;
    if (ahead <= 0) return now;
    return ahead > (INT64_MAX - now) / 100 ? INT64_MAX : now + ahead * 100;
}

NTSTATUS set_timer(HANDLE handle, const void* block) {
    const auto request = read_block<services::timer_set_block>(block);
    const std::int64_t due = request.due_time;
    const std::int32_t period = request.period;
    if (period < 0) return STATUS_INVALID_PARAMETER;
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::timer, TIMER_MODIFY_STATE, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* timer = reinterpret_cast<timer_object*>(object);
    timer_schedule& s = schedule();
    bool start_thread = false;
    bool reference_kept = false;
    {
        std::lock_guard lock(s.mutex);
        {
            // Setting a timer makes it non-signalled until its due time.
            wait_lock_guard guard;
            object->signal_state = 0;
        }
        timer->due_ns = due_from(due);
        timer->period_ms = period;
        if (!timer->armed) {
            timer->armed = true;
            s.armed.push_back(timer);
            reference_kept = true;  // the schedule's reference
        }
        if (!s.thread_started) {
            s.thread_started = true;
            start_thread = true;
        }
        s.changed.notify_one();
    }
    if (start_thread) std::thread(timer_thread).detach();
    if (!reference_kept) release_object(object);
    return STATUS_SUCCESS;
}

NTSTATUS cancel_timer(HANDLE handle) {
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::timer, TIMER_MODIFY_STATE, &object);
    if (status != STATUS_SUCCESS) return status;
    cancel(reinterpret_cast<timer_object*>(object));
    release_object(object);
    return STATUS_SUCCESS;
}

// The process's handle to \BaseNamedObjects, for timer names.
HANDLE named_objects_root() {
    static HANDLE root = [] {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"\\BaseNamedObjects");
        OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, 0, nullptr, nullptr};
        HANDLE h = nullptr;
        NtOpenDirectoryObject(&h, DIRECTORY_TRAVERSE | DIRECTORY_CREATE_OBJECT, &attributes);
        return h;
    }();
    return root;
}

NTSTATUS create_timer(void* block) {
    auto request = read_block<services::timer_create_block>(block);
    const std::uint64_t name_pointer = request.name;
    const std::uint32_t access = request.access, inherit = request.inherit, flags = request.flags;
    if (flags > 1) return STATUS_INVALID_PARAMETER;

    UNICODE_STRING name{};
    OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, nullptr, inherit ? OBJ_INHERIT : 0, nullptr,
                                 nullptr};
    if (name_pointer != 0) {
        NTSTATUS status = RtlInitUnicodeStringEx(&name, reinterpret_cast<PCWSTR>(name_pointer));
        if (status != STATUS_SUCCESS) return status;
        if (name.Length != 0) {
            attributes.RootDirectory = named_objects_root();
            attributes.ObjectName = &name;
            attributes.Attributes |= OBJ_OPENIF;
        }
    }
    auto* timer = static_cast<timer_object*>(std::calloc(1, sizeof(timer_object)));
    if (timer == nullptr) return STATUS_NO_MEMORY;
    init_object(&timer->header, object_kind::timer, OBJECT_WAITABLE);
    timer->manual = flags == 1;
    HANDLE handle = nullptr;
    const NTSTATUS status = create_object(&handle, access, &attributes, &timer->header);
    request.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
    write_block(block, request);
    return status;
}

DWORD waitable_timer(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    switch (operation) {
    case services::WAITABLE_TIMER_CREATE:
        if (block == nullptr) return DWORD(STATUS_INVALID_PARAMETER);
        return DWORD(create_timer(block));
    case services::WAITABLE_TIMER_SET:
        if (block == nullptr) return DWORD(STATUS_INVALID_PARAMETER);
        return DWORD(set_timer(reinterpret_cast<HANDLE>(handle), block));
    case services::WAITABLE_TIMER_CANCEL:
        return DWORD(cancel_timer(reinterpret_cast<HANDLE>(handle)));
    default:
        return DWORD(STATUS_INVALID_PARAMETER);
    }
}

VELMORA_SETUP(SETUP_SERVICES) void register_waitable_timers() {
    register_kind(object_kind::timer, timer_ops);
    register_service(services::SERVICE_WAITABLE_TIMER, waitable_timer);
}

}  // namespace
}  // namespace velmora::platform::host
