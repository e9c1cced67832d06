// The key store behind the registry functions: the tree in memory, its
// predefined keys and seeds, and every change committed through the journal.
#include "platform/native/key_store.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <unicode/uchar.h>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/native/computer_identity.h"
#include "platform/native/handle_table.h"
#include "platform/control.h"
#include "platform/native/key_journal.h"
#include "platform/native/key_watch.h"
#include "platform/native/objects.h"
#include "platform/native/token.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform::keys {

namespace {

// An open key is an object of the one handle table, so CloseHandle and
// NtClose close it like any handle; the object keeps its node alive.
struct key_object {
    // Must stay the first member: destroy_key and lookup cast between object_header* and
    // key_object*, which holds only while both have the same address.
    object_header header;
    std::shared_ptr<key_node> key;
};

void close_key_object(object_header* object, HANDLE handle, bool last);

// Undoes insert_key_handle, which builds the object by placement new in malloc memory, so the
// destructor runs by hand before free. It drops the object's hold on its node. It must not take
// the store's lock, because lookup and insert_key_handle release objects while holding it.
void destroy_key(object_header* object) {
    auto* k = reinterpret_cast<key_object*>(object);
    k->~key_object();
    std::free(k);
}

// The masks repeat the ones map_access grants for generic read, write, execute and all, so a
// change to either place belongs in both.
constexpr kind_operations key_ops{u"Key", {0x20019, 0x20006, 0x20019, ALL_ACCESS}, close_key_object, destroy_key};

// The lock guards the tree, the journal state and the flag together; functions ending in _locked
// expect the caller to hold it. It is not recursive.
struct key_tree {
    std::mutex lock;
    std::shared_ptr<key_node> top;  // holds "Machine" and "User"
    journal log;
    bool persistent = false;  // false only while no file could be opened at all
};

// Counts 100-ns units since 1970 and adds the distance from 1601 to 1970 in the same units. One
// second after the start of 1970 gives 116444736000000000 + 10000000 = 116444736010000000.
std::uint64_t now_filetime() {
    using namespace std::chrono;
    auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return static_cast<std::uint64_t>(since_1970) + 116444736000000000ull;
}

// The node knows its parent but is not yet in the parent's list; the caller inserts it. The link
// upward is weak, so parent and child do not keep each other alive.
std::shared_ptr<key_node> new_node(std::u16string_view name, const std::shared_ptr<key_node>& parent) {
    auto node = std::make_shared<key_node>();
    node->name = std::u16string(name);
    node->folded = fold(name);
    node->parent = parent;
    return node;
}

std::shared_ptr<key_node> new_top() {
    auto top = new_node(u"", nullptr);
    // Appended without a search, so the names must stand in folded order here: "MACHINE" sorts
    // before "USER", as the binary search in find_subkey requires.
    for (const char16_t* name : {u"Machine", u"User"}) {
        auto root = new_node(name, top);
        top->subkeys.push_back(root);
    }
    return top;
}

// Compares folded text unit by unit. Lookup and insertion must share this order, or the binary
// search misses keys that are there.
auto folded_less = [](const std::shared_ptr<key_node>& k, std::u16string_view folded) { return k->folded < folded; };

std::shared_ptr<key_node> find_subkey(const key_node& key, std::u16string_view name) {
    std::u16string folded = fold(name);
    auto it = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), std::u16string_view(folded), folded_less);
    // lower_bound stops at the first name not less than the wanted one, which may be a different
    // key or the end, hence both tests.
    return it != key.subkeys.end() && (*it)->folded == folded ? *it : nullptr;
}

// Does not look for a duplicate; both callers have just found with find_subkey that the name is
// free.
void insert_subkey(key_node& key, const std::shared_ptr<key_node>& child) {
    auto it = std::lower_bound(key.subkeys.begin(), key.subkeys.end(), std::u16string_view(child->folded),
                               folded_less);
    key.subkeys.insert(it, child);
}

// A linear search, since values stay in creation order. The pointer leads into the vector and is
// good only until a value is added or erased.
key_value* find_value(key_node& key, std::u16string_view name) {
    std::u16string folded = fold(name);
    for (auto& v : key.values)
        if (v.folded == folded) return &v;
    return nullptr;
}

// Splits a backslash-separated path, skipping empty components.
template <typename Each>
bool each_component(std::u16string_view path, Each each) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        start = end + 1;
        if (!part.empty() && !each(part)) return false;
    }
    return true;
}

