// The stand-in's registry: one in-memory key store shared by the runtime's
// advapi32 registry functions and (later) the native key calls.
//
// Keys form a tree under four predefined roots; names compare without case.
// An open key is a key object in the one handle table (handle_table.h) with
// the access granted to it, so CloseHandle and NtClose close it too. Every
// entry point takes the store's lock, so callers on any thread see one
// consistent tree. Results are Win32 error codes (0 = success); the native
// face maps them to statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace velmora::platform::keys {

inline constexpr std::uint64_t ROOT_CLASSES = 0x80000000;
inline constexpr std::uint64_t ROOT_CURRENT_USER = 0x80000001;
inline constexpr std::uint64_t ROOT_LOCAL_MACHINE = 0x80000002;
inline constexpr std::uint64_t ROOT_USERS = 0x80000003;

inline constexpr ACCESS_MASK QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
inline constexpr ACCESS_MASK ALL_ACCESS = 0xF003F;

struct key_value {
    std::u16string name;  // empty: the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct key_node {
    std::u16string name;
    std::weak_ptr<key_node> parent;
    std::vector<std::shared_ptr<key_node>> subkeys;  // in creation order
    std::vector<key_value> values;                  // in creation order
    bool is_volatile = false;
    std::u16string class_name;
    std::uint64_t last_write = 0;  // 100-ns units since 1601
};

// Generic rights mapped to the key-specific ones; MAXIMUM_ALLOWED gives all.
ACCESS_MASK map_access(ACCESS_MASK requested);

// Opens (or, with create, creates) `path` below an open key. `path` may be
// empty (a new handle to the same key). On success *out is a new handle, and
// *created tells whether the last component was created.
DWORD open_key(HKEY base, std::u16string_view path, ACCESS_MASK access, bool create, bool is_volatile,
               HKEY* out, bool* created);
DWORD close_key(HKEY key);

// The key behind a handle and the access granted with it; null for a bad handle.
std::shared_ptr<key_node> resolve(HKEY key, ACCESS_MASK* granted);

// Values. `data` may be null to ask for the size; *size is in and out.
DWORD query_value(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size);
DWORD set_value(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size);

// Case-insensitive name comparison of the store (the platform's upper-casing of single units).
bool same_name(std::u16string_view a, std::u16string_view b);

// Drops every key and value below the roots and reloads the seeds (tests).
void reset();

}  // namespace velmora::platform::keys
