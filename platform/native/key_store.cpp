// The in-memory key store behind the registry functions, and its seeds.
#include "platform/native/key_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>

#include <unicode/uchar.h>

#include "base/errors.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/objects.h"
#include "platform/platform_internal.h"

namespace velmora::platform::keys {

namespace {

// An open key is an object of the one handle table, so CloseHandle and
// NtClose close it like any handle; the object keeps its node alive.
struct key_object {
    object_header header;
    std::shared_ptr<key_node> key;
};

void destroy_key(object_header* object) {
    auto* k = reinterpret_cast<key_object*>(object);
    k->~key_object();
    std::free(k);
}

constexpr kind_operations key_ops{u"Key", {0x20019, 0x20006, 0x20019, ALL_ACCESS}, nullptr, destroy_key};

struct key_tree {
    std::mutex lock;
    std::shared_ptr<key_node> roots[4];
};

// Created on first use, so it exists whenever a set-up step or a caller needs it.
key_tree& store() {
    static key_tree* s = [] {
        register_kind(object_kind::key, key_ops);
        auto* fresh = new key_tree;
        for (auto& r : fresh->roots) r = std::make_shared<key_node>();
        return fresh;
    }();
    return *s;
}

std::uint64_t now_filetime() {
    using namespace std::chrono;
    auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return static_cast<std::uint64_t>(since_1970) + 116444736000000000ull;
}

std::uint64_t handle_value(HKEY key) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)); }

bool is_root(std::uint64_t v) { return v >= ROOT_CLASSES && v <= ROOT_USERS; }

// The key behind a handle; the caller holds the store's lock (the handle
// table's lock is only ever taken inside it).
std::shared_ptr<key_node> lookup(key_tree& s, HKEY key, ACCESS_MASK* granted) {
    std::uint64_t v = handle_value(key);
    if (is_root(v)) {
        if (granted) *granted = ALL_ACCESS;
        return s.roots[v - ROOT_CLASSES];
    }
    object_header* object = nullptr;
    ACCESS_MASK access = 0;
    if (reference_handle(key, object_kind::key, 0, &object, &access) != STATUS_SUCCESS) return nullptr;
    std::shared_ptr<key_node> node = reinterpret_cast<key_object*>(object)->key;
    release_object(object);
    if (granted) *granted = access;
    return node;
}

std::shared_ptr<key_node> find_subkey(const key_node& key, std::u16string_view name) {
    for (const auto& k : key.subkeys)
        if (same_name(k->name, name)) return k;
    return nullptr;
}

key_value* find_value(key_node& key, std::u16string_view name) {
    for (auto& v : key.values)
        if (same_name(v.name, name)) return &v;
    return nullptr;
}

DWORD set_locked(key_node& key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    key_value* v = find_value(key, name);
    if (!v) {
        key.values.push_back({std::u16string(name), type, {}});
        v = &key.values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    key.last_write = now_filetime();
    return ERROR_SUCCESS;
}

void load_seeds(key_tree& s);

}  // namespace

bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && u_toupper(a[i]) != u_toupper(b[i])) return false;
    return true;
}

ACCESS_MASK map_access(ACCESS_MASK requested) {
    ACCESS_MASK granted = requested & 0x00FF003F;
    if (requested & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= ALL_ACCESS;
    if (requested & GENERIC_READ) granted |= 0x20019;
    if (requested & GENERIC_WRITE) granted |= 0x20006;
    return granted;
}

DWORD open_key(HKEY base, std::u16string_view path, ACCESS_MASK access, bool create, bool is_volatile,
               HKEY* out, bool* created) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    ACCESS_MASK base_access = 0;
    std::shared_ptr<key_node> key = lookup(s, base, &base_access);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!path.empty() && path.front() == u'\\') return ERROR_BAD_PATHNAME;
    bool made = false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part.size() > 255) return ERROR_INVALID_PARAMETER;
        std::shared_ptr<key_node> next = find_subkey(*key, part);
        if (!next) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            // A new key needs the right to create below the key it is made in.
            if (key == lookup(s, base, nullptr) && !(base_access & CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            if (!key->is_volatile && is_volatile) {
                // allowed: a volatile key below a stable one
            } else if (key->is_volatile && !is_volatile) {
                return ERROR_CHILD_MUST_BE_VOLATILE;
            }
            next = std::make_shared<key_node>();
            next->name = std::u16string(part);
            next->parent = key;
            next->is_volatile = is_volatile;
            next->last_write = now_filetime();
            key->subkeys.push_back(next);
            key->last_write = next->last_write;
            made = true;
        } else {
            made = false;
        }
        key = next;
    }
    void* memory = std::malloc(sizeof(key_object));
    if (!memory) return ERROR_NOT_ENOUGH_MEMORY;
    auto* object = new (memory) key_object{};
    init_object(&object->header, object_kind::key, 0);
    object->key = key;
    HANDLE handle = nullptr;
    NTSTATUS status = insert_handle(&object->header, map_access(access), 0, handle_range::native, &handle);
    release_object(&object->header);  // the handle holds its own reference
    if (status != STATUS_SUCCESS) return ERROR_NO_SYSTEM_RESOURCES;
    *out = static_cast<HKEY>(handle);
    if (created) *created = made;
    return ERROR_SUCCESS;
}

