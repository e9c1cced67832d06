/* velmora: the thread pool. Pools and their limits, work objects, simple callbacks,
 * QueueUserWorkItem, cleanup groups, the callback-instance helpers, timers, waits,
 * timer queues, registered waits and the NT-status allocators. Pools, callback
 * objects, groups and timer queues are opaque to callers. */
#ifndef VELMORA_THREADPOOL_H
#define VELMORA_THREADPOOL_H

#include <stddef.h>

#include <velmora/records.h>
#include <velmora/types.h>

/* These types stay incomplete, so callers can hold pointers but cannot size, copy or read the
   objects. A pointer comes from a Create or ZorvindTpAlloc function and goes back to the Close
   function of the same kind; the types are distinct, so C++ rejects a timer passed as a work
   object. */
typedef struct TP_POOL TP_POOL, *PTP_POOL;
typedef struct TP_WORK TP_WORK, *PTP_WORK;
typedef struct TP_TIMER TP_TIMER, *PTP_TIMER;
typedef struct TP_WAIT TP_WAIT, *PTP_WAIT;
typedef struct TP_CLEANUP_GROUP TP_CLEANUP_GROUP, *PTP_CLEANUP_GROUP;
typedef struct TP_CALLBACK_INSTANCE TP_CALLBACK_INSTANCE, *PTP_CALLBACK_INSTANCE;
typedef struct ACTIVATION_CONTEXT ACTIVATION_CONTEXT; /* never read: environments must not name one */

typedef void(CALLBACK* PTP_SIMPLE_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context);
/* The object itself is passed along with the context, so a callback can submit or close its own
   work without keeping the pointer elsewhere. */
typedef void(CALLBACK* PTP_WORK_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work);
typedef void(CALLBACK* PTP_TIMER_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_TIMER timer);
typedef DWORD TP_WAIT_RESULT; /* WAIT_OBJECT_0 or WAIT_TIMEOUT */
typedef void(CALLBACK* PTP_WAIT_CALLBACK)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WAIT wait,
                                          TP_WAIT_RESULT result);
typedef void(CALLBACK* PTP_CLEANUP_GROUP_CANCEL_CALLBACK)(PVOID object_context, PVOID cleanup_context);
/* Unlike the pool's own callback types this one returns a value, but QueueUserWorkItem gives the
   caller a BOOL and no object, so there is nothing through which to collect that result. */
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
/* Timer-queue and registered-wait callbacks: the second argument is TRUE for a timer or a time-out. */
typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID context, BOOLEAN timer_or_wait_fired);

typedef DWORD TP_VERSION;
typedef enum TP_CALLBACK_PRIORITY {
    TP_CALLBACK_PRIORITY_HIGH,
    TP_CALLBACK_PRIORITY_NORMAL,
    TP_CALLBACK_PRIORITY_LOW,
    TP_CALLBACK_PRIORITY_INVALID
} TP_CALLBACK_PRIORITY;

/* The callback environment, version 1 (64 bytes) and version 3 (72 bytes: the priority
 * and size at the end, which the pool does not read). */
typedef struct TP_CALLBACK_ENVIRON_V3 {
    /* Tells which layout the caller filled. In version 1 the fields end at 60 and alignment rounds
       the record to 64, so CallbackPriority at 60 lies in its padding and Size at 64 lies past its
       end. Code that reads either one must check for version 3 first. */
    TP_VERSION Version;
    /* Null selects the process's default pool. */
    PTP_POOL Pool;
    PTP_CLEANUP_GROUP CleanupGroup;
    /* Called for a member that is cancelled when its group is closed. It receives the member's own
       context first and then the cleanup_context given to CloseThreadpoolCleanupGroupMembers, so
       it can free what the callback would have freed. */
    PTP_CLEANUP_GROUP_CANCEL_CALLBACK CleanupGroupCancelCallback;
    PVOID RaceDll;
    ACTIVATION_CONTEXT* ActivationContext;
    PTP_SIMPLE_CALLBACK FinalizationCallback;
    union {
        /* Shares storage with the bit-fields below: LongFunction is bit 0 and Persistent bit 1,
           matching the values 0x1 and 0x2 of the TP_CALLBACK_ENVIRON constants. Changing the field
           order would break that match. */
        DWORD Flags;
        struct {
            DWORD LongFunction : 1;
            DWORD Persistent : 1;
            DWORD Private : 30;
        } s;
    } u;
    TP_CALLBACK_PRIORITY CallbackPriority;
    DWORD Size;
} TP_CALLBACK_ENVIRON_V3;
/* The general name is the version 3 record, so a caller using it allocates 72 bytes even when it
   writes version 1. */
