// Records shared with the platform, in the platform's published x64 layout. Those a
// caller passes to the exports are published in <velmora/records.h>; the native layer's
// own stay here.
#pragma once

#include <velmora/records.h>

#include <cstddef>

#include "base/types.h"

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
};
using PANSI_STRING = ANSI_STRING*;
using PCANSI_STRING = const ANSI_STRING*;
using STRING = ANSI_STRING;
static_assert(sizeof(ANSI_STRING) == 16 && offsetof(ANSI_STRING, Buffer) == 8);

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

inline constexpr ULONG OBJ_INHERIT = 0x2;
inline constexpr ULONG OBJ_PERMANENT = 0x10;
inline constexpr ULONG OBJ_EXCLUSIVE = 0x20;
inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
inline constexpr ULONG OBJ_OPENIF = 0x80;

