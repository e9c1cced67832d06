// The atom table's operations. See atom_table.h for the commit rule.
#include "platform/host/atom_table.h"

#include <errno.h>

#include <atomic>
#include <cstring>

#include "base/status.h"
#include "base/upcase.h"

namespace velmora::platform::host {
namespace {

// Keeps reference-counted, case-insensitive names in the fixed slots of one memory block, which
// several processes may share. Integer atoms are answered without a slot; for string atoms the
// operations take the table's lock and reach the slot through a hash chain or from the atom's
// number. A slot's reference count alone decides whether its name exists. Hashes, chains, free
// list and in-use limit are derived from the slots, and are rebuilt when a lock holder died or
// when a chain or the free list proves damaged.
constexpr NTSTATUS NO_SUCH_NAME = STATUS_OBJECT_NAME_NOT_FOUND;

// The commit word, stored after everything it publishes.
void commit_references(atom_slot& slot, std::uint32_t references) {
    // Release order keeps the earlier writes to the slot ahead of this store, so whoever sees the
    // new count also sees the name it stands for.
    std::atomic_ref<std::uint32_t>(slot.references).store(references, std::memory_order_release);
}

std::uint32_t name_hash(const char16_t* name, std::uint32_t length) {
    std::uint32_t hash = 2166136261u;
    // Hashes the upcased units because same_name compares upcased ones: spellings that differ only
    // in case must land in the same bucket.
    for (std::uint32_t i = 0; i < length; ++i) hash = (hash ^ base::upcase(name[i])) * 16777619u;
    return hash;
}

bool same_name(const atom_slot& slot, const char16_t* name, std::uint32_t length) {
    if (slot.length != length) return false;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (base::upcase(slot.name[i]) != base::upcase(name[i])) return false;
    }
    return true;
}

// What a name argument asks for.
struct parsed_name {
    NTSTATUS status;        // STATUS_SUCCESS, or why the name is refused
    std::uint32_t length;   // units
    std::uint16_t integer;  // nonzero: "#" and digits named this integer atom
};

parsed_name parse_name(const char16_t* name) {
    if (name == nullptr) return {STATUS_INVALID_PARAMETER, 0, 0};
    // Counts at most one unit past the limit, enough to tell that a name is too long without
    // reading on to its end.
    std::uint32_t length = 0;
    while (length <= ATOM_NAME_UNITS && name[length] != 0) ++length;
    if (length > ATOM_NAME_UNITS) return {STATUS_INVALID_PARAMETER, 0, 0};
    if (length == 0) return {STATUS_OBJECT_NAME_INVALID, 0, 0};
    // A lone "#" is an ordinary string name.
    if (name[0] != u'#' || length == 1) return {STATUS_SUCCESS, length, 0};
    std::uint32_t value = 0;
    for (std::uint32_t i = 1; i < length; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return {STATUS_SUCCESS, length, 0};  // a string name
        // Stops growing once the value is out of range, so a long run of digits cannot overflow:
        // "#99999999" stays at 99999 and is refused below, while "#0012" gives 12. The digit check
        // still runs to the end, as "#99999x" is a string name.
        if (value < FIRST_STRING_ATOM) value = value * 10 + (name[i] - u'0');
    }
    // All digits: an integer atom, which must be one of 1 to 0xBFFF.
    if (value == 0 || value >= FIRST_STRING_ATOM) return {STATUS_INVALID_PARAMETER, length, 0};
    return {STATUS_SUCCESS, length, static_cast<std::uint16_t>(value)};
}

// The slot holding the name, or ATOM_SLOTS. Chains are bounded by the slot count, so
// a table damaged by another process cannot loop.
std::uint32_t lookup(const atom_table& table, const char16_t* name, std::uint32_t length, std::uint32_t hash) {
    std::uint32_t link = table.buckets[hash % ATOM_BUCKETS];
    // Links are slot numbers plus one, so 0 can end a chain; link 6 means slot 5. A link above
    // ATOM_SLOTS ends the search too, before it can index outside the array.
    for (std::uint32_t steps = 0; link != 0 && link <= ATOM_SLOTS && steps < ATOM_SLOTS; ++steps) {
        const atom_slot& slot = table.slot[link - 1];
        if (slot.references != 0 && slot.hash == hash && same_name(slot, name, length)) return link - 1;
        link = slot.next;
    }
    return ATOM_SLOTS;
}

// Rebuilds everything derived from the slots' commit words: after a holder died, or
// when a chain is found damaged.
void rebuild(atom_table& table) {
    // Looks one slot past the limit because add_atom commits a new slot before it raises the
    // limit. With a limit of 5, a holder that died in between left its name in slot 5, and a scan
    // of 6 slots finds it.
    const std::uint32_t scan = table.in_use_limit < ATOM_SLOTS ? table.in_use_limit + 1 : ATOM_SLOTS;
    std::memset(table.buckets, 0, sizeof table.buckets);
    std::uint32_t limit = 0;
    for (std::uint32_t s = 0; s < scan; ++s) {
        atom_slot& slot = table.slot[s];
        if (slot.references == 0) continue;
        // A count with an impossible length cannot be a usable name, so the slot is freed before
        // the length serves as an index.
        if (slot.length == 0 || slot.length > ATOM_NAME_UNITS) {
            commit_references(slot, 0);
            continue;
        }
        slot.name[slot.length] = 0;
        slot.hash = name_hash(slot.name, slot.length);
        std::uint16_t& bucket = table.buckets[slot.hash % ATOM_BUCKETS];
        slot.next = bucket;
        bucket = static_cast<std::uint16_t>(s + 1);
        limit = s + 1;
    }
    table.in_use_limit = limit;
    table.free_head = 0;
    // Going downwards while pushing at the head leaves the lowest free slot first in the list.
    // Slots from the limit on stay off it, since take_free_slot reaches them through the limit.
    for (std::uint32_t s = limit; s-- > 0;) {
        if (table.slot[s].references != 0) continue;
        table.slot[s].next = static_cast<std::uint16_t>(table.free_head);
        table.free_head = s + 1;
    }
}

// Holds the table's lock; a holder that died leaves the table to be rebuilt.
class table_lock {
public:
    explicit table_lock(atom_table& table) : table_(table) {
        const int result = pthread_mutex_lock(&table.lock);
        // The lock is held in this case too, but the dead holder may have stopped halfway through
        // an update. Without the call to pthread_mutex_consistent, the unlock would make the mutex
        // permanently unusable.
        if (result == EOWNERDEAD) {
            rebuild(table);
            pthread_mutex_consistent(&table.lock);
        }
        held_ = result == 0 || result == EOWNERDEAD;
    }
    ~table_lock() {
        if (held_) pthread_mutex_unlock(&table_.lock);
    }
    table_lock(const table_lock&) = delete;
    table_lock& operator=(const table_lock&) = delete;
    bool held() const { return held_; }

private:
    atom_table& table_;
    bool held_;
};

// Takes a freed slot off its chain and puts it on the free list.
void release_slot(atom_table& table, std::uint32_t s) {
    // Points at the link itself, not at the slot it names, so removing the first entry of a bucket
    // and one further along is the same write. The slot's count must already be 0, or the fallback
    // rebuild would keep it.
    std::uint16_t* link = &table.buckets[table.slot[s].hash % ATOM_BUCKETS];
    for (std::uint32_t steps = 0; *link != 0 && *link <= ATOM_SLOTS && steps < ATOM_SLOTS; ++steps) {
        if (*link == s + 1) {
            *link = table.slot[s].next;
            table.slot[s].next = static_cast<std::uint16_t>(table.free_head);
            table.free_head = s + 1;
            return;
        }
        link = &table.slot[*link - 1].next;
    }
    rebuild(table);  // not on its chain: the derived state is damaged, and the rebuild frees it
}

// A free slot for a new name, or ATOM_SLOTS when the table is full.
std::uint32_t take_free_slot(atom_table& table) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint32_t head = table.free_head;
        if (head == 0) break;
        // Tests the range before the slot is read, as a damaged head could point anywhere. After
        // one rebuild the second attempt works on a sound list.
        if (head <= table.in_use_limit && table.slot[head - 1].references == 0) {
            table.free_head = table.slot[head - 1].next;
            return head - 1;
        }
        rebuild(table);  // the free list names a slot in use: damaged
    }
    // With no freed slot to reuse, this hands out the first slot past the limit; the limit itself
    // rises only in add_atom, after the commit.
    return table.in_use_limit < ATOM_SLOTS ? table.in_use_limit : ATOM_SLOTS;
}

}  // namespace