typedef TP_CALLBACK_ENVIRON_V3 TP_CALLBACK_ENVIRON, *PTP_CALLBACK_ENVIRON;
/* Size ends at 68; the pointers' 8-byte alignment rounds the total up to 72. */
VELMORA_LAYOUT(sizeof(TP_CALLBACK_ENVIRON_V3) == 72);
VELMORA_LAYOUT(offsetof(TP_CALLBACK_ENVIRON_V3, Pool) == 8 && offsetof(TP_CALLBACK_ENVIRON_V3, CleanupGroup) == 16);
VELMORA_LAYOUT(offsetof(TP_CALLBACK_ENVIRON_V3, CleanupGroupCancelCallback) == 24);
VELMORA_LAYOUT(offsetof(TP_CALLBACK_ENVIRON_V3, RaceDll) == 32 &&
               offsetof(TP_CALLBACK_ENVIRON_V3, ActivationContext) == 40);
VELMORA_LAYOUT(offsetof(TP_CALLBACK_ENVIRON_V3, FinalizationCallback) == 48 &&
               offsetof(TP_CALLBACK_ENVIRON_V3, u) == 56);
VELMORA_LAYOUT(offsetof(TP_CALLBACK_ENVIRON_V3, CallbackPriority) == 60 && offsetof(TP_CALLBACK_ENVIRON_V3, Size) == 64);

/* Flags of the environment and of QueueUserWorkItem. */
#define TP_CALLBACK_ENVIRON_LONG_FUNCTION 0x1u
#define TP_CALLBACK_ENVIRON_PERSISTENT 0x2u
/* A separate set of bits from the environment flags: a long function is 0x10 here and 0x1 there,
   so the two sets must not be mixed. The value 0 is the absence of flags and cannot be tested with
   a bitwise AND. */
#define WT_EXECUTEDEFAULT 0x0u
#define WT_EXECUTEINWAITTHREAD 0x4u
#define WT_EXECUTEONLYONCE 0x8u
#define WT_EXECUTELONGFUNCTION 0x10u

VELMORA_API PTP_POOL WINAPI CreateThreadpool(PVOID reserved);
VELMORA_API void WINAPI CloseThreadpool(PTP_POOL pool);
VELMORA_API void WINAPI SetThreadpoolThreadMaximum(PTP_POOL pool, DWORD most);
/* Returns a result, unlike the maximum, because keeping a minimum may require creating threads,
   which can fail. */
VELMORA_API BOOL WINAPI SetThreadpoolThreadMinimum(PTP_POOL pool, DWORD least);

VELMORA_API PTP_WORK WINAPI CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context,
                                                 PTP_CALLBACK_ENVIRON environment);
VELMORA_API void WINAPI SubmitThreadpoolWork(PTP_WORK work);
/* With cancel_pending TRUE, callbacks that have not started are dropped; one already running is
   waited for either way. Calling this from the work's own callback would therefore wait on itself. */
VELMORA_API void WINAPI WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending);
VELMORA_API void WINAPI CloseThreadpoolWork(PTP_WORK work);
VELMORA_API BOOL WINAPI TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, PVOID context,
                                                    PTP_CALLBACK_ENVIRON environment);
VELMORA_API BOOL WINAPI QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags);

VELMORA_API PTP_CLEANUP_GROUP WINAPI CreateThreadpoolCleanupGroup(void);
VELMORA_API void WINAPI CloseThreadpoolCleanupGroup(PTP_CLEANUP_GROUP group);
/* Releases the group's members as well as waiting for them, so they must not be closed one by one
   afterwards. Call it before CloseThreadpoolCleanupGroup, which frees the group itself. */
VELMORA_API void WINAPI CloseThreadpoolCleanupGroupMembers(PTP_CLEANUP_GROUP group, BOOL cancel_pending,
                                                           PVOID cleanup_context);

VELMORA_API BOOL WINAPI CallbackMayRunLong(PTP_CALLBACK_INSTANCE instance);
VELMORA_API void WINAPI FreeLibraryWhenCallbackReturns(PTP_CALLBACK_INSTANCE instance, HMODULE module);

VELMORA_API PTP_TIMER WINAPI CreateThreadpoolTimer(PTP_TIMER_CALLBACK callback, PVOID context,
                                                   PTP_CALLBACK_ENVIRON environment);
/* A negative due_time is relative, in units of 100 ns: five seconds is -50,000,000. A positive one
   is an absolute UTC time, and null stops the timer from queuing new callbacks. The period and
   window are in milliseconds, and a period of 0 fires once. */
