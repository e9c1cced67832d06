/* velmora: records shared by several families and with the platform, in the platform's
 * published x64 layout (counted strings, 64-bit integers, times, locks, one-time
 * initialisation, interlocked lists, object and security attributes, path buffers).
 * Each carries checks of its size and of the offsets the library reads. */
#ifndef VELMORA_RECORDS_H
#define VELMORA_RECORDS_H

#include <stddef.h>

#include <velmora/types.h>

/* Counted string: lengths are in bytes, the terminator is not counted. */
typedef struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;
VELMORA_LAYOUT(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);

/* The halves are reached directly (li.LowPart) or through u, as callers of either style write. */
typedef union LARGE_INTEGER {
    VELMORA_EXTENSION struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
VELMORA_LAYOUT(sizeof(LARGE_INTEGER) == 8);

typedef union ULARGE_INTEGER {
    VELMORA_EXTENSION struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;
VELMORA_LAYOUT(sizeof(ULARGE_INTEGER) == 8);

/* 100-nanosecond intervals since 1601-01-01 UTC, low word first. Only 4-byte
 * aligned, so it is never read as one 64-bit value through a pointer. */
typedef struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
VELMORA_LAYOUT(sizeof(FILETIME) == 8 && VELMORA_ALIGNOF(FILETIME) == 4 && offsetof(FILETIME, dwHighDateTime) == 4);

typedef struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;
VELMORA_LAYOUT(sizeof(SYSTEMTIME) == 16 && offsetof(SYSTEMTIME, wDay) == 6 &&
               offsetof(SYSTEMTIME, wMilliseconds) == 14);

/* Critical section. A statically initialised one has DebugInfo null,
 * LockCount -1 and everything else 0. */
struct RTL_CRITICAL_SECTION_DEBUG;
typedef struct RTL_CRITICAL_SECTION {
    struct RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION CRITICAL_SECTION;
typedef RTL_CRITICAL_SECTION* LPCRITICAL_SECTION;
VELMORA_LAYOUT(sizeof(RTL_CRITICAL_SECTION) == 40 && offsetof(RTL_CRITICAL_SECTION, LockCount) == 8 &&
               offsetof(RTL_CRITICAL_SECTION, RecursionCount) == 12 &&
               offsetof(RTL_CRITICAL_SECTION, OwningThread) == 16 &&
               offsetof(RTL_CRITICAL_SECTION, LockSemaphore) == 24 &&
               offsetof(RTL_CRITICAL_SECTION, SpinCount) == 32);

/* Pointer-sized lock words; zero is the initial state of each. */
typedef struct RTL_SRWLOCK {
    PVOID Ptr;
} RTL_SRWLOCK, SRWLOCK, *PSRWLOCK;
typedef struct RTL_CONDITION_VARIABLE {
    PVOID Ptr;
} RTL_CONDITION_VARIABLE, CONDITION_VARIABLE, *PCONDITION_VARIABLE;
typedef union RTL_RUN_ONCE {
    PVOID Ptr;
} RTL_RUN_ONCE, INIT_ONCE, *PRTL_RUN_ONCE, *PINIT_ONCE;
VELMORA_LAYOUT(sizeof(RTL_SRWLOCK) == 8 && sizeof(RTL_CONDITION_VARIABLE) == 8 && sizeof(RTL_RUN_ONCE) == 8);

#define RTL_RUN_ONCE_CHECK_ONLY 0x1u
#define RTL_RUN_ONCE_ASYNC 0x2u
#define RTL_RUN_ONCE_INIT_FAILED 0x4u
#define CONDITION_VARIABLE_LOCKMODE_SHARED 0x1u
typedef ULONG(NTAPI* PRTL_RUN_ONCE_INIT_FN)(PRTL_RUN_ONCE run_once, PVOID parameter, PVOID* context);

/* Interlocked singly linked list. Entries are 16-byte aligned. The x64 header
 * packs Depth (bits 0-15) and Sequence (16-63) into the first word and the
 * first entry's address shifted right by 4 into bits 4-63 of the second. */
typedef struct SLIST_ENTRY {
    VELMORA_ALIGN(16) struct SLIST_ENTRY* Next;
} SLIST_ENTRY, *PSLIST_ENTRY;
typedef union SLIST_HEADER {
    struct {
        VELMORA_ALIGN(16) ULONGLONG Alignment;
        ULONGLONG Region;
    } s;
    /* Bit-fields of 64-bit type are an extension of C (not of C++). */
    VELMORA_EXTENSION struct {
        ULONGLONG Depth : 16;
        ULONGLONG Sequence : 48;
        ULONGLONG Reserved : 4;
        ULONGLONG NextEntry : 60;
    } HeaderX64;
} SLIST_HEADER, *PSLIST_HEADER;
VELMORA_LAYOUT(sizeof(SLIST_ENTRY) == 16 && VELMORA_ALIGNOF(SLIST_ENTRY) == 16);
VELMORA_LAYOUT(sizeof(SLIST_HEADER) == 16 && VELMORA_ALIGNOF(SLIST_HEADER) == 16 && offsetof(SLIST_HEADER, s.Region) == 8);

typedef struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
VELMORA_LAYOUT(sizeof(OBJECT_ATTRIBUTES) == 48 && offsetof(OBJECT_ATTRIBUTES, RootDirectory) == 8 &&
               offsetof(OBJECT_ATTRIBUTES, ObjectName) == 16 && offsetof(OBJECT_ATTRIBUTES, Attributes) == 24 &&
               offsetof(OBJECT_ATTRIBUTES, SecurityDescriptor) == 32 &&
               offsetof(OBJECT_ATTRIBUTES, SecurityQualityOfService) == 40);

/* A GUID in its published little-endian layout: Data1-Data3 as numbers, Data4 as bytes. */
typedef struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
VELMORA_LAYOUT(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
               offsetof(GUID, Data4) == 8);

typedef struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;
VELMORA_LAYOUT(sizeof(IO_STATUS_BLOCK) == 16 && offsetof(IO_STATUS_BLOCK, Information) == 8);

typedef struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
VELMORA_LAYOUT(sizeof(SECURITY_ATTRIBUTES) == 24 && offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor) == 8 &&
               offsetof(SECURITY_ATTRIBUTES, bInheritHandle) == 16);

/* What the relative-name conversions fill: a name relative to a containing
 * directory, and a reference to it. */
typedef struct RTL_RELATIVE_NAME_U {
    UNICODE_STRING RelativeName;
    HANDLE ContainingDirectory;
    PVOID CurDirRef;
} RTL_RELATIVE_NAME_U, *PRTL_RELATIVE_NAME_U;
VELMORA_LAYOUT(sizeof(RTL_RELATIVE_NAME_U) == 32 && offsetof(RTL_RELATIVE_NAME_U, ContainingDirectory) == 16 &&
               offsetof(RTL_RELATIVE_NAME_U, CurDirRef) == 24);

/* A growable buffer that starts in caller-provided static storage. */
typedef struct RTL_BUFFER {
    UCHAR* Buffer;
    UCHAR* StaticBuffer;
    SIZE_T Size;
    SIZE_T StaticSize;
    SIZE_T ReservedForAllocatedSize;
    PVOID ReservedForIMalloc;
} RTL_BUFFER, *PRTL_BUFFER;
VELMORA_LAYOUT(sizeof(RTL_BUFFER) == 48 && offsetof(RTL_BUFFER, StaticBuffer) == 8 &&
               offsetof(RTL_BUFFER, Size) == 16 && offsetof(RTL_BUFFER, StaticSize) == 24);

#endif /* VELMORA_RECORDS_H */
