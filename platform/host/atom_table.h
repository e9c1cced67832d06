// An atom table in one flat record, so the global table can live in a shared
// mapping that every process opens. Each slot's reference count is the commit
// word of every change: the name is written before the count goes from 0 to 1,
// and a deletion frees the slot by storing 0. The buckets, the chains, the free
// list and the in-use limit are derived from the slots, so a process that dies
// holding the robust lock leaves a table the next holder rebuilds them from.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "base/types.h"

namespace velmora::platform::host {

inline constexpr std::uint32_t ATOM_SLOTS = 0x4000;  // string atoms 0xC000 to 0xFFFF
inline constexpr std::uint32_t ATOM_BUCKETS = 0x1000;
inline constexpr std::uint32_t ATOM_NAME_UNITS = 255;
inline constexpr std::uint32_t FIRST_STRING_ATOM = 0xC000;
inline constexpr std::uint64_t ATOM_TABLE_MAGIC = 0x31454C4241544D41;  // "AMTABLE1"

struct atom_slot {
    std::uint32_t references;  // 0: free
    std::uint32_t hash;        // of the upper-cased name
    std::uint16_t length;      // units, without the NUL
    std::uint16_t next;        // derived: the next slot + 1 in its bucket or the free list; 0 ends it
    char16_t name[ATOM_NAME_UNITS + 1];
};

// All zero but `magic`, `slots` and `lock` is an empty table, so a new sparse file
// needs only those written.
struct atom_table {
    std::uint64_t magic;
    std::uint32_t slots;           // ATOM_SLOTS: a file of another build is refused
    std::uint32_t in_use_limit;    // derived: no slot at or above it holds an atom
    std::uint32_t free_head;       // derived: a free slot below the limit + 1, 0 for none
    std::uint32_t reserved;
    pthread_mutex_t lock;          // robust and process-shared
    std::uint16_t buckets[ATOM_BUCKETS];  // derived: the first slot + 1 of each hash chain
    atom_slot slot[ATOM_SLOTS];
};

// Writes the header of a table whose memory is zero.
bool init_atom_table(atom_table& table);

// True for a mapping that holds a table of this layout.
bool is_atom_table(const atom_table& table);

// The table operations, each under the table's lock. Names are NUL-terminated
// UTF-16, compared without case; the first spelling added is kept. "#" and
// decimal digits name an integer atom. `after_commit`, when set, runs under the
// lock right after a change is committed (a test hook).
NTSTATUS add_atom(atom_table& table, const char16_t* name, std::uint16_t& atom, void (*after_commit)() = nullptr);
NTSTATUS find_atom(atom_table& table, const char16_t* name, std::uint16_t& atom);
NTSTATUS delete_atom(atom_table& table, std::uint16_t atom);

// Empties the table (the process's local table, between tests).
void clear_atom_table(atom_table& table);

}  // namespace velmora::platform::host