// The node at `path` below `from`, made (non-volatile) where missing when `make`.
std::shared_ptr<key_node> walk(std::shared_ptr<key_node> from, std::u16string_view path, bool make,
                               std::uint64_t time) {
    // An empty path calls nothing and returns the starting node. Without `make` the tree is left
    // untouched, and the time is not used, so callers pass 0.
    bool found = each_component(path, [&](std::u16string_view part) {
        std::shared_ptr<key_node> next = find_subkey(*from, part);
        if (!next) {
            if (!make) return false;
            next = new_node(part, from);
            next->last_write = time;
            insert_subkey(*from, next);
            from->last_write = time;
        }
        from = next;
        return true;
    });
    return found ? from : nullptr;
}

std::u16string path_of(const key_node& node) {
    std::u16string path = node.name;
    // Stops below the unnamed top. For Classes, the loop prepends Software, then Machine, and ends
    // at the top, which has no parent: "Machine\Software\Classes".
    for (auto p = node.parent.lock(); p && p->parent.lock(); p = p->parent.lock()) path = p->name + u"\\" + path;
    return path;
}

// Open handles keep their nodes alive after the tree lets go of them, so this flag is what makes
// lookup answer ERROR_KEY_DELETED. It covers the whole subtree, because handles may be open at any
// depth.
void mark_deleted(key_node& node) {
    node.deleted = true;
    for (auto& k : node.subkeys) mark_deleted(*k);
    watch_key_gone(&node);
}

// `node` must be the caller's own pointer, not a reference to the entry in the parent's list: the
// erase rewrites that list while `node` is still compared, and mark_deleted needs it afterwards.
void remove_node(const std::shared_ptr<key_node>& node, std::uint64_t time) {
    auto parent = node->parent.lock();
    if (parent) {
        auto& list = parent->subkeys;
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
        parent->last_write = time;
        watch_changed(parent.get(), CHANGE_NAME);
    }
    mark_deleted(*node);
}

void set_in_node(key_node& key, std::u16string_view name, DWORD type, std::vector<BYTE> data, std::uint64_t time) {
    // An existing value keeps the spelling it was created with and its place in the order; just
    // its type and data are replaced.
    key_value* v = find_value(key, name);
    if (!v) {
        key.values.push_back({std::u16string(name), fold(name), type, {}});
        v = &key.values.back();
    }
    v->type = type;
    v->data = std::move(data);
    key.last_write = time;
    watch_changed(&key, CHANGE_LAST_SET);
}

// Applies one change to the tree below `top`; the same for a local commit and a replay.
void apply_to(const std::shared_ptr<key_node>& top, const change& c, bool is_volatile) {
    // Watches are told from here rather than from the entry points, so changes replayed from
    // another process's commits reach them in the same way as local ones.
    switch (c.op) {
    case change_op::create_key: {
        std::size_t cut = c.path.rfind(u'\\');
        // Splits the path at its last backslash. "Machine\Software\X" is cut at index 16, giving
        // the parent "Machine\Software" and the new name "X". A path with no backslash goes
        // directly below the top.
        auto parent = cut == std::u16string::npos ? top : walk(top, std::u16string_view(c.path).substr(0, cut), true, c.time);
        std::u16string_view last = std::u16string_view(c.path).substr(cut == std::u16string::npos ? 0 : cut + 1);
        // A create record for a key that is there changes nothing, not even its class or time.
        // Seeding depends on this, as it may list a shared ancestor twice.
        if (find_subkey(*parent, last)) return;
        auto node = new_node(last, parent);
        node->class_name = c.name;
        node->is_volatile = is_volatile;
        node->last_write = c.time;
        insert_subkey(*parent, node);
        parent->last_write = c.time;
        watch_changed(parent.get(), CHANGE_NAME);
        return;
    }
    case change_op::set_value:
        // With `make` set, walk creates what it does not find, so there is no null result to
        // handle before the dereference.
        set_in_node(*walk(top, c.path, true, c.time), c.name, c.type, c.data, c.time);
        return;
    case change_op::delete_value: {
        auto node = walk(top, c.path, false, c.time);
        // A key that is already gone leaves nothing to do. Unlike set_value, deleting must not
        // create the path.
        if (!node) return;
        std::u16string folded = fold(c.name);
        auto& values = node->values;
        values.erase(std::remove_if(values.begin(), values.end(), [&](const key_value& v) { return v.folded == folded; }),
                     values.end());
        node->last_write = c.time;
        watch_changed(node.get(), CHANGE_LAST_SET);
        return;
    }
    case change_op::delete_key:
        if (auto node = walk(top, c.path, false, c.time)) remove_node(node, c.time);
        return;
    }
}

// The context is the address of a top pointer, not of a node, so the same callback fills a tree
// still being built in open_locked and the live one in s.top.
void apply_replayed(const change& c, void* context) {
    apply_to(*static_cast<std::shared_ptr<key_node>*>(context), c, false);
}

