// The stand-in's object manager: object headers, kinds, reference counts and
// the generic access mapping. Every object a handle can name (events, files,
// keys, host I/O, console...) starts with an object_header.
//
// Lifetime: an object holds one reference per handle and one per internal
// pointer (a wait in progress, an armed timer); its namespace entry holds none.
// When the last handle closes, a named object leaves the namespace; when the
// last reference goes, the kind's destroy function frees it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/records.h"
#include "base/types.h"

namespace velmora::platform {

enum class object_kind : std::uint8_t {
    directory,
    event,
    mutant,
    semaphore,
    timer,
    thread,
    process,
    file,
    host_io,
    console,
    section,
    io_completion,
    key,
    token,
    other,
    count,
    any = 0xFF,  // a lookup that accepts every kind
};

struct wait_block;

struct object_header {
    std::atomic<std::uint32_t> references;
    std::atomic<std::uint32_t> handles;
    object_kind kind;
    std::uint8_t flags;  // OBJECT_* below

    // Name in the namespace: the last component, owned (malloc), and the
    // directory it lives in; both null for unnamed objects. Guarded by the
    // namespace lock.
    char16_t* name;
    std::uint32_t name_units;
    object_header* parent;
    object_header* next_in_directory;

    // Dispatcher state, guarded by the wait lock (wait.h): signal_state > 0 is
    // signalled for events, timers, threads, processes and generic kinds; for
    // semaphores it is the count, for mutants the free count (1 free, <= 0 owned).
    std::int32_t signal_state;
    wait_block* wait_head;
    wait_block* wait_tail;
};

inline constexpr std::uint8_t OBJECT_WAITABLE = 0x1;   // the wait engine accepts it
inline constexpr std::uint8_t OBJECT_PERMANENT = 0x2;  // never destroyed (the root directories)

// Standard access rights (the generic ones are published in <velmora/types.h>).
inline constexpr ACCESS_MASK DELETE = 0x00010000;
inline constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
inline constexpr ACCESS_MASK WRITE_DAC = 0x00040000;
inline constexpr ACCESS_MASK WRITE_OWNER = 0x00080000;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;

struct generic_mapping {
    ACCESS_MASK read;
    ACCESS_MASK write;
    ACCESS_MASK execute;
    ACCESS_MASK all;
};

// What a kind tells the object manager. Every function may be null.
struct kind_operations {
    const char16_t* type_name;  // "Event", "File"... (for diagnostics and queries)
    generic_mapping mapping;     // generic rights to the kind's specific rights
    // A handle to `object` is being closed (it is already out of the table);
    // `last` is true when no other handle remains. Runs on the closing thread,
    // with no stand-in lock held.
    void (*on_close)(object_header* object, HANDLE handle, bool last);
    // The last reference went: release the kind's resources and free `object`.
    // Without one the object is released with std::free.
    void (*destroy)(object_header* object);
};

// Sets the operations of `kind` (`ops` must live as long as the process: a
// static); safe from set-up constructors and any thread, the last one wins.
void register_kind(object_kind kind, const kind_operations& ops);
const kind_operations& kind_ops(object_kind kind);

// Prepares a header with one reference and no handle. `flags` takes OBJECT_*.
void init_object(object_header* object, object_kind kind, std::uint8_t flags);

void reference_object(object_header* object);
// Drops a reference; the kind's destroy runs when it was the last.
void release_object(object_header* object);

// Maps GENERIC_* bits of `access` through the kind's mapping; MAXIMUM_ALLOWED
// becomes every right of the kind.
ACCESS_MASK map_generic_access(object_kind kind, ACCESS_MASK access);

// Sets a generic waitable object (file, host I/O, console...) signalled or not;
// signalling wakes every waiter it satisfies. Events, mutants, semaphores and
// timers have their own calls.
void set_object_signalled(object_header* object, bool signalled);

// The calling thread's and the process's objects (created on first use), each
// returned with a new reference. They stand behind the pseudo handles -2 and -1.
object_header* current_thread_object();
object_header* current_process_object();

}  // namespace velmora::platform
