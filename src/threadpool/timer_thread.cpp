// The timer thread and its two due lists: the set step, firing, the coalesced
// wake time, and the thread's start and end.
//
// Absolute keys are system times (NtQuerySystemTime), relative keys monotonic
// times (the performance counter); both lists stay sorted, a new key going
// after equal ones. A periodic timer always continues on the relative list
// from its previous key, so a late wake-up does not drift it and it never
// fires twice for one monotonic instant. The one thread serves all timers
// while the list of all timers is not empty; it looks at the absolute list at
// least once a second, so a step of the system clock is noticed.
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "threadpool/threadpool_internal.h"

namespace velmora::threadpool {
namespace {

constexpr LONGLONG TICKS_PER_SECOND = 10000000;
constexpr LONGLONG TICKS_PER_MILLISECOND = 10000;
constexpr LONGLONG NEVER = 0x7FFFFFFFFFFFFFFF;

constinit LIST_ENTRY every_timer = {&every_timer, &every_timer};
constinit LIST_ENTRY absolute_list = {&absolute_list, &absolute_list};
constinit LIST_ENTRY relative_list = {&relative_list, &relative_list};
constinit CONDITION_VARIABLE timer_wake{};
constinit DWORD thread_running = 0;

callback_object* due_timer(LIST_ENTRY* e) {
    return reinterpret_cast<callback_object*>(reinterpret_cast<char*>(e) - offsetof(callback_object, timer) -
                                              offsetof(timer_tail, due_link));
}

LONGLONG system_now() {
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    return now.QuadPart;
}

LONGLONG period_ticks(const callback_object* timer) { return LONGLONG{timer->timer.period} * TICKS_PER_MILLISECOND; }

// Inserts before the first timer with a greater key.
void insert_due(LIST_ENTRY* list, callback_object* timer, LONGLONG key) {
    timer->timer.due_key = key;
    LIST_ENTRY* e = list->Flink;
    while (e != list && due_timer(e)->timer.due_key <= key) e = e->Flink;
    LIST_ENTRY* link = &timer->timer.due_link;
    link->Flink = e;
    link->Blink = e->Blink;
    e->Blink->Flink = link;
    e->Blink = link;
    timer->timer.armed = 1;
}

void disarm(callback_object* timer) {
    if (!timer->timer.armed) return;
    list_unlink(&timer->timer.due_link);
    timer->timer.armed = 0;
}

// Fires every timer of `list` due at `now`; periodic ones go back on the
// relative list.
void fire_list(LIST_ENTRY* list, LONGLONG now, LONGLONG monotonic) {
    const bool absolute = list == &absolute_list;
    while (!list_empty(list)) {
        callback_object* timer = due_timer(list->Flink);
        const LONGLONG key = timer->timer.due_key;
        if (key > now) break;
        disarm(timer);
        queue_callback(timer, 0);  // nothing is queued for a closing pool
        if (timer->timer.period == 0 || timer->closed) continue;
        LONGLONG next = (absolute ? monotonic : key) + period_ticks(timer);
        if (next <= monotonic) next = monotonic + 1;
        insert_due(&relative_list, timer, next);
    }
}

// The key of the last timer of the run that one wake-up can serve: a timer
// joins while its key is before every window end seen so far.
LONGLONG wake_time(LIST_ENTRY* list) {
    LONGLONG deadline = NEVER;
    LONGLONG wake = NEVER;
    for (LIST_ENTRY* e = list->Flink; e != list; e = e->Flink) {
        const callback_object* timer = due_timer(e);
        const LONGLONG key = timer->timer.due_key;
        if (key >= deadline) break;
        const LONGLONG end = key + LONGLONG{timer->timer.window} * TICKS_PER_MILLISECOND;
        if (end < deadline) deadline = end;
        wake = key;
    }
    return wake;
}

// How long the thread sleeps, in 100-ns units; NEVER for no time-out.
LONGLONG sleep_length(LONGLONG absolute_now, LONGLONG monotonic) {
    LONGLONG length = NEVER;
    if (!list_empty(&absolute_list)) {
        const LONGLONG wake = wake_time(&absolute_list);
        LONGLONG d = wake > absolute_now ? wake - absolute_now : 1;
        if (d > TICKS_PER_SECOND) d = TICKS_PER_SECOND;
        length = d;
    }
    if (!list_empty(&relative_list)) {
        const LONGLONG wake = wake_time(&relative_list);
        const LONGLONG d = wake > monotonic ? wake - monotonic : 1;
        if (d < length) length = d;
    }
    return length;
}

}  // namespace

DWORD WINAPI timer_thread_main(LPVOID) {
    lock_pool();
    while (!list_empty(&every_timer)) {
        const LONGLONG absolute_now = system_now();
        const LONGLONG monotonic = monotonic_now();
        fire_list(&absolute_list, absolute_now, monotonic);
        fire_list(&relative_list, monotonic, monotonic);
        const LONGLONG length = sleep_length(absolute_now, monotonic);
        LARGE_INTEGER timeout{.QuadPart = -length};
        sleep_with_pool_lock(&timer_wake, length == NEVER ? nullptr : &timeout);
    }
    thread_running = 0;
    unlock_pool();
    return 0;
}

LONGLONG monotonic_now() {
    LARGE_INTEGER count, frequency;
    NtQueryPerformanceCounter(&count, &frequency);
    const LONGLONG c = count.QuadPart;
    const LONGLONG f = frequency.QuadPart;
    return (c / f) * TICKS_PER_SECOND + ((c % f) * TICKS_PER_SECOND) / f;
}

LIST_ENTRY* all_timers() { return &every_timer; }

bool timer_created(callback_object* timer) {
    if (!thread_running) {
        HANDLE thread = kernel32::CreateThread(nullptr, 0, timer_thread_main, nullptr, 0, nullptr);
        if (thread == nullptr) return false;
        kernel32::CloseHandle(thread);
        thread_running = 1;
    }
    list_append(&every_timer, &timer->list_link);
    return true;
}

void timer_closed(callback_object* timer) {
    disarm(timer);
    list_unlink(&timer->list_link);
    RtlWakeConditionVariable(&timer_wake);
}

BOOL set_timer(callback_object* timer, const LONGLONG* due, DWORD period, DWORD window) {
    if (timer->closed) return FALSE;
    const BOOL result = timer->timer.last_set_had_due_time ? TRUE : FALSE;
    timer->timer.last_set_had_due_time = due != nullptr;
    disarm(timer);
    if (due != nullptr) {
        timer->timer.period = period;
        timer->timer.window = window;
        const LONGLONG monotonic = monotonic_now();
        if (*due > 0) {
            insert_due(&absolute_list, timer, *due);
        } else if (*due < 0) {
            insert_due(&relative_list, timer, monotonic - *due);
        } else {
            if (period != 0) insert_due(&relative_list, timer, monotonic + period_ticks(timer));
            queue_callback(timer, 0);
        }
    }
    RtlWakeConditionVariable(&timer_wake);
    return result;
}

}  // namespace velmora::threadpool