// The records that rebuild every non-volatile key and value.
void snapshot(const key_node& node, std::vector<std::uint8_t>* out) {
    for (const auto& k : node.subkeys) {
        // Skips the whole subtree. Nothing below it needs saving, because open_key refuses to put
        // a non-volatile key under a volatile one.
        if (k->is_volatile) continue;
        change c;
        c.path = path_of(*k);
        c.time = k->last_write;
        if (k->parent.lock()->parent.lock()) {  // the two roots are always there
            c.op = change_op::create_key;
            c.name = k->class_name;
            encode_change(c, out);
        }
        for (const auto& v : k->values) {
            // Values have no time of their own, so the record carries the key's last write.
            change s{change_op::set_value, v.type, k->last_write, c.path, v.name, v.data};
            encode_change(s, out);
        }
        snapshot(*k, out);
    }
}

key_tree& store();

// Brings the tree up to date with other processes' commits; the caller holds the lock.
void sync_locked(key_tree& s);

// Replaces the tree itself, not just its contents: nodes looked up before the call are marked
// deleted, so callers must look their key up again or test the flag.
void reload_locked(key_tree& s);

// A commit of changes that the caller has checked: journaled unless the key is
// volatile, then applied. The caller holds the lock and has called begin_locked.
DWORD commit_all_locked(key_tree& s, const std::vector<change>& changes, bool is_volatile) {
    if (!is_volatile && s.persistent) {
        std::vector<std::uint8_t> records;
        for (const change& c : changes) encode_change(c, &records);
        // Appending comes before applying, so a failed write returns with the tree in memory
        // unchanged.
        if (!journal_append(&s.log, records)) return ERROR_REGISTRY_IO_FAILED;
    }
    for (const change& c : changes) apply_to(s.top, c, is_volatile);
    return ERROR_SUCCESS;
}

DWORD commit_locked(key_tree& s, const change& c, bool is_volatile) { return commit_all_locked(s, {c}, is_volatile); }

// Takes the journal for a commit (catching up first); released by end_locked.
struct commit_scope {
    key_tree& s;
    bool held = false;
    explicit commit_scope(key_tree& tree) : s(tree) {
        // A store without a file has no journal to take: `held` stays false and ready() still
        // answers true.
        if (!s.persistent) return;
        held = journal_begin(&s.log, apply_replayed, &s.top);
        if (!held) {
            // When the journal cannot be taken, the file is opened afresh and the attempt made
            // once more. The reload seeds the new tree under a commit_scope of its own, which
            // works because this one holds nothing yet. If the reload fails too, the store stops
            // being persistent and ready() is true again.
            reload_locked(s);
            held = s.persistent && journal_begin(&s.log, apply_replayed, &s.top);
        }
    }
    ~commit_scope() {
        if (held) journal_end(&s.log);
    }
    bool ready() const { return held || !s.persistent; }
};

std::uint64_t handle_value_of(HKEY key) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)); }

// The predefined keys: their paths from the top of the tree.
std::u16string predefined_path(std::uint64_t v) {
    // Looks at the low 32 bits, so both spellings of a handle match. An empty result means that
    // there is no such key, or no user to name it by; lookup turns that into ERROR_INVALID_HANDLE.
    switch (v & 0xFFFFFFFFu) {
    case ROOT_CLASSES: return u"Machine\\Software\\Classes";
    case ROOT_CURRENT_USER: {
        const std::u16string sid = user_sid_text();
        return sid.empty() ? sid : u"User\\" + sid;
    }
    case ROOT_LOCAL_MACHINE: return u"Machine";
    case ROOT_USERS: return u"User";
    case ROOT_CURRENT_CONFIG: return u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current";
    default: return u"";
    }
}

