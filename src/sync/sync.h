// Exports of the synchronization family: events, mutexes, semaphores,
// waitable timers, waits and sleeps, condition-variable sleeps, one-time
// initialisation, address waits, critical-section initialisation and the
// object-attributes builder.
#pragma once

#include "base/records.h"
#include "base/types.h"

// Declares the calls through which threads signal, wait for and exclude each other, with the
// creation flags they take. The plain creation calls for events, mutexes and semaphores are short
// forms of their Ex versions, which add an explicit access mask. Creation returns a handle even
// when the named object already existed, so callers that care must read the last error at once.
inline constexpr DWORD CREATE_EVENT_MANUAL_RESET = 0x1;
inline constexpr DWORD CREATE_EVENT_INITIAL_SET = 0x2;
// Each flag word belongs to one kind of object: 0x1 asks for initial ownership here, but for
// manual reset on events and timers.
inline constexpr DWORD CREATE_MUTEX_INITIAL_OWNER = 0x1;
inline constexpr DWORD CREATE_WAITABLE_TIMER_MANUAL_RESET = 0x1;
inline constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;

using PTIMERAPCROUTINE = void(WINAPI*)(LPVOID argument, DWORD timer_low, DWORD timer_high);
using PINIT_ONCE_FN = BOOL(WINAPI*)(PINIT_ONCE init_once, PVOID parameter, PVOID* context);
// Left incomplete because only a pointer to it is passed, in SetWaitableTimerEx.
struct REASON_CONTEXT;
using PREASON_CONTEXT = REASON_CONTEXT*;

// The two BOOLs become flags for CreateEventExW, and full access is requested.
VELMORA_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                       LPCSTR name);
// The switches arrive as CREATE_EVENT_ flags; with flags of 0 the event is auto-reset and starts
// unsignalled.
VELMORA_API HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access);
// Null is refused as a name with ERROR_INVALID_PARAMETER, since only a named event can be found
// this way.
VELMORA_API HANDLE WINAPI OpenEventW(DWORD desired_access, BOOL inherit, LPCWSTR name);
VELMORA_API HANDLE WINAPI OpenEventA(DWORD desired_access, BOOL inherit, LPCSTR name);
VELMORA_API BOOL WINAPI SetEvent(HANDLE event);
VELMORA_API BOOL WINAPI ResetEvent(HANDLE event);
VELMORA_API BOOL WINAPI PulseEvent(HANDLE event);

// If the mutex already exists, initial_owner does not give the caller ownership, so check for
// ERROR_ALREADY_EXISTS and wait before relying on it.
VELMORA_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
VELMORA_API HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                         DWORD desired_access);
// Converts the name in the calling thread's static string, not in a stack buffer as CreateEventExA
// does.
VELMORA_API HANDLE WINAPI CreateMutexExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                         DWORD desired_access);
VELMORA_API HANDLE WINAPI OpenMutexW(DWORD desired_access, BOOL inherit, LPCWSTR name);
VELMORA_API BOOL WINAPI ReleaseMutex(HANDLE mutex);

VELMORA_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                                           LPCWSTR name);
// Here the access mask is the caller's to choose; CreateSemaphoreW fixes it to full access.
VELMORA_API HANDLE WINAPI CreateSemaphoreExW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count,
                                             LONG maximum_count, LPCWSTR name, DWORD flags, DWORD desired_access);
VELMORA_API HANDLE WINAPI OpenSemaphoreW(DWORD desired_access, BOOL inherit, LPCWSTR name);
VELMORA_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

VELMORA_API HANDLE WINAPI CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                                 DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateWaitableTimerExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags,
                                                 DWORD desired_access);
