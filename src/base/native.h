// What the library imports from the native layer (ntdll.dll), declared from the
// published signatures. The stand-in defines these in the native build.
//
// A native routine whose name velmora also exports with its own code is declared
// in namespace velmora::ntdll under the symbol "ntdll_<name>" (see runtime.h for
// the scheme), so the import never binds to the library's export.
#pragma once

#include <velmora/memory.h>  // the heap flags
#include <velmora/security.h>  // SIDs, ACLs, descriptors and token records
#include <velmora/process.h>  // CONTEXT, CONTEXT_EX

#include <cstdarg>
#include <cstddef>

#include "base/records.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "base/types.h"

#define NTDLL_API extern "C" __attribute__((visibility("default")))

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
NTDLL_API BOOLEAN NTAPI RtlLockHeap(PVOID heap);
NTDLL_API BOOLEAN NTAPI RtlUnlockHeap(PVOID heap);
// Start with DataAddress null; STATUS_NO_MORE_ENTRIES after the last entry.
NTDLL_API NTSTATUS NTAPI RtlWalkHeap(PVOID heap, PRTL_HEAP_WALK_ENTRY entry);
NTDLL_API NTSTATUS NTAPI RtlQueryHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length,
                                                 SIZE_T* return_length);
NTDLL_API NTSTATUS NTAPI RtlSetHeapInformation(PVOID heap, ULONG info_class, PVOID buffer, SIZE_T length);
// Heap information classes: HEAP_INFORMATION_CLASS of <velmora/memory.h>.
// Private class: {u32 flags, u32 0, u64 largest committed free block out}.
inline constexpr ULONG HEAP_LARGEST_FREE_BLOCK_INFORMATION = 0x45584331;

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
NTDLL_API PVOID NTAPI RtlEncodePointer(PVOID pointer);
NTDLL_API PVOID NTAPI RtlDecodePointer(PVOID pointer);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, 78 bytes from the process heap.
NTDLL_API NTSTATUS NTAPI RtlStringFromGUID(const GUID* guid, PUNICODE_STRING text);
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
// The simple upper-case form of one unit, as RtlCompareUnicodeStrings folds it.
NTDLL_API WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c);

// Unicode normalization (forms 1 C, 2 D, 5 KC, 6 KD) and IDN conversion. A source length of -1
// runs through the terminator; *destination_length is the capacity in units on entry and the
// length written or needed on return.
NTDLL_API NTSTATUS NTAPI RtlNormalizeString(ULONG form, PCWSTR source, LONG source_length, PWSTR destination,
                                            PLONG destination_length);
NTDLL_API NTSTATUS NTAPI RtlIdnToAscii(ULONG flags, PCWSTR source, LONG source_length, PWSTR destination,
                                       PLONG destination_length);
NTDLL_API NTSTATUS NTAPI RtlIdnToUnicode(ULONG flags, PCWSTR source, LONG source_length, PWSTR destination,
                                         PLONG destination_length);
NTDLL_API NTSTATUS NTAPI RtlIdnToNameprepUnicode(ULONG flags, PCWSTR source, LONG source_length,
                                                 PWSTR destination, PLONG destination_length);

// System information: class 0 (SYSTEM_BASIC_INFORMATION, base/system_records.h)
// with a length of exactly 64; any other length gives STATUS_INFO_LENGTH_MISMATCH.
// Class 5, the process list: too short a buffer gives STATUS_INFO_LENGTH_MISMATCH
// and the length needed.
NTDLL_API NTSTATUS NTAPI NtQuerySystemInformation(ULONG info_class, PVOID information, ULONG length,
                                                  PULONG return_length);

// Virtual memory of the current process: the protection of committed pages
// (*old_protect gets the first page's previous protection).
NTDLL_API NTSTATUS NTAPI NtProtectVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG new_protect,
                                                PULONG old_protect);
// Locking in the working set (map type 1) and unlocking pages so locked.
NTDLL_API NTSTATUS NTAPI NtLockVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG map_type);
NTDLL_API NTSTATUS NTAPI NtUnlockVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, ULONG map_type);
// Writes the pages of a view back to its file; STATUS_NOT_MAPPED_DATA for private memory.
NTDLL_API NTSTATUS NTAPI NtFlushVirtualMemory(HANDLE process, PVOID* base, SIZE_T* size, PIO_STATUS_BLOCK io);
// Pages written since the last reset in a MEM_WRITE_WATCH allocation (flag 1 resets them);
// *count holds the array's entries on entry and the pages reported on return.
NTDLL_API NTSTATUS NTAPI NtGetWriteWatch(HANDLE process, ULONG flags, PVOID base, SIZE_T size, PVOID* addresses,
                                         ULONG_PTR* count, PULONG granularity);