DWORD close_key(HKEY key) {
    if (is_root(handle_value(key))) return ERROR_SUCCESS;
    // Only key handles: another kind's handle is not the registry's to close.
    object_header* object = nullptr;
    if (reference_handle(key, object_kind::key, 0, &object) != STATUS_SUCCESS) return ERROR_INVALID_HANDLE;
    release_object(object);
    return close_handle(key) == STATUS_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::shared_ptr<key_node> resolve(HKEY key, ACCESS_MASK* granted) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    return lookup(s, key, granted);
}

DWORD query_value(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    ACCESS_MASK granted = 0;
    std::shared_ptr<key_node> k = lookup(s, key, &granted);
    if (!k) return ERROR_INVALID_HANDLE;
    if (!(granted & QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const key_value* v = find_value(*k, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    auto needed = static_cast<DWORD>(v->data.size());
    if (!size) return ERROR_SUCCESS;
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::copy(v->data.begin(), v->data.end(), data);
    *size = needed;
    return ERROR_SUCCESS;
}

DWORD set_value(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    ACCESS_MASK granted = 0;
    std::shared_ptr<key_node> k = lookup(s, key, &granted);
    if (!k) return ERROR_INVALID_HANDLE;
    if (!(granted & SET_VALUE)) return ERROR_ACCESS_DENIED;
    return set_locked(*k, name, type, data, size);
}

namespace {

struct sorting_seed {
    const char16_t* name;
    const char16_t* guid;
};

constexpr sorting_seed SORTING_IDS[] = {
#include "nls/data/sorting_ids.inc"
};

// The caller holds the lock.
std::shared_ptr<key_node> make_path(key_node& root, std::u16string_view path) {
    std::shared_ptr<key_node> key;
    key_node* cur = &root;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        start = end + 1;
        std::shared_ptr<key_node> next = find_subkey(*cur, part);
        if (!next) {
            next = std::make_shared<key_node>();
            next->name = std::u16string(part);
            next->last_write = now_filetime();
            cur->subkeys.push_back(next);
        }
        key = next;
        cur = key.get();
    }
    return key;
}

void load_seeds(key_tree& s) {
    auto ids = make_path(*s.roots[ROOT_LOCAL_MACHINE - ROOT_CLASSES],
                         u"System\\CurrentControlSet\\Control\\Nls\\Sorting\\Ids");
    for (const sorting_seed& seed : SORTING_IDS) {
        std::u16string_view guid(seed.guid);
        // REG_SZ data carries its terminator.
        std::vector<BYTE> bytes((guid.size() + 1) * 2, 0);
        std::copy(reinterpret_cast<const BYTE*>(guid.data()),
                  reinterpret_cast<const BYTE*>(guid.data() + guid.size()), bytes.begin());
        set_locked(*ids, seed.name, 1 /* REG_SZ */, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    make_path(*s.roots[ROOT_CURRENT_USER - ROOT_CLASSES], u"Control Panel\\International");
}

VELMORA_SETUP(SETUP_KEY_STORE) void set_up_key_store() {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    load_seeds(s);
}

}  // namespace

void reset() {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    for (auto& r : s.roots) r = std::make_shared<key_node>();
    load_seeds(s);
}

}  // namespace velmora::platform::keys