VELMORA_API HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, LPCSTR name);
VELMORA_API BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                         PTIMERAPCROUTINE completion, LPVOID argument, BOOL resume);
// Extends SetWaitableTimer with a wake context and a tolerable delay; the first six arguments are
// the same apart from its last one, `resume`.
VELMORA_API BOOL WINAPI SetWaitableTimerEx(HANDLE timer, const LARGE_INTEGER* due_time, LONG period,
                                           PTIMERAPCROUTINE completion, LPVOID argument, PREASON_CONTEXT wake_context,
                                           ULONG tolerable_delay);
VELMORA_API BOOL WINAPI CancelWaitableTimer(HANDLE timer);

VELMORA_API DWORD WINAPI WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                  DWORD milliseconds, BOOL alertable);
VELMORA_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                                DWORD milliseconds);
VELMORA_API DWORD WINAPI SignalObjectAndWait(HANDLE object_to_signal, HANDLE object_to_wait_on, DWORD milliseconds,
                                             BOOL alertable);
// Returns WAIT_IO_COMPLETION when a queued APC ended the sleep and 0 in every other case. The last
// error is saved before the wait and put back afterwards.
VELMORA_API DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable);
VELMORA_API void WINAPI Sleep(DWORD milliseconds);
// Sleeps for zero milliseconds and returns FALSE every time, so the result does not tell whether
// another thread ran.
VELMORA_API BOOL WINAPI SwitchToThread();
VELMORA_API NTSTATUS NTAPI NtWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);
// A delay that runs its full length ends as a timed-out wait, so STATUS_TIMEOUT is turned into
// STATUS_SUCCESS; other statuses pass through.
VELMORA_API NTSTATUS NTAPI NtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval);
// compare_address points to the value to compare with; it is not the value itself.
VELMORA_API BOOL WINAPI WaitOnAddress(volatile void* address, PVOID compare_address, SIZE_T address_size,
                                      DWORD milliseconds);

// The caller must hold the critical section on entry and holds it again on return, after a
// time-out as well. Wake-ups can be spurious, so test the condition in a loop.
VELMORA_API BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE condition_variable,
                                                 PRTL_CRITICAL_SECTION critical_section, DWORD milliseconds);
// The flags tell whether the lock is held shared or exclusive and must match how the caller
// acquired it.
VELMORA_API BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE condition_variable, PSRWLOCK lock,
                                                  DWORD milliseconds, ULONG flags);

VELMORA_API void WINAPI InitOnceInitialize(PINIT_ONCE init_once);
// When `pending` comes back TRUE, the caller has to do the initialisation and then call
// InitOnceComplete. On failure `pending` is left unwritten.
VELMORA_API BOOL WINAPI InitOnceBeginInitialize(PINIT_ONCE init_once, DWORD flags, PBOOL pending, LPVOID* context);
VELMORA_API BOOL WINAPI InitOnceComplete(PINIT_ONCE init_once, DWORD flags, LPVOID context);
// FALSE covers both a callback that returned FALSE and a failed native step; RtlRunOnceExecuteOnce
// keeps the statuses apart.
VELMORA_API BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE init_once, PINIT_ONCE_FN init_fn, PVOID parameter,
                                            LPVOID* context);
VELMORA_API NTSTATUS NTAPI RtlRunOnceExecuteOnce(PRTL_RUN_ONCE run_once, PRTL_RUN_ONCE_INIT_FN init_fn,
                                                 PVOID parameter, PVOID* context);

VELMORA_API BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION critical_section, DWORD spin_count,
                                                    DWORD flags);
// The same as InitializeCriticalSectionEx with flags of 0.
VELMORA_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION critical_section,
                                                              DWORD spin_count);

// Success can come with a null output pointer, when neither security nor a name was given, so use
// the returned pointer and not the record that was passed in.
VELMORA_API NTSTATUS WINAPI BaseFormatObjectAttributes(POBJECT_ATTRIBUTES object_attributes,
                                                       const SECURITY_ATTRIBUTES* security_attributes,
                                                       PCUNICODE_STRING object_name,
                                                       POBJECT_ATTRIBUTES* object_attributes_out);
