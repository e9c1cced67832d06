/* velmora: synchronization. Events, mutexes, semaphores, waitable timers, waits and
 * sleeps, address waits, condition variables, critical sections, slim reader/writer
 * locks, one-time initialisation, interlocked lists and the object-attributes builder. */
#ifndef VELMORA_SYNC_H
#define VELMORA_SYNC_H

#include <velmora/records.h>
#include <velmora/types.h>

/* Flags of the Ex creators. */
#define CREATE_EVENT_MANUAL_RESET 0x1u
/* The two event flags pack the two BOOLs of CreateEventW: manual reset and initially set together
   make 0x3. */
#define CREATE_EVENT_INITIAL_SET 0x2u
#define CREATE_MUTEX_INITIAL_OWNER 0x1u
#define CREATE_WAITABLE_TIMER_MANUAL_RESET 0x1u
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2u

/* Full access to each kind, as the creators without an access argument ask. */
#define EVENT_ALL_ACCESS 0x1F0003u
/* 0x1F0000 for the standard rights plus the kind's own bits: 0x1 for a mutex, 0x3 for the other
   three kinds. */
#define MUTEX_ALL_ACCESS 0x1F0001u
#define SEMAPHORE_ALL_ACCESS 0x1F0003u
#define TIMER_ALL_ACCESS 0x1F0003u

/* Flags of one-time initialisation, under their Win32 names. */
#define INIT_ONCE_CHECK_ONLY RTL_RUN_ONCE_CHECK_ONLY
/* These three are aliases of the Rtl names, so the Win32 and Rtl one-time functions read the same
   bits. */
#define INIT_ONCE_ASYNC RTL_RUN_ONCE_ASYNC
#define INIT_ONCE_INIT_FAILED RTL_RUN_ONCE_INIT_FAILED

/* The signal time arrives split into two DWORDs: (high << 32) | low is a 64-bit count of 100 ns
   units. It runs as an APC, so the thread that set the timer must enter an alertable wait. */
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID argument, DWORD timer_low, DWORD timer_high);
/* Returning FALSE marks the attempt as failed and leaves the work open, so a later caller runs the
   callback again. */
typedef BOOL(CALLBACK* PINIT_ONCE_FN)(PINIT_ONCE init_once, PVOID parameter, PVOID* context);
typedef struct REASON_CONTEXT REASON_CONTEXT, *PREASON_CONTEXT; /* not read by these functions */

VELMORA_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCSTR name);
/* The Ex form moves the name to second place and folds the BOOLs into `flags`, so arguments cannot
   be carried over from CreateEventW in the same order. */
VELMORA_API HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI OpenEventW(DWORD desired_access, BOOL inherit, LPCWSTR name);
VELMORA_API HANDLE WINAPI OpenEventA(DWORD desired_access, BOOL inherit, LPCSTR name);
VELMORA_API BOOL WINAPI SetEvent(HANDLE event);
VELMORA_API BOOL WINAPI ResetEvent(HANDLE event);
/* Releases the threads waiting at that instant and resets the event; a thread that starts waiting
   a moment later misses it. */
VELMORA_API BOOL WINAPI PulseEvent(HANDLE event);

/* When the name already exists the existing mutex is opened and `initial_owner` gives no
   ownership; the last error ERROR_ALREADY_EXISTS tells the cases apart. */
VELMORA_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
VELMORA_API HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateMutexExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI OpenMutexW(DWORD desired_access, BOOL inherit, LPCWSTR name);
/* Must be called by the owning thread, once for each wait it completed, since ownership nests. */
VELMORA_API BOOL WINAPI ReleaseMutex(HANDLE mutex);

VELMORA_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                                           LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count,
                                             LONG maximum_count, LPCWSTR name, DWORD flags, DWORD desired_access);
VELMORA_API HANDLE WINAPI OpenSemaphoreW(DWORD desired_access, BOOL inherit, LPCWSTR name);
/* The count rises by the full `release_count` or not at all: with a maximum of 5 and a count of 4,
   releasing 2 fails and leaves 4. */
VELMORA_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

VELMORA_API HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                                 DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                                 DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCSTR name);
/* `due_time` is in 100 ns units, negative for a delay and positive for an absolute time: -10000000
   is one second from now. `period` is in milliseconds, and 0 fires once. */
VELMORA_API BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                         PTIMERAPCROUTINE completion, LPVOID argument, BOOL resume);
VELMORA_API BOOL WINAPI SetWaitableTimerEx(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                           PTIMERAPCROUTINE completion, LPVOID argument, PREASON_CONTEXT wake_context,
                                           ULONG tolerable_delay);
/* Stops the timer without signalling it, so threads already waiting on it stay blocked. */
VELMORA_API BOOL WINAPI CancelWaitableTimer(HANDLE timer);

VELMORA_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
VELMORA_API DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
/* Without `wait_all` the result is WAIT_OBJECT_0 plus the lowest signalled index, so put the
   handle that matters most first. `count` may not exceed 64. */
VELMORA_API DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                  DWORD milliseconds, BOOL alertable);
VELMORA_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                DWORD milliseconds);
/* Signals the first object and waits on the second in one call, sparing the caller a separate
   SetEvent and wait. */