NTDLL_API NTSTATUS NTAPI NtResetWriteWatch(HANDLE process, PVOID base, SIZE_T size);

// Sections (file mappings) and their views. A null file makes a pagefile-backed
// section of *maximum_size bytes; a file's section is at most the file's size
// unless its protection lets it extend the file. Creating with OBJ_OPENIF on a
// name in use opens the existing section: STATUS_OBJECT_NAME_EXISTS.
NTDLL_API NTSTATUS NTAPI NtCreateSection(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                         PLARGE_INTEGER maximum_size, ULONG page_protection,
                                         ULONG allocation_attributes, HANDLE file);
NTDLL_API NTSTATUS NTAPI NtOpenSection(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
inline constexpr ULONG VIEW_SHARE = 1;
NTDLL_API NTSTATUS NTAPI NtMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zero_bits,
                                            SIZE_T commit_size, PLARGE_INTEGER offset, SIZE_T* view_size,
                                            ULONG inherit, ULONG allocation_type, ULONG protection);
NTDLL_API NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE process, PVOID base);

// A copy that bypasses the caches where it can (streaming stores); the ranges must not overlap.
NTDLL_API void NTAPI RtlCopyMemoryNonTemporal(PVOID destination, const void* source, SIZE_T length);

// Objects.
NTDLL_API NTSTATUS NTAPI NtClose(HANDLE handle);

// Key calls on the key handles of the runtime's registry functions. Information
// classes: KEY_FULL_INFORMATION_CLASS (NtQueryKey), KEY_NODE_INFORMATION_CLASS
// (NtEnumerateKey), KEY_VALUE_FULL_INFORMATION_CLASS (NtEnumerateValueKey).
inline constexpr ULONG KEY_NODE_INFORMATION_CLASS = 1;
inline constexpr ULONG KEY_FULL_INFORMATION_CLASS = 2;
inline constexpr ULONG KEY_VALUE_FULL_INFORMATION_CLASS = 1;
NTDLL_API NTSTATUS NTAPI NtQueryKey(HANDLE key, ULONG info_class, PVOID information, ULONG length, PULONG result_length);
NTDLL_API NTSTATUS NTAPI NtEnumerateKey(HANDLE key, ULONG index, ULONG info_class, PVOID information, ULONG length,
                                        PULONG result_length);
NTDLL_API NTSTATUS NTAPI NtEnumerateValueKey(HANDLE key, ULONG index, ULONG info_class, PVOID information,
                                             ULONG length, PULONG result_length);
NTDLL_API NTSTATUS NTAPI NtDeleteKey(HANDLE key);
NTDLL_API NTSTATUS NTAPI NtDeleteValueKey(HANDLE key, PUNICODE_STRING name);

// File information by handle: the basic (4), standard (5) and position (14)
// classes to query; position (14) and end of file (20) to set.
NTDLL_API NTSTATUS NTAPI NtQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                                ULONG information_class);
NTDLL_API NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                              ULONG information_class);

// The loader. LdrLoadDll's first argument is a search path, or (bit 0 set) the load flags
// with bit 0 added; the handle it answers is the image's base. RtlPcToFileHeader answers
// the base of the image holding `pc` (also in *base), or null.
NTDLL_API NTSTATUS NTAPI LdrLoadDll(PWSTR path_or_flags, PULONG characteristics, PCUNICODE_STRING name,
                                    PVOID* handle);
NTDLL_API NTSTATUS NTAPI LdrUnloadDll(PVOID base);
NTDLL_API NTSTATUS NTAPI LdrAddRefDll(ULONG flags, PVOID base);
NTDLL_API PVOID NTAPI RtlPcToFileHeader(PVOID pc, PVOID* base);
// The NT headers of the image at `base`; null when it carries no valid DOS and NT signatures.
struct IMAGE_NT_HEADERS64;
NTDLL_API IMAGE_NT_HEADERS64* NTAPI RtlImageNtHeader(PVOID base);
NTDLL_API NTSTATUS NTAPI LdrDisableThreadCalloutsForDll(PVOID base);
NTDLL_API NTSTATUS NTAPI ApiSetQueryApiSetPresenceEx(PCUNICODE_STRING name, BOOLEAN* in_schema, BOOLEAN* present);