// The key behind a handle; the caller holds the store's lock (the handle
// table's lock is only ever taken inside it).
DWORD lookup(key_tree& s, HKEY key, ACCESS_MASK desired, std::shared_ptr<key_node>* node,
             ACCESS_MASK* granted = nullptr) {
    std::uint64_t v = handle_value_of(key);
    if (is_predefined(key)) {
        std::u16string path = predefined_path(v);
        if (path.empty()) return ERROR_INVALID_HANDLE;
        // Seeded at open and never deletable; a concurrent store switch may still be seeding.
        *node = walk(s.top, path, true, now_filetime());
        if (granted) *granted = ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    object_header* object = nullptr;
    ACCESS_MASK access = 0;
    // Asks the handle table for no rights and compares them below instead, so a deleted key is
    // reported as deleted even when the handle also lacks the right.
    NTSTATUS status = reference_handle(key, object_kind::key, 0, &object, &access);
    if (status != STATUS_SUCCESS) return ERROR_INVALID_HANDLE;
    *node = reinterpret_cast<key_object*>(object)->key;
    // The copied shared pointer now keeps the node alive, so the object can go even if another
    // thread closes the handle meanwhile.
    release_object(object);
    if (granted) *granted = access;
    if ((*node)->deleted) return ERROR_KEY_DELETED;
    if ((access & desired) != desired) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Compares nodes rather than handles: opening Software\Classes below HKEY_LOCAL_MACHINE gives an
// ordinary handle to the very node that ROOT_CLASSES names.
bool is_predefined_target(key_tree& s, const key_node& node) {
    for (std::uint64_t v : {ROOT_CLASSES, ROOT_CURRENT_USER, ROOT_LOCAL_MACHINE, ROOT_USERS, ROOT_CURRENT_CONFIG}) {
        auto target = walk(s.top, predefined_path(v), false, 0);
        if (target.get() == &node) return true;
    }
    return false;
}

struct sorting_seed {
    const char16_t* name;
    const char16_t* guid;
};

constexpr sorting_seed SORTING_IDS[] = {
#include "nls/data/sorting_ids.inc"
};

// The host's names, in volatile keys of this process's tree only (as the platform
// keeps them for the running system): set at every load from Linux, never journaled.
void seed_host_names_locked(key_tree& s, std::uint64_t time) {
    const identity::host_names& host = identity::names();
    auto string_data = [](const std::u16string& text) {
        // For "AB" this makes (2 + 1) * 2 = 6 bytes, of which the copy fills four and the last two
        // stay zero.
        std::vector<BYTE> bytes((text.size() + 1) * 2, 0);  // REG_SZ data carries its terminator
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
        return bytes;
    };
    const std::u16string active = u"Machine\\System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
    const std::u16string tcpip = u"Machine\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
    std::vector<change> changes;
    for (const std::u16string* path : {&active, &tcpip}) {
        // The parents must exist by now, which is why seed_locked creates them first: the volatile
        // flag goes to the last component alone, and walk would make the others as non-volatile
        // keys.
        if (!walk(s.top, *path, false, 0)) changes.push_back({change_op::create_key, 0, time, *path, u"", {}});
    }
    // Set without looking for an old value, unlike the seeds, so that a changed host name takes
    // effect at the next load.
    changes.push_back({change_op::set_value, 1 /* REG_SZ */, time, active, u"ComputerName", string_data(host.computer_name)});
    changes.push_back({change_op::set_value, 1, time, tcpip, u"Hostname", string_data(host.hostname)});
    changes.push_back({change_op::set_value, 1, time, tcpip, u"Domain", string_data(host.domain)});
    // A volatile commit bypasses the journal and so has no failure to report.
    commit_all_locked(s, changes, true);
}

// Keys and values every store holds; written when missing, never overwriting,
// in one commit.
void seed_locked(key_tree& s) {
    // Held from the first look at the tree to the compaction, so that the check for what is
    // absent, the commit and the snapshot work on the same state of the journal.
    commit_scope scope(s);
    if (!scope.ready()) return;
    std::uint64_t time = now_filetime();
    std::vector<change> seeds;
    auto ensure_key = [&](const std::u16string& path) {
        std::u16string so_far;
        // Queues every absent ancestor, parents first: Machine, Machine\Software,
        // Machine\Software\Classes. It looks at the tree and not at the queue, so on a new store
        // Machine\Software is queued again for Policies; applying the second record does nothing.
        each_component(path, [&](std::u16string_view part) {
            so_far += so_far.empty() ? std::u16string(part) : u"\\" + std::u16string(part);
            if (!walk(s.top, so_far, false, 0)) seeds.push_back({change_op::create_key, 0, time, so_far, u"", {}});
            return true;
        });
    };
    const std::u16string ids = u"Machine\\System\\CurrentControlSet\\Control\\Nls\\Sorting\\Ids";
    for (const std::u16string& path :
         {std::u16string(u"Machine\\Software\\Classes"), std::u16string(u"Machine\\Software\\Policies"),
          std::u16string(u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"), ids,
          // parents of the volatile keys of the host's names
          std::u16string(u"Machine\\System\\CurrentControlSet\\Control\\ComputerName"),
          std::u16string(u"Machine\\System\\CurrentControlSet\\Services\\Tcpip")})
        ensure_key(path);
    // The current user's keys, under the token user that HKEY_CURRENT_USER maps to.
    if (const std::u16string user = predefined_path(ROOT_CURRENT_USER); !user.empty()) {
        for (const char16_t* below : {u"", u"\\Software\\Policies", u"\\Control Panel\\International"})
            ensure_key(user + below);
    }
    // Null on a new store, where the key is still just queued; each sorting identifier is then
    // written without a lookup.
    auto node = walk(s.top, ids, false, 0);
    for (const sorting_seed& seed : SORTING_IDS) {
        if (node && find_value(*node, seed.name)) continue;
        std::u16string_view guid(seed.guid);
        // REG_SZ data carries its terminator.
        std::vector<BYTE> bytes((guid.size() + 1) * 2, 0);
        std::copy(reinterpret_cast<const BYTE*>(guid.data()), reinterpret_cast<const BYTE*>(guid.data() + guid.size()),
                  bytes.begin());
        seeds.push_back({change_op::set_value, 1 /* REG_SZ */, time, ids, seed.name, std::move(bytes)});
    }
    if (!seeds.empty() && commit_all_locked(s, seeds, false) != ERROR_SUCCESS) return;
    std::vector<std::uint8_t> records;
    // Taken after the seeds are applied and with the journal still held, so the compacted file
    // starts from the complete tree.
    snapshot(*s.top, &records);
    journal_compact(&s.log, records);
    seed_host_names_locked(s, time);
}

// Replaces the tree by the journal at `path`; the old tree's handles see deleted keys.
bool open_locked(key_tree& s, const std::string& path, std::string* error) {
    auto fresh = new_top();
    journal log;
    if (!journal_open(&log, path, apply_replayed, &fresh, error)) return false;
    // Has to run while the old tree is still reachable; after the swap just the open handles would
    // know its nodes.
    if (s.top) mark_deleted(*s.top);
    journal_close(&s.log);
    s.log = log;
    s.top = fresh;
    // Set before seeding, because commit_scope and commit_all_locked go past the journal while it
    // is false.
    s.persistent = true;
    seed_locked(s);
    return true;
}

void reload_locked(key_tree& s) {
    std::string error;
    if (!open_locked(s, s.log.path, &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        // The old tree stays in use, with its handles working, but later changes live in memory
        // alone.
        s.persistent = false;
    }
}

void sync_locked(key_tree& s) {
    // Catching up applies the new records to the same tree, so open handles stay good. A reload is
    // the last resort, since it turns them into handles to deleted keys.
    if (s.persistent && journal_behind(&s.log) && !journal_catch_up(&s.log, apply_replayed, &s.top)) reload_locked(s);
}

// Created on first use, from VELMORA_REGISTRY or else a fresh store of this process.
key_tree& store() {
    // The initialiser runs once, even when threads race to the first call. Nothing called from it
    // may call store() in turn, as a static cannot be entered again while it is being initialised.
    // The tree is never freed, so the detached poller can use it for as long as the process runs.
    static key_tree* s = [] {
        // The kind is registered before the tree is handed out, so no key handle can be made ahead
        // of its operations.
        register_kind(object_kind::key, key_ops);
        auto* fresh = new key_tree;
        std::lock_guard guard(fresh->lock);
        const char* path = std::getenv("VELMORA_REGISTRY");
        std::string error;
        if (!open_locked(*fresh, path ? path : "", &error)) {
            std::fprintf(stderr, "velmora: %s; using a fresh store\n", error.c_str());
            if (!open_locked(*fresh, "", &error)) {
                std::fprintf(stderr, "velmora: %s; changes will not persist\n", error.c_str());
                // `persistent` is still false here, so the seeds go into memory alone.
                fresh->top = new_top();
                seed_locked(*fresh);
            }
        }
        return fresh;
    }();
    return *s;
}

// While watches are pending, other processes' commits are picked up every few
// milliseconds even when this process makes no registry call, so their watches fire.
void start_poller() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Tested before the lock is taken, so an idle poller does not get in the way of
                // registry calls.
                if (!watches_pending()) continue;
                key_tree& s = store();
                std::lock_guard guard(s.lock);
                sync_locked(s);
            }
        }).detach();
    });
}

