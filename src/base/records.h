// Records shared with the platform and the caller, in the platform's published x64 layout.
#pragma once

#include <cstddef>

#include "base/types.h"

// Counted strings: lengths are in bytes, the terminator is not counted.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;
static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
};
using PANSI_STRING = ANSI_STRING*;
using PCANSI_STRING = const ANSI_STRING*;
using STRING = ANSI_STRING;
static_assert(sizeof(ANSI_STRING) == 16 && offsetof(ANSI_STRING, Buffer) == 8);

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
static_assert(sizeof(ULARGE_INTEGER) == 8);

// 100-nanosecond intervals since 1601-01-01 UTC, low word first. Only 4-byte
// aligned, so it is never read as one 64-bit value through a pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8 && alignof(FILETIME) == 4 && offsetof(FILETIME, dwHighDateTime) == 4);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16 && offsetof(SYSTEMTIME, wDay) == 6 &&
              offsetof(SYSTEMTIME, wMilliseconds) == 14);

// The native layer's split time: note the weekday comes last.
struct TIME_FIELDS {
    SHORT Year;
    SHORT Month;
    SHORT Day;
    SHORT Hour;
    SHORT Minute;
    SHORT Second;
    SHORT Milliseconds;
    SHORT Weekday;
};
using PTIME_FIELDS = TIME_FIELDS*;
static_assert(sizeof(TIME_FIELDS) == 16 && offsetof(TIME_FIELDS, Day) == 4 &&
              offsetof(TIME_FIELDS, Weekday) == 14);

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
static_assert(sizeof(LIST_ENTRY) == 16);

struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
static_assert(sizeof(CLIENT_ID) == 16);

// Critical section. A statically initialised one has DebugInfo null,
// LockCount -1 and everything else 0.
struct RTL_CRITICAL_SECTION_DEBUG;
struct RTL_CRITICAL_SECTION {
    RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
};
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using PRTL_CRITICAL_SECTION = RTL_CRITICAL_SECTION*;
using LPCRITICAL_SECTION = RTL_CRITICAL_SECTION*;
static_assert(sizeof(RTL_CRITICAL_SECTION) == 40 && offsetof(RTL_CRITICAL_SECTION, LockCount) == 8 &&
              offsetof(RTL_CRITICAL_SECTION, RecursionCount) == 12 &&
              offsetof(RTL_CRITICAL_SECTION, OwningThread) == 16 &&
              offsetof(RTL_CRITICAL_SECTION, LockSemaphore) == 24 &&
              offsetof(RTL_CRITICAL_SECTION, SpinCount) == 32);

// Pointer-sized lock words; zero is the initial state of each.
struct RTL_SRWLOCK {
    PVOID Ptr;
};
using SRWLOCK = RTL_SRWLOCK;
using PSRWLOCK = RTL_SRWLOCK*;
struct RTL_CONDITION_VARIABLE {
    PVOID Ptr;
};
using CONDITION_VARIABLE = RTL_CONDITION_VARIABLE;
using PCONDITION_VARIABLE = RTL_CONDITION_VARIABLE*;
union RTL_RUN_ONCE {
    PVOID Ptr;
};
using INIT_ONCE = RTL_RUN_ONCE;
using PRTL_RUN_ONCE = RTL_RUN_ONCE*;
using PINIT_ONCE = RTL_RUN_ONCE*;
static_assert(sizeof(RTL_SRWLOCK) == 8 && sizeof(RTL_CONDITION_VARIABLE) == 8 && sizeof(RTL_RUN_ONCE) == 8);

inline constexpr ULONG RTL_RUN_ONCE_CHECK_ONLY = 0x1;
inline constexpr ULONG RTL_RUN_ONCE_ASYNC = 0x2;
inline constexpr ULONG RTL_RUN_ONCE_INIT_FAILED = 0x4;
inline constexpr ULONG CONDITION_VARIABLE_LOCKMODE_SHARED = 0x1;
using PRTL_RUN_ONCE_INIT_FN = ULONG(NTAPI*)(PRTL_RUN_ONCE, PVOID parameter, PVOID* context);

// Interlocked singly linked list. Entries are 16-byte aligned. The x64 header
// packs Depth (bits 0-15) and Sequence (16-63) into the first word and the
// first entry's address shifted right by 4 into bits 4-63 of the second.
struct alignas(16) SLIST_ENTRY {
    SLIST_ENTRY* Next;
};
using PSLIST_ENTRY = SLIST_ENTRY*;
union alignas(16) SLIST_HEADER {
    struct {
        ULONGLONG Alignment;
        ULONGLONG Region;
    } s;
    struct {
        ULONGLONG Depth : 16;
        ULONGLONG Sequence : 48;
        ULONGLONG Reserved : 4;
        ULONGLONG NextEntry : 60;
    } HeaderX64;
};
using PSLIST_HEADER = SLIST_HEADER*;
static_assert(sizeof(SLIST_ENTRY) == 16 && alignof(SLIST_ENTRY) == 16);
static_assert(sizeof(SLIST_HEADER) == 16 && alignof(SLIST_HEADER) == 16 && offsetof(SLIST_HEADER, s.Region) == 8);