// Activation contexts: a section string lookup (DLL redirection), the detailed information of a
// context's assembly (STATUS_BUFFER_TOO_SMALL with the size needed), and the release of a
// context the lookup returned.
NTDLL_API NTSTATUS NTAPI RtlFindActivationContextSectionString(ULONG flags, const GUID* extension, ULONG section,
                                                               PCUNICODE_STRING name, PVOID keyed_data);
NTDLL_API NTSTATUS NTAPI RtlQueryInformationActivationContext(ULONG flags, HANDLE context, PVOID subinstance,
                                                              ULONG information_class, PVOID buffer, SIZE_T length,
                                                              SIZE_T* returned);
NTDLL_API void NTAPI RtlReleaseActivationContext(HANDLE context);
struct ACTCTXW;
NTDLL_API NTSTATUS NTAPI RtlCreateActivationContext(HANDLE* context, const ACTCTXW* request);
NTDLL_API NTSTATUS NTAPI RtlActivateActivationContext(ULONG flags, HANDLE context, ULONG_PTR* cookie);
NTDLL_API void NTAPI RtlDeactivateActivationContext(ULONG flags, ULONG_PTR cookie);
NTDLL_API NTSTATUS NTAPI RtlGetActiveActivationContext(HANDLE* context);
NTDLL_API void NTAPI RtlAddRefActivationContext(HANDLE context);

// Opens of existing files and directories by NT name ("\??\X:\..."), and directory listings
// in batches (class 1, FILE_DIRECTORY_INFORMATION; the pattern counts on the first query only).
using PIO_APC_ROUTINE = void(NTAPI*)(PVOID context, PIO_STATUS_BLOCK io, ULONG reserved);
NTDLL_API NTSTATUS NTAPI NtOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                    PIO_STATUS_BLOCK io, ULONG share, ULONG options);
NTDLL_API NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                              PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                              ULONG information_class, BOOLEAN return_single_entry,
                                              PUNICODE_STRING pattern, BOOLEAN restart_scan);
inline constexpr ULONG DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr ULONG DUPLICATE_SAME_ACCESS = 0x2;
inline constexpr ULONG DUPLICATE_SAME_ATTRIBUTES = 0x4;
NTDLL_API NTSTATUS NTAPI NtDuplicateObject(HANDLE source_process, HANDLE source, HANDLE target_process,
                                           PHANDLE target, ACCESS_MASK access, ULONG attributes, ULONG options);
NTDLL_API NTSTATUS NTAPI NtOpenDirectoryObject(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);

// Creation and opening of files and directories by NT name ("\??\X:\..."), with the
// published dispositions (0 supersede ... 5 overwrite-if) and options; FILE_OPENED and kin in
// io->Information. ACCESS_SYSTEM_SECURITY needs SeSecurityPrivilege enabled in the caller's token.
NTDLL_API NTSTATUS NTAPI NtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                      PIO_STATUS_BLOCK io, PLARGE_INTEGER allocation_size, ULONG file_attributes,
                                      ULONG share, ULONG disposition, ULONG options, PVOID ea_buffer,
                                      ULONG ea_length);

// Tokens. Every handle keeps its granted rights (generic ones through the token mapping):
// queries need TOKEN_QUERY, duplication TOKEN_DUPLICATE, setting on a thread TOKEN_IMPERSONATE
// and THREAD_SET_THREAD_TOKEN on the thread. A thread without a token gives STATUS_NO_TOKEN.
NTDLL_API NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
NTDLL_API NTSTATUS NTAPI NtOpenThreadToken(HANDLE thread, ACCESS_MASK access, BOOLEAN open_as_self, PHANDLE token);
NTDLL_API NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                                                 PVOID information, ULONG length, PULONG returned);
NTDLL_API NTSTATUS NTAPI NtDuplicateToken(HANDLE token, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                          BOOLEAN effective_only, TOKEN_TYPE type, PHANDLE duplicate);
NTDLL_API NTSTATUS NTAPI NtPrivilegeCheck(HANDLE token, PPRIVILEGE_SET required, PBOOLEAN result);
// Thread information: class 5 (ThreadImpersonationToken) sets or, with a null token, clears
// the thread's impersonation token; the value is the token handle, 8 bytes.
inline constexpr ULONG THREAD_IMPERSONATION_TOKEN_CLASS = 5;
NTDLL_API NTSTATUS NTAPI NtSetInformationThread(HANDLE thread, ULONG information_class, PVOID information,
                                                ULONG length);

