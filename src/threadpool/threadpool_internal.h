// What the thread pool's files share: the records behind pools, callback objects,
// queue nodes, cleanup groups and callback instances, the one pool lock, and the
// steps every kind of callback object goes through.
//
// Every field below is read and written only with the pool lock held
// exclusively, except where a comment says otherwise. Functions marked "locked"
// expect the caller to hold it.
#pragma once

#include "base/records.h"
#include "base/types.h"
#include "threadpool/threadpool.h"

namespace velmora::threadpool {

// A worker pool (the record behind PTP_POOL).
struct pool_record {
    LIST_ENTRY links;               // in the pool list; the default pool is in none
    LIST_ENTRY queue;               // FIFO of queue_node
    CONDITION_VARIABLE workers;     // idle workers sleep here
    DWORD minimum;
    DWORD maximum;
    DWORD references;               // creator + each worker + each bound object; unused by the default pool
    DWORD threads;                  // workers alive
    DWORD busy;                     // workers inside a callback
    DWORD idle;                     // workers asleep on `workers`
    DWORD queued;                   // nodes in `queue`
    DWORD closing;
};
static_assert(sizeof(pool_record) == 72 && offsetof(pool_record, queue) == 16 && offsetof(pool_record, workers) == 32);
static_assert(offsetof(pool_record, minimum) == 40 && offsetof(pool_record, references) == 48 &&
              offsetof(pool_record, queued) == 64 && offsetof(pool_record, closing) == 68);

struct cleanup_group;

// Kinds of callback object, as the record stores them.
enum : DWORD { KIND_TIMER = 0, KIND_SIMPLE = 1, KIND_WAIT = 2, KIND_WORK = 3 };

// The timed kinds' tails. They follow the common fields in every object, so a
// callback object is one size whatever its kind.
struct timer_tail {
    LIST_ENTRY due_link;            // in the absolute or the relative due list
    LONGLONG due_key;
    DWORD period;                   // ms, 0 = one-shot
    DWORD window;                   // ms of coalescing tolerance
    DWORD armed;
    DWORD last_set_had_due_time;
    WAITORTIMERCALLBACK queue_callback;  // non-null: made by CreateTimerQueueTimer
    struct timer_queue* queue;           // null: the default timer queue
    HANDLE completion_event;
    DWORD long_function;
};
static_assert(sizeof(timer_tail) == 72 && offsetof(timer_tail, due_key) == 16 &&
              offsetof(timer_tail, queue_callback) == 40 && offsetof(timer_tail, long_function) == 64);

struct wait_tail {
    HANDLE wake_event;
    HANDLE current_handle;
    HANDLE pending_handle;
    LONGLONG current_timeout;
    LONGLONG pending_timeout;
    CONDITION_VARIABLE set_request;
    BOOL* pending_result;           // null: no set request pending
    DWORD thread_alive;
    WAITORTIMERCALLBACK registered_callback;
    HANDLE registered_object;
    HANDLE completion_event;
    DWORD milliseconds;
    DWORD flags;
};
static_assert(sizeof(wait_tail) == 96 && offsetof(wait_tail, set_request) == 40 &&
              offsetof(wait_tail, registered_callback) == 64 && offsetof(wait_tail, flags) == 92);

// A work, timer or wait object (the record behind PTP_WORK and its kin), or the
// record of one simple callback.
struct callback_object {
    pool_record* pool;                          // the bound pool or the default pool
    LIST_ENTRY list_link;                       // list of all timers / of registered waits
    LIST_ENTRY group_link;                      // in the cleanup group's members
    cleanup_group* group;                       // null: none
    PTP_CLEANUP_GROUP_CANCEL_CALLBACK cancel;   // from the environment
    void* callback;                             // called through the kind's signature
    PTP_SIMPLE_CALLBACK finalization;           // from the environment; null: none
    void* context;
    DWORD references;     // the close reference + one per queued node + temporary holders
    DWORD queued;         // nodes of this object in its pool's queue
    DWORD running;        // callbacks of this object running now
    DWORD kind;
    DWORD closed;
    DWORD close_released;
    CONDITION_VARIABLE quiet;  // woken when queued and running are both 0
    timer_tail timer;
    wait_tail wait;
};
static_assert(offsetof(callback_object, group) == 40 && offsetof(callback_object, context) == 72);
static_assert(offsetof(callback_object, references) == 80 && offsetof(callback_object, close_released) == 100);
static_assert(offsetof(callback_object, quiet) == 104 && offsetof(callback_object, timer) == 112);
static_assert(offsetof(callback_object, wait) == 184 && sizeof(callback_object) == 280);

// One pending callback in a pool's queue.
struct queue_node {
    LIST_ENTRY links;
    callback_object* object;
    DWORD wait_result;  // what a wait's callback receives; 0 for the other kinds
};
static_assert(sizeof(queue_node) == 32 && offsetof(queue_node, wait_result) == 24);

// The record behind PTP_CLEANUP_GROUP.
struct cleanup_group {
    LIST_ENTRY members;  // callback_object::group_link
    DWORD references;    // creator + one per member
    DWORD closed;
};
static_assert(sizeof(cleanup_group) == 24 && offsetof(cleanup_group, references) == 16);

// The record behind PTP_CALLBACK_INSTANCE, on the worker's stack for one callback.
// The worker alone writes it; the helpers called from the callback run on that thread.
struct callback_instance {
    pool_record* pool;
    HMODULE library;     // freed when the callback returns; the first set wins
    DWORD thread_id;     // the worker's
    DWORD may_run_long;  // CallbackMayRunLong was called
};
static_assert(sizeof(callback_instance) == 24 && offsetof(callback_instance, thread_id) == 16);

// A timer queue of CreateTimerQueue (the record behind its handle).
struct timer_queue {
    LIST_ENTRY links;         // in the list of timer queues
    DWORD references;         // the queue itself + one per live timer of it
    HANDLE completion_event;  // set when the record is freed
    CONDITION_VARIABLE drained;  // woken when the references fall to 1
};
static_assert(sizeof(timer_queue) == 40 && offsetof(timer_queue, completion_event) == 24);

// Callback environment versions the pool accepts, and the flag bits it knows.
inline constexpr TP_VERSION ENVIRONMENT_V1 = 1;
inline constexpr TP_VERSION ENVIRONMENT_V3 = 3;
inline constexpr DWORD MAXIMUM_THREADS = 32;
// How long a worker above its pool's minimum sleeps idle before it leaves: 5 s, relative.
inline constexpr LONGLONG IDLE_TIMEOUT = -50000000;

// The pool lock: one SRW lock over all of the subsystem's state. Every sleep of the
// subsystem is a condition-variable sleep with it, so it is always held exclusively.
void lock_pool();
void unlock_pool();
// Sleeps on `cv` with the pool lock (null timeout: none); STATUS_TIMEOUT when it passed.
NTSTATUS sleep_with_pool_lock(CONDITION_VARIABLE* cv, const LARGE_INTEGER* timeout);
// Debug builds: stops the process when the calling thread holds the pool lock
// (before a callback runs, and before any other lock of the library is taken).
void assert_pool_unlocked();

struct pool_guard {
    pool_guard() { lock_pool(); }
    ~pool_guard() { unlock_pool(); }
    pool_guard(const pool_guard&) = delete;
    pool_guard& operator=(const pool_guard&) = delete;
};

// Process heap blocks, zeroed.
void* allocate_zeroed(SIZE_T bytes);
void free_block(void* block);

// Self-linked lists.
inline bool list_empty(const LIST_ENTRY* head) { return head->Flink == head; }
inline void list_init(LIST_ENTRY* head) { head->Flink = head->Blink = head; }
inline void list_append(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}
inline void list_unlink(LIST_ENTRY* entry) {
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    entry->Flink = entry->Blink = entry;
}
template <typename T, LIST_ENTRY T::*link>
T* record_of(LIST_ENTRY* entry) {
    const auto offset = reinterpret_cast<std::size_t>(&(static_cast<T*>(nullptr)->*link));
    return reinterpret_cast<T*>(reinterpret_cast<char*>(entry) - offset);
}

// Pools (pool.cpp).
pool_record* default_pool();
bool pool_is_listed(const pool_record* pool);   // locked
void add_pool_reference(pool_record* pool);     // locked; nothing for the default pool
void release_pool(pool_record* pool);           // locked; frees a non-default pool at 0

// Workers (worker.cpp).
// Starts one worker of `pool` (thread count and the pool's reference counted).
// False with CreateThread's last error when it cannot. Locked.
bool start_worker(pool_record* pool);
// Queues one callback of `object` on its pool (spawning a worker as the rule says).
// False when the pool is closing or memory or a first worker is missing. Locked.
bool queue_callback(callback_object* object, DWORD wait_result);

// Callback objects (callback_object.cpp).
// The environment check: true, or false with last error 87 or 50.
bool environment_is_valid(const TP_CALLBACK_ENVIRON* environment);
// Creation step 1: an object of `kind` with one reference, bound to nothing yet.
// Null with last error 8.
callback_object* new_object(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment);
// Creation steps 2 to 4: the pool, the cleanup group and the kind's own step.
// False with the last error set, the object released. Locked.
bool bind_object(callback_object* object, const TP_CALLBACK_ENVIRON* environment);
// new_object, then bind_object under the lock. Null with the last error set.
callback_object* create_object(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment);
// Drops one reference; at 0 the object leaves its group and pool and is freed. Locked.
void release_object(callback_object* object);
// Removes every queued node of `object`. Locked.
void cancel_queued(callback_object* object);
// Wakes the object's waiters when it has nothing queued or running. Locked.
void wake_if_quiet(callback_object* object);
// Step 1 of the close operation: marks closed and runs the kind's close step. Locked.
void mark_closed(callback_object* object);
// The whole close operation (CloseThreadpoolWork and its twins). Takes the lock itself.
void close_object(callback_object* object);
// The creates of work objects and timers: a null callback is 87, then the
// environment check, then create_object.
callback_object* create_checked(DWORD kind, void* callback, void* context, const TP_CALLBACK_ENVIRON* environment);
// The deletions of timer-queue timers and registered waits: closes the object;
// with INVALID_HANDLE_VALUE waits for its callbacks (and a wait's thread), else
// stores `completion` in `*completion_slot` for the release; then gives up the
// close reference. TRUE when nothing was queued or running. Locked.
BOOL delete_object(callback_object* object, HANDLE completion, HANDLE* completion_slot);
// WaitForThreadpoolWorkCallbacks and its twins. Takes the lock itself.
void wait_for_callbacks(callback_object* object, BOOL cancel_pending);

// The kind-specific steps, one place each (object_kinds.cpp). All locked.
// Creation step 4: false with the last error set when the kind cannot start.
bool kind_created(callback_object* object);
// Close step 1, after the closed mark.
void kind_closed(callback_object* object);
// Whether a waiter for the object's callbacks must also wait for the kind (a wait thread).
bool kind_busy(const callback_object* object);
// What the release step reads from the tail before the object is freed, and does after.
struct released_tail {
    HANDLE completion_event;
    struct timer_queue* queue;
};
released_tail kind_tail(const callback_object* object);
void kind_released(const released_tail& tail);

// Timers (timer_set.cpp, timer_thread.cpp). All locked.
// Monotonic time in 100-ns units, from the performance counter.
LONGLONG monotonic_now();
// Creation: starts the timer thread when none runs and lists the timer. False
// with CreateThread's last error.
bool timer_created(callback_object* timer);
// Close: disarms, leaves the list of all timers, wakes the timer thread.
void timer_closed(callback_object* timer);
// The set step: the previous set's had-due-time flag; FALSE for a closed timer.
BOOL set_timer(callback_object* timer, const LONGLONG* due, DWORD period, DWORD window);
// The list of all timers, walked by the timer-queue lookups.
LIST_ENTRY* all_timers();
// Drops a timer's reference on its queue: wakes the deleter at 1, frees at 0.
void release_timer_queue(timer_queue* queue);

// The timer thread's routine (its parameter is null).
DWORD WINAPI timer_thread_main(LPVOID);

// Waits (wait.cpp). Locked.
// A wait thread's routine; its parameter is the wait object.
DWORD WINAPI wait_thread_main(LPVOID wait);
// Creation: starts the wait thread. False with CreateThread's last error.
bool wait_created(callback_object* wait);
// Close: sets the wake event, so the wait thread ends.
void wait_closed(callback_object* wait);
// The set request: the result SetThreadpoolWaitEx returns. Takes the lock itself.
BOOL set_wait(callback_object* wait, HANDLE handle, LONGLONG timeout);
// The list of registered waits (registered_wait.cpp).
LIST_ENTRY* registered_waits();

// The NT-status wrappers' mapping of a create's last error (tp_status.cpp).
NTSTATUS status_of_create_error(DWORD error);

}  // namespace velmora::threadpool
