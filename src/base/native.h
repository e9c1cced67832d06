// What the library imports from the native layer (ntdll.dll), declared from the
// published signatures. The stand-in defines these in the native build.
//
// A native routine whose name velmora also exports with its own code is declared
// in namespace velmora::ntdll under the symbol "ntdll_<name>" (see runtime.h for
// the scheme), so the import never binds to the library's export.
#pragma once

#include "base/records.h"
#include "base/teb.h"
#include "base/types.h"

#define NTDLL_API extern "C" __attribute__((visibility("default")))

// Heap flags.
inline constexpr ULONG HEAP_NO_SERIALIZE = 0x1;
inline constexpr ULONG HEAP_GROWABLE = 0x2;
inline constexpr ULONG HEAP_GENERATE_EXCEPTIONS = 0x4;
inline constexpr ULONG HEAP_ZERO_MEMORY = 0x8;
inline constexpr ULONG HEAP_REALLOC_IN_PLACE_ONLY = 0x10;
inline constexpr ULONG HEAP_CREATE_ENABLE_EXECUTE = 0x40000;

// Status translation and the thread's error state.
NTDLL_API ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);
NTDLL_API ULONG NTAPI RtlNtStatusToDosErrorNoTeb(NTSTATUS status);
NTDLL_API void NTAPI RtlSetLastWin32ErrorAndNtStatusFromNtStatus(NTSTATUS status);
NTDLL_API void NTAPI RtlSetLastWin32Error(ULONG error);
NTDLL_API void NTAPI RtlRestoreLastWin32Error(ULONG error);
NTDLL_API ULONG NTAPI RtlGetThreadErrorMode();
NTDLL_API NTSTATUS NTAPI RtlSetThreadErrorMode(ULONG mode, PULONG old_mode);

// Process block.
NTDLL_API PEB* NTAPI RtlGetCurrentPeb();

// Time.
NTDLL_API NTSTATUS NTAPI NtQuerySystemTime(PLARGE_INTEGER time);
NTDLL_API NTSTATUS NTAPI NtQueryPerformanceCounter(PLARGE_INTEGER counter, PLARGE_INTEGER frequency);
NTDLL_API BOOL NTAPI RtlQueryPerformanceCounter(PLARGE_INTEGER counter);
NTDLL_API BOOL NTAPI RtlQueryPerformanceFrequency(PLARGE_INTEGER frequency);
NTDLL_API void NTAPI RtlTimeToTimeFields(const LARGE_INTEGER* time, PTIME_FIELDS fields);
NTDLL_API BOOLEAN NTAPI RtlTimeFieldsToTime(PTIME_FIELDS fields, PLARGE_INTEGER time);

// Heaps.
NTDLL_API PVOID NTAPI RtlAllocateHeap(PVOID heap, ULONG flags, SIZE_T size);
NTDLL_API BOOLEAN NTAPI RtlFreeHeap(PVOID heap, ULONG flags, PVOID block);
NTDLL_API PVOID NTAPI RtlReAllocateHeap(PVOID heap, ULONG flags, PVOID block, SIZE_T size);
NTDLL_API SIZE_T NTAPI RtlSizeHeap(PVOID heap, ULONG flags, const void* block);
NTDLL_API BOOLEAN NTAPI RtlValidateHeap(PVOID heap, ULONG flags, const void* block);
NTDLL_API PVOID NTAPI RtlCreateHeap(ULONG flags, PVOID base, SIZE_T reserve_size, SIZE_T commit_size, PVOID lock,
                                    PVOID parameters);
// Null when the heap was destroyed; the heap itself when it was not.
NTDLL_API PVOID NTAPI RtlDestroyHeap(PVOID heap);
// Stores up to `count` heap handles and returns how many heaps there are.
NTDLL_API ULONG NTAPI RtlGetProcessHeaps(ULONG count, PVOID* heaps);

// Critical sections.
NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSection(PRTL_CRITICAL_SECTION cs);
NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSectionAndSpinCount(PRTL_CRITICAL_SECTION cs, ULONG spin);
NTDLL_API NTSTATUS NTAPI RtlInitializeCriticalSectionEx(PRTL_CRITICAL_SECTION cs, ULONG spin, ULONG flags);
NTDLL_API NTSTATUS NTAPI RtlEnterCriticalSection(PRTL_CRITICAL_SECTION cs);
NTDLL_API NTSTATUS NTAPI RtlLeaveCriticalSection(PRTL_CRITICAL_SECTION cs);
NTDLL_API BOOLEAN NTAPI RtlTryEnterCriticalSection(PRTL_CRITICAL_SECTION cs);
NTDLL_API NTSTATUS NTAPI RtlDeleteCriticalSection(PRTL_CRITICAL_SECTION cs);
NTDLL_API ULONG NTAPI RtlSetCriticalSectionSpinCount(PRTL_CRITICAL_SECTION cs, ULONG spin);
NTDLL_API BOOLEAN NTAPI RtlIsCriticalSectionLockedByThread(PRTL_CRITICAL_SECTION cs);

