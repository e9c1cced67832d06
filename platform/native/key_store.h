// The stand-in's registry: one key store shared by the runtime's advapi32
// registry functions, the native key calls and the host's change notification.
//
// Keys form one tree with two roots, "Machine" and "User" (\Registry\Machine
// and \Registry\User); the predefined handles name keys of it (predefined_path).
// Names compare without case and keep the case they were made with. Subkeys
// are kept sorted by their folded name, so they enumerate in that order;
// values keep their creation order.
//
// An open key is a key object in the one handle table (handle_table.h) with
// the access granted to it, so CloseHandle and NtClose close it too. Every
// entry point takes the store's lock. Reads are served from the tree in memory;
// every change of a non-volatile key is first committed to the journal
// (key_journal.h), then applied. Results are Win32 error codes (0 = success);
// the native face maps them to statuses.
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
inline constexpr std::uint64_t ROOT_CURRENT_CONFIG = 0x80000005;

inline constexpr ACCESS_MASK QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK NOTIFY = 0x0010;
inline constexpr ACCESS_MASK DELETE_KEY = 0x00010000;
inline constexpr ACCESS_MASK VIEW_BITS = 0x0300;  // 64- and 32-bit view: accepted, one view here
inline constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
inline constexpr ACCESS_MASK ALL_ACCESS = 0xF003F;

// The published name limits, in UTF-16 units.
inline constexpr std::size_t MAX_KEY_NAME = 255;
inline constexpr std::size_t MAX_VALUE_NAME = 16383;

// Change filters of notification (which changes a watch reports).
inline constexpr DWORD CHANGE_NAME = 0x1;        // a subkey added or deleted
inline constexpr DWORD CHANGE_ATTRIBUTES = 0x2;
inline constexpr DWORD CHANGE_LAST_SET = 0x4;    // a value set or deleted
inline constexpr DWORD CHANGE_SECURITY = 0x8;

struct key_value {
    std::u16string name;  // empty: the key's default value
    std::u16string folded;
    DWORD type = 0;
    std::vector<BYTE> data;  // exactly the bytes set
};

struct key_node {
    std::u16string name;
    std::u16string folded;  // name upper-cased unit by unit: the sort and lookup key
    std::weak_ptr<key_node> parent;
    std::vector<std::shared_ptr<key_node>> subkeys;  // sorted by folded name
    std::vector<key_value> values;                  // in creation order
    bool is_volatile = false;
    bool deleted = false;
    std::u16string class_name;
    std::uint64_t last_write = 0;  // 100-ns units since 1601
};

// What NtQueryKey's full information reports; lengths in bytes.
struct key_info {
    std::u16string class_name;
    std::uint64_t last_write;
    DWORD subkeys;
    DWORD max_subkey_name;
    DWORD max_class;
    DWORD values;
    DWORD max_value_name;
    DWORD max_value_data;
};

// Generic rights mapped to the key-specific ones, view bits stripped;
// MAXIMUM_ALLOWED gives all.
ACCESS_MASK map_access(ACCESS_MASK requested);

// Whether a handle value names a predefined key (either spelling:
// 0x80000001 or its sign extension 0xFFFFFFFF80000001).
bool is_predefined(HKEY key);

// Opens (or, with create, creates) `path` below an open key. `path` may be
// empty (a new handle to the same key). On success *out is a new handle, and
// *created tells whether the last component was created; a created key gets
// `class_name`.
DWORD open_key(HKEY base, std::u16string_view path, ACCESS_MASK access, bool create, bool is_volatile,
               std::u16string_view class_name, HKEY* out, bool* created);
DWORD close_key(HKEY key);

// The key behind a handle and the access granted with it; null for a bad handle.
std::shared_ptr<key_node> resolve(HKEY key, ACCESS_MASK* granted);

// Values. `data` may be null to ask for the size; *size is in and out.
DWORD query_value(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size);
DWORD set_value(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size);
DWORD delete_value(HKEY key, std::u16string_view name);

// Deletes the key behind the handle; handles to it then answer
// ERROR_KEY_DELETED. A key with subkeys or a predefined key: ERROR_KEY_HAS_CHILDREN
// (the native face's STATUS_CANNOT_DELETE).
DWORD delete_key(HKEY key);

DWORD query_info(HKEY key, key_info* info);

// The subkey or value at `index` in enumeration order; ERROR_NO_MORE_ITEMS past the end.
DWORD enum_key(HKEY key, DWORD index, std::u16string* name, std::u16string* class_name, std::uint64_t* last_write);
DWORD enum_value(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data);

// Case-insensitive name comparison of the store (the platform's upper-casing of single units).
bool same_name(std::u16string_view a, std::u16string_view b);
std::u16string fold(std::u16string_view name);

// The text of the calling thread's token user (its impersonation token's, else the process
// token's), the name of HKEY_CURRENT_USER below HKEY_USERS; empty when no token can be had.
std::u16string user_sid_text();

// Watches the key for changes (key_watch.h): host service 0xA4.
DWORD watch_key(HKEY key, bool subtree, DWORD filter, HANDLE event);

// Uses the journal at `path` (UTF-8, created when missing; null or empty: a fresh
// store of this process only). Open handles of the previous store answer
// ERROR_KEY_DELETED. False with a message in `error` when the file cannot be used.
bool use_store(const char* path, std::string* error);

// Drops every key and value of the process's fresh store and reloads the seeds (tests).
void reset();

}  // namespace velmora::platform::keys