// Expects zero-filled memory: buckets, counts, free list and limit are not set here, and their
// zeros mean an empty table. The mutex is shared between processes and robust, so a holder's death
// is reported to the next one to lock.
bool init_atom_table(atom_table& table) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                      pthread_mutex_init(&table.lock, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!made) return false;
    table.slots = ATOM_SLOTS;
    // Stored last, so a table whose set-up was cut short still has magic 0 and can be initialized
    // again.
    std::atomic_ref<std::uint64_t>(table.magic).store(ATOM_TABLE_MAGIC, std::memory_order_release);
    return true;
}

bool is_atom_table(const atom_table& table) {
    return table.magic == ATOM_TABLE_MAGIC && table.slots == ATOM_SLOTS;
}

NTSTATUS add_atom(atom_table& table, const char16_t* name, std::uint16_t& atom, void (*after_commit)()) {
    const parsed_name parsed = parse_name(name);
    if (parsed.status != STATUS_SUCCESS) return parsed.status;
    if (parsed.integer != 0) {
        atom = parsed.integer;
        return STATUS_SUCCESS;
    }
    table_lock lock(table);
    if (!lock.held()) return STATUS_INTERNAL_ERROR;
    const std::uint32_t hash = name_hash(name, parsed.length);
    std::uint32_t s = lookup(table, name, parsed.length, hash);
    if (s != ATOM_SLOTS) {
        atom_slot& slot = table.slot[s];
        // A count at UINT32_MAX stays there, since one more would wrap to 0 and mark a name in use
        // as free.
        if (slot.references != UINT32_MAX) commit_references(slot, slot.references + 1);
        if (after_commit != nullptr) after_commit();
        atom = static_cast<std::uint16_t>(FIRST_STRING_ATOM + s);
        return STATUS_SUCCESS;
    }
    s = take_free_slot(table);
    if (s == ATOM_SLOTS) return STATUS_NO_MEMORY;
    atom_slot& slot = table.slot[s];
    std::memcpy(slot.name, name, parsed.length * sizeof(char16_t));
    slot.name[parsed.length] = 0;
    slot.length = static_cast<std::uint16_t>(parsed.length);
    slot.hash = hash;
    std::uint16_t& bucket = table.buckets[hash % ATOM_BUCKETS];
    slot.next = bucket;
    // Until this store the count is 0, so a holder that dies earlier leaves a slot the rebuild
    // takes as free. From here on the name exists, even though no bucket leads to it yet.
    commit_references(slot, 1);
    // Runs with the lock held and the slot not yet linked; if the process dies here, the next
    // holder's rebuild puts the name on its chain.
    if (after_commit != nullptr) after_commit();
    bucket = static_cast<std::uint16_t>(s + 1);
    if (s >= table.in_use_limit) table.in_use_limit = s + 1;
    // The atom is the slot number above FIRST_STRING_ATOM, so slot 5 gives 0xC005 and delete_atom
    // can subtract its way back without a search.
    atom = static_cast<std::uint16_t>(FIRST_STRING_ATOM + s);
    return STATUS_SUCCESS;
}