// Slim reader/writer locks and condition variables.
NTDLL_API void NTAPI RtlInitializeSRWLock(PSRWLOCK lock);
NTDLL_API void NTAPI RtlAcquireSRWLockExclusive(PSRWLOCK lock);
NTDLL_API void NTAPI RtlAcquireSRWLockShared(PSRWLOCK lock);
NTDLL_API void NTAPI RtlReleaseSRWLockExclusive(PSRWLOCK lock);
NTDLL_API void NTAPI RtlReleaseSRWLockShared(PSRWLOCK lock);
NTDLL_API BOOLEAN NTAPI RtlTryAcquireSRWLockExclusive(PSRWLOCK lock);
NTDLL_API BOOLEAN NTAPI RtlTryAcquireSRWLockShared(PSRWLOCK lock);
NTDLL_API void NTAPI RtlInitializeConditionVariable(PCONDITION_VARIABLE cv);
NTDLL_API void NTAPI RtlWakeConditionVariable(PCONDITION_VARIABLE cv);
NTDLL_API void NTAPI RtlWakeAllConditionVariable(PCONDITION_VARIABLE cv);
// A null time-out waits forever; STATUS_TIMEOUT when it expires.
NTDLL_API NTSTATUS NTAPI RtlSleepConditionVariableCS(PCONDITION_VARIABLE cv, PRTL_CRITICAL_SECTION cs,
                                                     const LARGE_INTEGER* timeout);
NTDLL_API NTSTATUS NTAPI RtlSleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock,
                                                      const LARGE_INTEGER* timeout, ULONG flags);

// One-time initialisation.
NTDLL_API void NTAPI RtlRunOnceInitialize(PRTL_RUN_ONCE once);
NTDLL_API NTSTATUS NTAPI RtlRunOnceBeginInitialize(PRTL_RUN_ONCE once, ULONG flags, PVOID* context);
NTDLL_API NTSTATUS NTAPI RtlRunOnceComplete(PRTL_RUN_ONCE once, ULONG flags, PVOID context);

// Counted strings. The ANSI code page is 950; the conversions read the same
// generated code page table as the library's own converter.
NTDLL_API void NTAPI RtlInitUnicodeString(PUNICODE_STRING dst, PCWSTR src);
NTDLL_API NTSTATUS NTAPI RtlInitUnicodeStringEx(PUNICODE_STRING dst, PCWSTR src);
NTDLL_API void NTAPI RtlInitAnsiString(PANSI_STRING dst, PCSTR src);
NTDLL_API NTSTATUS NTAPI RtlInitAnsiStringEx(PANSI_STRING dst, PCSTR src);
NTDLL_API void NTAPI RtlFreeUnicodeString(PUNICODE_STRING s);
NTDLL_API void NTAPI RtlFreeAnsiString(PANSI_STRING s);
NTDLL_API BOOLEAN NTAPI RtlCreateUnicodeStringFromAsciiz(PUNICODE_STRING dst, PCSTR src);
// With allocate FALSE and dst the thread's static string, a text that does not
// fit gives STATUS_BUFFER_OVERFLOW.
NTDLL_API NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING dst, PCANSI_STRING src, BOOLEAN allocate);
NTDLL_API NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING dst, PCUNICODE_STRING src, BOOLEAN allocate);
NTDLL_API NTSTATUS NTAPI RtlMultiByteToUnicodeN(PWSTR dst, ULONG dst_bytes, PULONG written_bytes, PCSTR src,
                                                ULONG src_bytes);
NTDLL_API NTSTATUS NTAPI RtlUnicodeToMultiByteN(PSTR dst, ULONG dst_bytes, PULONG written_bytes, PCWSTR src,
                                                ULONG src_bytes);
NTDLL_API NTSTATUS NTAPI RtlUnicodeToMultiByteSize(PULONG size_bytes, PCWSTR src, ULONG src_bytes);
NTDLL_API NTSTATUS NTAPI RtlUTF8ToUnicodeN(PWSTR dst, ULONG dst_bytes, PULONG written_bytes, PCSTR src,
                                           ULONG src_bytes);
NTDLL_API NTSTATUS NTAPI RtlUnicodeToUTF8N(PSTR dst, ULONG dst_bytes, PULONG written_bytes, PCWSTR src,
                                           ULONG src_bytes);
// Ordinal comparison of two strings of the given lengths in units: negative, 0 or
// positive; with case_insensitive each unit is compared after simple upper-casing.
NTDLL_API LONG NTAPI RtlCompareUnicodeStrings(PCWSTR s1, SIZE_T length1, PCWSTR s2, SIZE_T length2,
                                              BOOLEAN case_insensitive);

// Objects.
NTDLL_API NTSTATUS NTAPI NtClose(HANDLE handle);

// GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" to a GUID; STATUS_INVALID_PARAMETER otherwise.
NTDLL_API NTSTATUS NTAPI RtlGUIDFromString(PCUNICODE_STRING text, GUID* guid);