// One step of a native heap walk: a region of the heap (Flags 2) or a block
// (Flags 1 busy), as RtlWalkHeap fills it.
struct RTL_HEAP_WALK_ENTRY {
    PVOID DataAddress;
    SIZE_T DataSize;
    UCHAR OverheadBytes;
    UCHAR SegmentIndex;
    USHORT Flags;
    union {
        struct {
            SIZE_T Settable;
            USHORT TagIndex;
            USHORT AllocatorBackTraceIndex;
            ULONG Reserved[2];
        } Block;
        struct {
            ULONG CommittedSize;
            ULONG UnCommittedSize;
            PVOID FirstEntry;
            PVOID LastEntry;
        } Segment;
    };
};
using PRTL_HEAP_WALK_ENTRY = RTL_HEAP_WALK_ENTRY*;
static_assert(sizeof(RTL_HEAP_WALK_ENTRY) == 48 && offsetof(RTL_HEAP_WALK_ENTRY, DataSize) == 8 &&
              offsetof(RTL_HEAP_WALK_ENTRY, OverheadBytes) == 16 && offsetof(RTL_HEAP_WALK_ENTRY, SegmentIndex) == 17 &&
              offsetof(RTL_HEAP_WALK_ENTRY, Flags) == 18 && offsetof(RTL_HEAP_WALK_ENTRY, Block) == 24 &&
              offsetof(RTL_HEAP_WALK_ENTRY, Segment.FirstEntry) == 32 &&
              offsetof(RTL_HEAP_WALK_ENTRY, Segment.LastEntry) == 40);

inline constexpr USHORT RTL_HEAP_BUSY = 0x1;
inline constexpr USHORT RTL_HEAP_SEGMENT = 0x2;
inline constexpr USHORT RTL_HEAP_UNCOMMITTED_RANGE = 0x1000;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48 && offsetof(OBJECT_ATTRIBUTES, RootDirectory) == 8 &&
              offsetof(OBJECT_ATTRIBUTES, ObjectName) == 16 && offsetof(OBJECT_ATTRIBUTES, Attributes) == 24 &&
              offsetof(OBJECT_ATTRIBUTES, SecurityDescriptor) == 32 &&
              offsetof(OBJECT_ATTRIBUTES, SecurityQualityOfService) == 40);

inline constexpr ULONG OBJ_INHERIT = 0x2;
inline constexpr ULONG OBJ_PERMANENT = 0x10;
inline constexpr ULONG OBJ_EXCLUSIVE = 0x20;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_OPENIF = 0x80;

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;
static_assert(sizeof(IO_STATUS_BLOCK) == 16 && offsetof(IO_STATUS_BLOCK, Information) == 8);

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24 && offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor) == 8 &&
              offsetof(SECURITY_ATTRIBUTES, bInheritHandle) == 16);

// What the relative-name conversions fill: a name relative to a containing
// directory, and a reference to it.
struct RTL_RELATIVE_NAME_U {
    UNICODE_STRING RelativeName;
    HANDLE ContainingDirectory;
    PVOID CurDirRef;
};
using PRTL_RELATIVE_NAME_U = RTL_RELATIVE_NAME_U*;
static_assert(sizeof(RTL_RELATIVE_NAME_U) == 32 && offsetof(RTL_RELATIVE_NAME_U, ContainingDirectory) == 16 &&
              offsetof(RTL_RELATIVE_NAME_U, CurDirRef) == 24);

// A growable buffer that starts in caller-provided static storage.
struct RTL_BUFFER {
    UCHAR* Buffer;
    UCHAR* StaticBuffer;
    SIZE_T Size;
    SIZE_T StaticSize;
    SIZE_T ReservedForAllocatedSize;
    PVOID ReservedForIMalloc;
};
using PRTL_BUFFER = RTL_BUFFER*;
static_assert(sizeof(RTL_BUFFER) == 48 && offsetof(RTL_BUFFER, StaticBuffer) == 8 &&
              offsetof(RTL_BUFFER, Size) == 16 && offsetof(RTL_BUFFER, StaticSize) == 24);

// A GUID in its published little-endian layout: Data1-Data3 as numbers, Data4 as bytes.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
              offsetof(GUID, Data4) == 8);