VELMORA_API DWORD WINAPI SignalObjectAndWait(HANDLE object_to_signal, HANDLE object_to_wait_on, DWORD milliseconds,
                                             BOOL alertable);
VELMORA_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);
VELMORA_API void WINAPI Sleep(DWORD milliseconds);
VELMORA_API BOOL WINAPI SwitchToThread(void);
/* The timeout is a pointer to 100 ns units, negative for relative, and null waits forever. The
   result is an NT status, not a last error. */
VELMORA_API NTSTATUS NTAPI NtWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);
VELMORA_API NTSTATUS NTAPI NtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval);
/* Sleeps while the `address_size` bytes at both addresses are equal; the size is 1, 2, 4 or 8. It
   can return without a change, so callers compare again in a loop. */
VELMORA_API BOOL WINAPI WaitOnAddress(volatile void* address, PVOID compare_address, SIZE_T address_size,
                                      DWORD milliseconds);
VELMORA_API void WINAPI WakeByAddressSingle(PVOID address);
VELMORA_API void WINAPI WakeByAddressAll(PVOID address);

VELMORA_API void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE condition_variable);
VELMORA_API void WINAPI WakeConditionVariable(PCONDITION_VARIABLE condition_variable);
VELMORA_API void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE condition_variable);
/* Releases the critical section while asleep and takes it again before returning, on a timeout
   too. Wakes can be spurious, so the condition is tested in a loop. */
VELMORA_API BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE condition_variable,
                                                 PRTL_CRITICAL_SECTION critical_section, DWORD milliseconds);
/* `flags` must tell how the caller holds the lock, shared or exclusive, because the lock is
   released and retaken in that mode. */
VELMORA_API BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE condition_variable, PSRWLOCK lock,
                                                  DWORD milliseconds, ULONG flags);

VELMORA_API void WINAPI InitOnceInitialize(PINIT_ONCE init_once);
/* When `pending` comes back TRUE the caller has to do the work and then call InitOnceComplete;
   otherwise other threads stay blocked in this call. */
VELMORA_API BOOL WINAPI InitOnceBeginInitialize(PINIT_ONCE init_once, DWORD flags, PBOOL pending, LPVOID* context);
/* INIT_ONCE_INIT_FAILED reports failure and lets another thread try. The low bits of `context` are
   reserved for the state, so a stored pointer must be aligned. */
VELMORA_API BOOL WINAPI InitOnceComplete(PINIT_ONCE init_once, DWORD flags, LPVOID context);
VELMORA_API BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE init_once, PINIT_ONCE_FN init_fn, PVOID parameter,
                                            LPVOID* context);
VELMORA_API NTSTATUS NTAPI RtlRunOnceExecuteOnce(PRTL_RUN_ONCE run_once, PRTL_RUN_ONCE_INIT_FN init_fn,
                                                 PVOID parameter, PVOID* context);

VELMORA_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION critical_section);
VELMORA_API BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION critical_section, DWORD spin_count,
                                                    DWORD flags);
VELMORA_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION critical_section,
                                                              DWORD spin_count);
/* The owner may enter again without blocking, and needs one LeaveCriticalSection per entry. */
VELMORA_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION critical_section);
VELMORA_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION critical_section);
VELMORA_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION critical_section);
/* No thread may own or wait for the section at this point; it has to be initialised again before
   further use. */
VELMORA_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION critical_section);
VELMORA_API DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION critical_section, DWORD spin_count);

VELMORA_API void WINAPI InitializeSRWLock(PSRWLOCK lock);
/* Not recursive: a thread that asks again for a lock it already holds exclusively blocks itself. */
VELMORA_API void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock);
VELMORA_API void WINAPI AcquireSRWLockShared(PSRWLOCK lock);
VELMORA_API void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock);
/* The release must match the way the lock was acquired; a shared hold cannot be ended with the
   exclusive release. */
VELMORA_API void WINAPI ReleaseSRWLockShared(PSRWLOCK lock);
VELMORA_API BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK lock);
VELMORA_API BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK lock);

VELMORA_API void WINAPI InitializeSListHead(PSLIST_HEADER head);
/* Returns the previous first entry, null if the list was empty. Entries and header must be 16-byte
   aligned on x64. */
VELMORA_API PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER head, PSLIST_ENTRY entry);
VELMORA_API PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER head);
/* Detaches the whole list in one step and returns its first entry, from which the caller follows
   the links. */
VELMORA_API PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER head);
/* The depth is a 16-bit number and can be stale on return when other threads push or pop. */
VELMORA_API USHORT WINAPI QueryDepthSList(PSLIST_HEADER head);
VELMORA_API void WINAPI FlushProcessWriteBuffers(void);

/* The result comes through `object_attributes_out`, apart from the record the caller supplies as
   storage, so use that pointer rather than assuming the two are equal. */
VELMORA_API NTSTATUS WINAPI BaseFormatObjectAttributes(POBJECT_ATTRIBUTES object_attributes,
                                                       const SECURITY_ATTRIBUTES* security_attributes,
                                                       PCUNICODE_STRING object_name,
                                                       POBJECT_ATTRIBUTES* object_attributes_out);

#endif /* VELMORA_SYNC_H */