// SIDs, ACLs and security descriptors, in their published layouts (<velmora/security.h>).
NTDLL_API NTSTATUS NTAPI RtlInitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, UCHAR count);
NTDLL_API NTSTATUS NTAPI RtlCopySid(ULONG length, PSID destination, PSID source);
NTDLL_API NTSTATUS NTAPI RtlAllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, UCHAR count, ULONG sub0,
                                                     ULONG sub1, ULONG sub2, ULONG sub3, ULONG sub4, ULONG sub5,
                                                     ULONG sub6, ULONG sub7, PSID* sid);
NTDLL_API PVOID NTAPI RtlFreeSid(PSID sid);
NTDLL_API BOOLEAN NTAPI RtlEqualSid(PSID sid1, PSID sid2);
NTDLL_API BOOLEAN NTAPI RtlValidSid(PSID sid);
NTDLL_API ULONG NTAPI RtlLengthSid(PSID sid);
NTDLL_API ULONG NTAPI RtlLengthRequiredSid(ULONG count);
NTDLL_API PSID_IDENTIFIER_AUTHORITY NTAPI RtlIdentifierAuthoritySid(PSID sid);
NTDLL_API PULONG NTAPI RtlSubAuthoritySid(PSID sid, ULONG index);
NTDLL_API PUCHAR NTAPI RtlSubAuthorityCountSid(PSID sid);
NTDLL_API NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG length, ULONG revision);
NTDLL_API BOOLEAN NTAPI RtlValidAcl(PACL acl);
NTDLL_API NTSTATUS NTAPI RtlAddAce(PACL acl, ULONG revision, ULONG start_index, PVOID ace_list, ULONG list_length);
NTDLL_API NTSTATUS NTAPI RtlDeleteAce(PACL acl, ULONG index);
NTDLL_API NTSTATUS NTAPI RtlGetAce(PACL acl, ULONG index, PVOID* ace);
NTDLL_API NTSTATUS NTAPI RtlQueryInformationAcl(PACL acl, PVOID information, ULONG length,
                                                ACL_INFORMATION_CLASS information_class);
NTDLL_API NTSTATUS NTAPI RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid);
NTDLL_API NTSTATUS NTAPI RtlAddAccessAllowedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid);
NTDLL_API NTSTATUS NTAPI RtlAddAccessDeniedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid);
NTDLL_API NTSTATUS NTAPI RtlAddMandatoryAce(PACL acl, ULONG revision, ULONG flags, PSID label, UCHAR ace_type,
                                            ACCESS_MASK policy);
NTDLL_API NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
NTDLL_API BOOLEAN NTAPI RtlValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
NTDLL_API NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL dacl,
                                                      BOOLEAN defaulted);
NTDLL_API NTSTATUS NTAPI RtlSetSaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL sacl,
                                                      BOOLEAN defaulted);
NTDLL_API NTSTATUS NTAPI RtlGetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PBOOLEAN present, PACL* dacl,
                                                      PBOOLEAN defaulted);
NTDLL_API NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* owner,
                                                       PBOOLEAN defaulted);
NTDLL_API NTSTATUS NTAPI RtlGetGroupSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* group,
                                                       PBOOLEAN defaulted);