VELMORA_API BOOL WINAPI SetThreadpoolTimerEx(PTP_TIMER timer, PFILETIME due_time, DWORD period_ms,
                                             DWORD window_ms);
VELMORA_API void WINAPI SetThreadpoolTimer(PTP_TIMER timer, PFILETIME due_time, DWORD period_ms, DWORD window_ms);
VELMORA_API void WINAPI WaitForThreadpoolTimerCallbacks(PTP_TIMER timer, BOOL cancel_pending);
VELMORA_API void WINAPI CloseThreadpoolTimer(PTP_TIMER timer);

VELMORA_API PTP_WAIT WINAPI CreateThreadpoolWait(PTP_WAIT_CALLBACK callback, PVOID context,
                                                 PTP_CALLBACK_ENVIRON environment);
/* Arms the wait for one callback; to be called again it must be set again, which the callback can
   do through its wait argument. A null handle disarms it. */
VELMORA_API BOOL WINAPI SetThreadpoolWaitEx(PTP_WAIT wait, HANDLE handle, PFILETIME timeout, PVOID reserved);
VELMORA_API void WINAPI SetThreadpoolWait(PTP_WAIT wait, HANDLE handle, PFILETIME timeout);
VELMORA_API void WINAPI WaitForThreadpoolWaitCallbacks(PTP_WAIT wait, BOOL cancel_pending);
VELMORA_API void WINAPI CloseThreadpoolWait(PTP_WAIT wait);

VELMORA_API HANDLE WINAPI CreateTimerQueue(void);
/* Times here are plain milliseconds from now, not FILETIME units. A null timer_queue means the
   default queue, and the same queue must be passed when the timer is changed or deleted. */
VELMORA_API BOOL WINAPI CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue, WAITORTIMERCALLBACK callback,
                                              PVOID parameter, DWORD due_time, DWORD period, ULONG flags);
VELMORA_API BOOL WINAPI ChangeTimerQueueTimer(HANDLE timer_queue, HANDLE timer, ULONG due_time, ULONG period);
/* INVALID_HANDLE_VALUE as completion_event makes the call wait for running callbacks, so it
   deadlocks when made from the timer's own callback. With null it does not wait, and the
   callback's context must stay valid until the callback ends. */
VELMORA_API BOOL WINAPI DeleteTimerQueueTimer(HANDLE timer_queue, HANDLE timer, HANDLE completion_event);
VELMORA_API BOOL WINAPI DeleteTimerQueueEx(HANDLE timer_queue, HANDLE completion_event);
VELMORA_API BOOL WINAPI DeleteTimerQueue(HANDLE timer_queue);

VELMORA_API BOOL WINAPI RegisterWaitForSingleObject(PHANDLE new_wait_object, HANDLE object,
                                                    WAITORTIMERCALLBACK callback, PVOID context,
                                                    ULONG milliseconds, ULONG flags);
/* Returns the wait handle directly instead of through a pointer. Either form's handle is released
   with UnregisterWaitEx or UnregisterWait, not with CloseHandle. */
VELMORA_API HANDLE WINAPI RegisterWaitForSingleObjectEx(HANDLE object, WAITORTIMERCALLBACK callback, PVOID context,
                                                        ULONG milliseconds, ULONG flags);
VELMORA_API BOOL WINAPI UnregisterWaitEx(HANDLE wait_handle, HANDLE completion_event);
VELMORA_API BOOL WINAPI UnregisterWait(HANDLE wait_handle);

/* The ZorvindTpAlloc functions deliver the object through the first argument and the outcome as a
   status, where the Create functions return the pointer itself. Test the status for a negative
   value rather than for nonzero. */
VELMORA_API NTSTATUS NTAPI ZorvindTpAllocPool(PTP_POOL* pool_return, PVOID reserved);
VELMORA_API NTSTATUS NTAPI ZorvindTpAllocWork(PTP_WORK* work_return, PTP_WORK_CALLBACK callback, PVOID context,
                                              PTP_CALLBACK_ENVIRON environment);
VELMORA_API NTSTATUS NTAPI ZorvindTpAllocTimer(PTP_TIMER* timer_return, PTP_TIMER_CALLBACK callback, PVOID context,
                                               PTP_CALLBACK_ENVIRON environment);
VELMORA_API NTSTATUS NTAPI ZorvindTpAllocWait(PTP_WAIT* wait_return, PTP_WAIT_CALLBACK callback, PVOID context,
                                              PTP_CALLBACK_ENVIRON environment);
VELMORA_API NTSTATUS NTAPI ZorvindTpSetPoolThreadBasePriority(PTP_POOL pool, ULONG base_priority);

#endif /* VELMORA_THREADPOOL_H */