// Takes the store's lock, so a key handle must not be closed by a thread that already holds it.
void close_key_object(object_header* object, HANDLE, bool) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    watch_handle_closed(object);
}

DWORD check_name(std::u16string_view name, std::size_t limit) {
    return name.size() > limit ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

DWORD insert_key_handle(const std::shared_ptr<key_node>& key, ACCESS_MASK access, HKEY* out) {
    void* memory = std::malloc(sizeof(key_object));
    if (!memory) return ERROR_NOT_ENOUGH_MEMORY;
    auto* object = new (memory) key_object{};
    init_object(&object->header, object_kind::key, 0);
    object->key = key;
    HANDLE handle = nullptr;
    // The object is complete before this call, since another thread may use the handle as soon as
    // it is in the table. If the insertion fails, the release that follows gives up the creator's
    // reference.
    NTSTATUS status = insert_handle(&object->header, map_access(access), 0, handle_range::native, &handle);
    release_object(&object->header);  // the handle holds its own reference
    if (status != STATUS_SUCCESS) return ERROR_NO_SYSTEM_RESOURCES;
    *out = static_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

// A read: the lock, other processes' commits, the key with `right`, then `read(key)`.
template <typename Read>
DWORD read_key(HKEY key, ACCESS_MASK right, Read read) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    sync_locked(s);
    std::shared_ptr<key_node> k;
    DWORD r = lookup(s, key, right, &k);
    return r != ERROR_SUCCESS ? r : read(*k);
}

// A change: the lock, the journal taken for a commit, the key with `right`,
// then `make(key, &change)`, which checks it and fills the change to commit.
template <typename Make>
DWORD change_key(HKEY key, ACCESS_MASK right, Make make) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    // Must come before the lookup: taking the journal may replay a deletion of this key or reload
    // the tree. Declared after the guard, it is destroyed first, so the journal is released while
    // the lock is still held.
    commit_scope scope(s);
    if (!scope.ready()) return ERROR_REGISTRY_IO_FAILED;
    std::shared_ptr<key_node> k;
    DWORD r = lookup(s, key, right, &k);
    if (r != ERROR_SUCCESS) return r;
    change c;
    c.time = now_filetime();
    c.path = path_of(*k);
    // The callback checks and fills the record but changes no node, so an error from it leaves
    // both journal and tree as they were.
    r = make(s, *k, &c);
    // Values of a volatile key, and its deletion, stay out of the journal, just as its creation
    // did.
    return r != ERROR_SUCCESS ? r : commit_locked(s, c, k->is_volatile);
}

}  // namespace