// Events, mutants and semaphores. Creating with OBJ_OPENIF on a name in use
// opens the existing object: STATUS_OBJECT_NAME_EXISTS with a valid handle.
enum EVENT_TYPE : int { NotificationEvent = 0, SynchronizationEvent = 1 };
NTDLL_API NTSTATUS NTAPI NtCreateEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                       EVENT_TYPE type, BOOLEAN initial);
NTDLL_API NTSTATUS NTAPI NtOpenEvent(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTDLL_API NTSTATUS NTAPI NtSetEvent(HANDLE handle, PLONG previous);
NTDLL_API NTSTATUS NTAPI NtResetEvent(HANDLE handle, PLONG previous);
NTDLL_API NTSTATUS NTAPI NtClearEvent(HANDLE handle);
NTDLL_API NTSTATUS NTAPI NtPulseEvent(HANDLE handle, PLONG previous);
NTDLL_API NTSTATUS NTAPI NtCreateMutant(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                        BOOLEAN initial_owner);
NTDLL_API NTSTATUS NTAPI NtOpenMutant(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTDLL_API NTSTATUS NTAPI NtReleaseMutant(HANDLE handle, PLONG previous);
NTDLL_API NTSTATUS NTAPI NtCreateSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                           LONG initial, LONG maximum);
NTDLL_API NTSTATUS NTAPI NtOpenSemaphore(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTDLL_API NTSTATUS NTAPI NtReleaseSemaphore(HANDLE handle, LONG count, PLONG previous);

// Waits. Time-outs: null waits forever; 100-ns units, negative relative,
// positive absolute system time. Results: STATUS_WAIT_0 + i,
// STATUS_ABANDONED_WAIT_0 + i, STATUS_USER_APC, STATUS_TIMEOUT or an error.
enum WAIT_TYPE : int { WaitAll = 0, WaitAny = 1 };
NTDLL_API NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG count, const HANDLE* handles, WAIT_TYPE type,
                                                  BOOLEAN alertable, PLARGE_INTEGER timeout);
NTDLL_API NTSTATUS NTAPI NtSignalAndWaitForSingleObject(HANDLE signal, HANDLE wait, BOOLEAN alertable,
                                                        PLARGE_INTEGER timeout);
using PPS_APC_ROUTINE = void(NTAPI*)(PVOID argument1, PVOID argument2, PVOID argument3);
NTDLL_API NTSTATUS NTAPI NtQueueApcThread(HANDLE thread, PPS_APC_ROUTINE routine, PVOID argument1,
                                          PVOID argument2, PVOID argument3);
NTDLL_API void NTAPI NtFlushProcessWriteBuffers();

// I/O completion ports. A removal takes up to `count` packets (at least one,
// waiting for it): STATUS_SUCCESS, STATUS_TIMEOUT, STATUS_USER_APC (alertable,
// after the APCs ran) or STATUS_ABANDONED_WAIT_0 when the port's last handle
// closed during the wait. Posting never blocks.
struct FILE_IO_COMPLETION_INFORMATION {
    PVOID KeyContext;
    PVOID ApcContext;
    IO_STATUS_BLOCK IoStatusBlock;
};
static_assert(sizeof(FILE_IO_COMPLETION_INFORMATION) == 32 &&
              offsetof(FILE_IO_COMPLETION_INFORMATION, IoStatusBlock) == 16);
inline constexpr ACCESS_MASK IO_COMPLETION_MODIFY_STATE = 0x2;
inline constexpr ACCESS_MASK IO_COMPLETION_ALL_ACCESS = 0x1F0003;
NTDLL_API NTSTATUS NTAPI NtCreateIoCompletion(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                              ULONG concurrency);
NTDLL_API NTSTATUS NTAPI NtSetIoCompletion(HANDLE port, PVOID key, PVOID apc_context, NTSTATUS status,
                                           ULONG_PTR information);
NTDLL_API NTSTATUS NTAPI NtRemoveIoCompletionEx(HANDLE port, FILE_IO_COMPLETION_INFORMATION* entries, ULONG count,
                                                PULONG removed, PLARGE_INTEGER timeout, BOOLEAN alertable);

// Named pipes: a server instance of "\??\pipe\NAME" (a host I/O handle).
// Information FILE_CREATED (2) for the name's first instance.
NTDLL_API NTSTATUS NTAPI NtCreateNamedPipeFile(PHANDLE handle, ULONG access, POBJECT_ATTRIBUTES attributes,
                                               PIO_STATUS_BLOCK io, ULONG share, ULONG disposition, ULONG options,
                                               ULONG pipe_type, ULONG read_mode, ULONG completion_mode,
                                               ULONG max_instances, ULONG inbound_quota, ULONG outbound_quota,
                                               PLARGE_INTEGER default_timeout);
// Threads. Information classes: 0 basic (THREAD_BASIC_INFORMATION, 48 bytes), 4 affinity
// mask (set, 8), 13 ideal processor (set, 4; the previous one as a non-negative status),
// 30 group affinity (16), 38 description (a UNICODE_STRING; a query of the length alone
// answers STATUS_BUFFER_TOO_SMALL), 42 dynamic code policy (4).
NTDLL_API NTSTATUS NTAPI NtQueryInformationThread(HANDLE thread, ULONG information_class, PVOID information,
                                                  ULONG length, PULONG return_length);
NTDLL_API NTSTATUS NTAPI NtSetInformationThread(HANDLE thread, ULONG information_class, PVOID information,
                                                ULONG length);
NTDLL_API NTSTATUS NTAPI NtGetContextThread(HANDLE thread, CONTEXT* context);
NTDLL_API void NTAPI RtlCaptureContext(CONTEXT* context);
NTDLL_API ULONG NTAPI NtGetCurrentProcessorNumber();
// STATUS_SUCCESS when both handles name one object, STATUS_NOT_SAME_OBJECT otherwise.
NTDLL_API NTSTATUS NTAPI NtCompareObjects(HANDLE first, HANDLE second);

// Extended contexts: a CONTEXT followed by its CONTEXT_EX header and, with CONTEXT_XSTATE,
// the extended state. STATUS_NOT_SUPPORTED for CONTEXT_XSTATE where there is none.
NTDLL_API NTSTATUS NTAPI RtlGetExtendedContextLength2(ULONG context_flags, PULONG length, ULONG64 compaction_mask);
NTDLL_API NTSTATUS NTAPI RtlInitializeExtendedContext2(PVOID buffer, ULONG context_flags, CONTEXT_EX** context_ex,
                                                       ULONG64 compaction_mask);
NTDLL_API NTSTATUS NTAPI RtlCopyContext(CONTEXT* destination, ULONG context_flags, CONTEXT* source);
NTDLL_API ULONG64 NTAPI RtlGetEnabledExtendedFeatures(ULONG64 feature_mask);
NTDLL_API ULONG64 NTAPI RtlGetExtendedFeaturesMask(CONTEXT_EX* context_ex);
NTDLL_API void NTAPI RtlSetExtendedFeaturesMask(CONTEXT_EX* context_ex, ULONG64 feature_mask);

// Address waits: sleeps while the 1, 2, 4 or 8 bytes at `address` equal
// `compare`; STATUS_TIMEOUT when the time-out passes.
NTDLL_API NTSTATUS NTAPI RtlWaitOnAddress(const volatile void* address, const void* compare, SIZE_T size,
                                          const LARGE_INTEGER* timeout);
NTDLL_API void NTAPI RtlWakeAddressSingle(const void* address);
NTDLL_API void NTAPI RtlWakeAddressAll(const void* address);

// Interlocked singly linked lists.
NTDLL_API void NTAPI RtlInitializeSListHead(PSLIST_HEADER header);
NTDLL_API PSLIST_ENTRY NTAPI RtlFirstEntrySList(const SLIST_HEADER* header);
NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedPushEntrySList(PSLIST_HEADER header, PSLIST_ENTRY entry);
NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedPopEntrySList(PSLIST_HEADER header);
NTDLL_API PSLIST_ENTRY NTAPI RtlInterlockedFlushSList(PSLIST_HEADER header);
NTDLL_API USHORT NTAPI RtlQueryDepthSList(PSLIST_HEADER header);

// GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" to a GUID; STATUS_INVALID_PARAMETER otherwise.
NTDLL_API NTSTATUS NTAPI RtlGUIDFromString(PCUNICODE_STRING text, GUID* guid);

// Formats into `count` UTF-16 units: %s and %c are UTF-16, %S and %C ANSI. Output
// that fits is terminated; exactly `count` units are written unterminated and
// return `count`; longer output returns -1. %n writes nothing.
// Its va_list is the platform's (VELMORA_VA_LIST), also where the stand-in takes the
// Windows convention.
using native_va_list = VELMORA_VA_LIST;
// Declared as velmora::ntdll::vsnwprintf under the symbol "ntdll__vsnwprintf"
// (the pe build imports it as _vsnwprintf): the toolchain's own C headers
// declare _vsnwprintf with their wchar_t, which is not WCHAR.
namespace velmora::ntdll {
int WINAPI vsnwprintf(PWSTR buffer, SIZE_T count, PCWSTR format, native_va_list arguments)
    VELMORA_RUNTIME_IMPORT(ntdll, _vsnwprintf);
}  // namespace velmora::ntdll
#if !defined(VELMORA_PE)
// The stand-in's entry to the same formatter over 64-bit argument slots, which is
// what a platform va_list is; reading past `slot_count` gives 0.
NTDLL_API int NTAPI velmora_vsnwprintf_slots(PWSTR buffer, SIZE_T count, PCWSTR format, const ULONGLONG* slots,
                                             SIZE_T slot_count);
#endif