NTSTATUS find_atom(atom_table& table, const char16_t* name, std::uint16_t& atom) {
    const parsed_name parsed = parse_name(name);
    if (parsed.status != STATUS_SUCCESS) return parsed.status;
    if (parsed.integer != 0) {
        atom = parsed.integer;
        return STATUS_SUCCESS;
    }
    table_lock lock(table);
    if (!lock.held()) return STATUS_INTERNAL_ERROR;
    const std::uint32_t s = lookup(table, name, parsed.length, name_hash(name, parsed.length));
    if (s == ATOM_SLOTS) return NO_SUCH_NAME;
    atom = static_cast<std::uint16_t>(FIRST_STRING_ATOM + s);
    return STATUS_SUCCESS;
}

NTSTATUS delete_atom(atom_table& table, std::uint16_t atom) {
    // Integer atoms have no slot and no count, so there is nothing to release.
    if (atom < FIRST_STRING_ATOM) return STATUS_SUCCESS;
    table_lock lock(table);
    if (!lock.held()) return STATUS_INTERNAL_ERROR;
    const std::uint32_t s = atom - FIRST_STRING_ATOM;
    atom_slot& slot = table.slot[s];
    if (s >= table.in_use_limit || slot.references == 0) return STATUS_INVALID_HANDLE;
    // The lower count is committed before the slot is unlinked; if the holder dies in between, the
    // rebuild sees 0 and finishes the removal.
    commit_references(slot, slot.references - 1);
    if (slot.references == 0) release_slot(table, s);
    return STATUS_SUCCESS;
}

void clear_atom_table(atom_table& table) {
    table_lock lock(table);
    // Zeroing the counts is enough to drop the names; the single rebuild then empties buckets,
    // free list and limit together, with no need to unlink slot by slot.
    for (std::uint32_t s = 0; s < table.in_use_limit; ++s) commit_references(table.slot[s], 0);
    rebuild(table);
}

}  // namespace velmora::platform::host