// Maps one unit to one unit, so the length stays the same. Stored folded names depend on this
// mapping, and same_name must agree with it.
std::u16string fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& u : folded) u = static_cast<char16_t>(u_toupper(u));
    return folded;
}

// Gives the same answer as comparing two fold() results, without building the strings.
bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && u_toupper(a[i]) != u_toupper(b[i])) return false;
    return true;
}

std::u16string user_sid_text() {
    // The caller's token user, written as the library's current-user key path writes it:
    // the authority from bytes 4 to 7, so that both always name the same key.
    alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
    if (!caller_token_user(sid)) return u"";
    // For a system account, bytes 4 to 7 are 0, 0, 0, 5, which gives authority 5 and a text that
    // begins "S-1-5".
    const ULONG authority = ULONG{sid[4]} << 24 | ULONG{sid[5]} << 16 | ULONG{sid[6]} << 8 | sid[7];
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    // Byte 1 holds the number of sub-authorities and they start at byte 8, four bytes apiece: the
    // second one is at 8 + 4 * 1 = 12.
    for (BYTE i = 0; i < sid[1]; ++i) {
        ULONG sub = 0;
        std::memcpy(&sub, sid + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return std::u16string(text.begin(), text.end());
}

bool is_predefined(HKEY key) {
    std::uint64_t v = handle_value_of(key);
    std::uint64_t high = v >> 32;
    // The upper half must be all zeros or all ones, so 0x180000001 is not predefined. The range
    // also takes in 0x80000004 and 0x80000006, which have no path; lookup rejects those.
    return (high == 0 || high == 0xFFFFFFFFu) && (v & 0xFFFFFFFFu) >= ROOT_CLASSES && (v & 0xFFFFFFFFu) <= 0x80000006u;
}

ACCESS_MASK map_access(ACCESS_MASK requested) {
    // Keeps the standard and key-specific bits and drops the rest, the view bits among them:
    // 0x20119 becomes 0x20019. Generic bits are dropped here too and replaced by the masks below.
    ACCESS_MASK granted = requested & 0x001F003F;
    if (requested & (GENERIC_ALL | MAXIMUM_ALLOWED)) granted |= ALL_ACCESS;
    if (requested & (GENERIC_READ | GENERIC_EXECUTE)) granted |= 0x20019;
    if (requested & GENERIC_WRITE) granted |= 0x20006;
    return granted;
}

// Looks for the path first without taking the journal, so opening an existing key costs no commit.
// Only on a miss is the journal taken and the path walked again, creating what is still absent.
DWORD open_key(HKEY base, std::u16string_view path, ACCESS_MASK access, bool create, bool is_volatile,
               std::u16string_view class_name, HKEY* out, bool* created) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    if (!path.empty() && path.front() == u'\\') return ERROR_BAD_PATHNAME;
    // Checks every component before anything is created, so a long name at the end cannot leave
    // its parents behind. 255 units pass, 256 do not.
    if (!each_component(path, [](std::u16string_view part) { return part.size() <= MAX_KEY_NAME; }))
        return ERROR_INVALID_PARAMETER;
    sync_locked(s);
    ACCESS_MASK base_access = 0;
    std::shared_ptr<key_node> key;
    // Asks for no right, because CREATE_SUB_KEY matters just when something has to be created; it
    // is tested below.
    DWORD r = lookup(s, base, 0, &key, &base_access);
    if (r != ERROR_SUCCESS) return r;
    std::shared_ptr<key_node> found = walk(key, path, false, 0);
    bool made = false;
    if (!found) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        if (!(base_access & CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        commit_scope scope(s);
        if (!scope.ready()) return ERROR_REGISTRY_IO_FAILED;
        // The commit caught up with other processes: look again.
        if (key->deleted) return ERROR_KEY_DELETED;
        std::uint64_t time = now_filetime();
        std::shared_ptr<key_node> at = key;
        r = ERROR_SUCCESS;
        // The end of the last real component, ignoring trailing backslashes. For "A\B\" it is 3,
        // so the part "B", which ends there, gets the class name and "A" does not.
        const std::size_t last_end = path.find_last_not_of(u'\\') + 1;
        each_component(path, [&](std::u16string_view part) {
            std::shared_ptr<key_node> next = find_subkey(*at, part);
            if (!next) {
                // The journal must not name a key below one that is gone after a restart; snapshot
                // relies on this when it skips volatile subtrees.
                if (at->is_volatile && !is_volatile) {
                    r = ERROR_CHILD_MUST_BE_VOLATILE;
                    return false;
                }
                change c{change_op::create_key, 0, time, path_of(*at) + u"\\" + std::u16string(part), {}, {}};
                if (part.data() + part.size() == path.data() + last_end) c.name = std::u16string(class_name);
                // One commit per component, since the next path is built from the node just made.
                // If a later one fails, the keys created before it remain.
                r = commit_locked(s, c, is_volatile);
                if (r != ERROR_SUCCESS) return false;
                next = find_subkey(*at, part);
                made = true;
            }
            at = next;
            return true;
        });
        if (r != ERROR_SUCCESS) return r;
        found = at;
    }
    r = insert_key_handle(found, access, out);
    if (r == ERROR_SUCCESS && created) *created = made;
    return r;
}

DWORD close_key(HKEY key) {
    // Predefined keys have no entry in the handle table, so there is nothing to close.
    if (is_predefined(key)) return ERROR_SUCCESS;
    // Only key handles: another kind's handle is not the registry's to close.
    object_header* object = nullptr;
    if (reference_handle(key, object_kind::key, 0, &object) != STATUS_SUCCESS) return ERROR_INVALID_HANDLE;
    release_object(object);
    return close_handle(key) == STATUS_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::shared_ptr<key_node> resolve(HKEY key, ACCESS_MASK* granted) {
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    sync_locked(s);
    std::shared_ptr<key_node> node;
    DWORD r = lookup(s, key, 0, &node, granted);
    // A deleted key still returns its node, with `deleted` set, so the caller can tell it from a
    // bad handle, which gives null.
    return r == ERROR_SUCCESS || r == ERROR_KEY_DELETED ? node : nullptr;
}

DWORD query_value(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size) {
    return read_key(key, QUERY_VALUE, [&](key_node& k) -> DWORD {
        const key_value* v = find_value(k, name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        if (type) *type = v->type;
        auto needed = static_cast<DWORD>(v->data.size());
        if (!size) return ERROR_SUCCESS;
        // Too small a buffer copies nothing: for 8 bytes of data and *size 4, *size becomes 8 and
        // the type is still reported. Without a buffer the same size comes back with success.
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data) std::copy(v->data.begin(), v->data.end(), data);
        *size = needed;
        return ERROR_SUCCESS;
    });
}

DWORD set_value(HKEY key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    if (check_name(name, MAX_VALUE_NAME) != ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
    // The new record is built in full before it replaces *c, so the time and path that change_key
    // filled in carry over.
    return change_key(key, SET_VALUE, [&](key_tree&, key_node&, change* c) {
        *c = {change_op::set_value, type, c->time, c->path, std::u16string(name), std::vector<BYTE>(data, data + size)};
        return ERROR_SUCCESS;
    });
}

DWORD delete_value(HKEY key, std::u16string_view name) {
    return change_key(key, SET_VALUE, [&](key_tree&, key_node& k, change* c) -> DWORD {
        // Runs after the journal has been caught up, so a value that another process has just
        // deleted is reported as not found and no record is written.
        if (!find_value(k, name)) return ERROR_FILE_NOT_FOUND;
        c->op = change_op::delete_value;
        c->name = std::u16string(name);
        return ERROR_SUCCESS;
    });
}

DWORD delete_key(HKEY key) {
    return change_key(key, DELETE_KEY, [&](key_tree& s, key_node& k, change* c) -> DWORD {
        // The handle test is quick but covers just predefined handles; is_predefined_target
        // catches ordinary handles to the same nodes. The last test stops the two roots, whose
        // parent is the unnamed top. The parent is there to dereference, because lookup has
        // already turned away deleted keys.
        if (is_predefined(key) || !k.subkeys.empty() || is_predefined_target(s, k) || !k.parent.lock()->parent.lock())
            return ERROR_KEY_HAS_CHILDREN;
        c->op = change_op::delete_key;
        return ERROR_SUCCESS;
    });
}

DWORD query_info(HKEY key, key_info* info) {
    return read_key(key, QUERY_VALUE, [&](key_node& k) {
        *info = {k.class_name, k.last_write, static_cast<DWORD>(k.subkeys.size()), 0, 0,
                 static_cast<DWORD>(k.values.size()), 0, 0};
        for (const auto& sub : k.subkeys) {
            // Two bytes per UTF-16 unit without a terminator: "Software" counts as 16.
            info->max_subkey_name = std::max(info->max_subkey_name, static_cast<DWORD>(2 * sub->name.size()));
            info->max_class = std::max(info->max_class, static_cast<DWORD>(2 * sub->class_name.size()));
        }
        for (const auto& v : k.values) {
            info->max_value_name = std::max(info->max_value_name, static_cast<DWORD>(2 * v.name.size()));
            info->max_value_data = std::max(info->max_value_data, static_cast<DWORD>(v.data.size()));
        }
        return ERROR_SUCCESS;
    });
}

DWORD enum_key(HKEY key, DWORD index, std::u16string* name, std::u16string* class_name, std::uint64_t* last_write) {
    return read_key(key, ENUMERATE_SUB_KEYS, [&](key_node& k) -> DWORD {
        // The index is a position in the sorted list at this moment. Adding or deleting a subkey
        // between calls shifts the ones after it, so an enumeration may skip or repeat a key.
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        const key_node& sub = *k.subkeys[index];
        *name = sub.name;
        *class_name = sub.class_name;
        *last_write = sub.last_write;
        return ERROR_SUCCESS;
    });
}

DWORD enum_value(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
    return read_key(key, QUERY_VALUE, [&](key_node& k) -> DWORD {
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const key_value& v = k.values[index];
        *name = v.name;
        *type = v.type;
        *data = v.data;
        return ERROR_SUCCESS;
    });
}

DWORD watch_key(HKEY key, bool subtree, DWORD filter, HANDLE event) {
    object_header* signalled = nullptr;
    if (event) {
        if (reference_handle(event, object_kind::event, 0x2 /* modify state */, &signalled) != STATUS_SUCCESS)
            return ERROR_INVALID_HANDLE;
    } else {
        HANDLE own = nullptr;
        // Without a caller's event the call is synchronous: it makes an event of its own and waits
        // on it below. The handle can be closed at once, because the reference taken from it keeps
        // the event alive.
        if (NtCreateEvent(&own, 0x1F0003, nullptr, NotificationEvent, 0) != STATUS_SUCCESS) return ERROR_NO_SYSTEM_RESOURCES;
        reference_handle(own, object_kind::event, 0, &signalled);
        NtClose(own);
    }
    // Stays null for a predefined key, which has no handle object whose closing could end the
    // watch. A bad handle also leaves it null; the lookup below reports that.
    object_header* handle_object = nullptr;
    if (!is_predefined(key) && reference_handle(key, object_kind::key, 0, &handle_object) == STATUS_SUCCESS)
        release_object(handle_object);  // only its identity is kept, to end the watch when the handle closes
    {
        key_tree& s = store();
        std::lock_guard guard(s.lock);
        sync_locked(s);
        std::shared_ptr<key_node> node;
        DWORD r = lookup(s, key, NOTIFY, &node);
        if (r != ERROR_SUCCESS) {
            release_object(signalled);
            return r;
        }
        // Added under the same lock as the lookup, so no change can slip in between finding the
        // key and watching it.
        add_watch(node, handle_object, subtree, filter, signalled);
        start_poller();
    }
    // Waits after the block above has given up the store's lock. Waiting with it held would stop
    // the poller and every other registry call, and with them the change that is to set the event.
    if (!event) wait_for_objects(1, &signalled, false, false, nullptr);
    release_object(signalled);
    return ERROR_SUCCESS;
}

bool use_store(const char* path, std::string* error) {
    // If this is the first use, store() opens the default store before it is replaced here.
    key_tree& s = store();
    std::lock_guard guard(s.lock);
    return open_locked(s, path ? path : "", error);
}

void reset() {
    std::string error;
    // A null path asks for a fresh store, so keys set up in a named journal are left behind, not
    // erased.
    if (!use_store(nullptr, &error)) std::fprintf(stderr, "velmora: %s\n", error.c_str());
}

}  // namespace velmora::platform::keys

// The caller gets just true or false, so the reason goes to stderr. On failure to open the file
// the previous store stays in use.
VELMORA_CONTROL_API bool velmora_control_set_registry_store(const char* path) {
    std::string error;
    if (velmora::platform::keys::use_store(path, &error)) return true;
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return false;
}
