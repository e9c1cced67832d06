// The native key calls' information records, in the platform's x64 layout: what
// NtQueryKey (full), NtEnumerateKey (node) and NtEnumerateValueKey (value full)
// write. Each fixed part is followed by its variable text and data.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

struct KEY_FULL_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;  // from the record's start
    ULONG ClassLength;  // bytes
    ULONG SubKeys;
    ULONG MaxNameLen;   // bytes
    ULONG MaxClassLen;  // bytes
    ULONG Values;
    ULONG MaxValueNameLen;  // bytes
    ULONG MaxValueDataLen;
    WCHAR Class[1];
};
static_assert(offsetof(KEY_FULL_INFORMATION, TitleIndex) == 8 && offsetof(KEY_FULL_INFORMATION, ClassOffset) == 12 &&
              offsetof(KEY_FULL_INFORMATION, ClassLength) == 16 && offsetof(KEY_FULL_INFORMATION, SubKeys) == 20 &&
              offsetof(KEY_FULL_INFORMATION, MaxNameLen) == 24 && offsetof(KEY_FULL_INFORMATION, MaxClassLen) == 28 &&
              offsetof(KEY_FULL_INFORMATION, Values) == 32 && offsetof(KEY_FULL_INFORMATION, MaxValueNameLen) == 36 &&
              offsetof(KEY_FULL_INFORMATION, MaxValueDataLen) == 40 && offsetof(KEY_FULL_INFORMATION, Class) == 44);
inline constexpr ULONG KEY_FULL_INFORMATION_FIXED = 44;

struct KEY_NODE_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;  // from the record's start; the class follows the name
    ULONG ClassLength;
    ULONG NameLength;  // bytes
    WCHAR Name[1];
};
static_assert(offsetof(KEY_NODE_INFORMATION, ClassOffset) == 12 && offsetof(KEY_NODE_INFORMATION, ClassLength) == 16 &&
              offsetof(KEY_NODE_INFORMATION, NameLength) == 20 && offsetof(KEY_NODE_INFORMATION, Name) == 24);
inline constexpr ULONG KEY_NODE_INFORMATION_FIXED = 24;

struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;  // from the record's start
    ULONG DataLength;
    ULONG NameLength;  // bytes
    WCHAR Name[1];
};
static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Type) == 4 && offsetof(KEY_VALUE_FULL_INFORMATION, DataOffset) == 8 &&
              offsetof(KEY_VALUE_FULL_INFORMATION, DataLength) == 12 &&
              offsetof(KEY_VALUE_FULL_INFORMATION, NameLength) == 16 && offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);
inline constexpr ULONG KEY_VALUE_FULL_INFORMATION_FIXED = 20;
