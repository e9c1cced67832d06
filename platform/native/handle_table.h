// The one handle table of the stand-in: every handle of every kind, native,
// console and host I/O, maps an index to an object (objects.h) with the access
// granted and the handle's attributes.
//
// Handle values by range:
//   native    4, 8, 12, ... below 2^28 (multiples of 4; the low two bits are 0)
//   console   0x40000003 + 4k
//   host I/O  0x50000003 + 4k
// The pseudo handles -1 (current process) and -2 (current thread) resolve in
// lookups to the process's and the calling thread's objects; they are never
// in the table and closing them succeeds without effect.
//
// Every call is safe from any thread. A closed value may be handed out again.
//
// A new kind of object, a file for instance:
//     register_kind(object_kind::file, file_ops);          // once, with its close hook
//     auto* file = static_cast<File*>(std::calloc(1, sizeof(File)));  // object_header first
//     init_object(&file->header, object_kind::file, 0);     // one reference, the caller's
//     NTSTATUS s = insert_handle(&file->header, access, attributes, handle_range::native, &handle);
//     release_object(&file->header);                       // the handle keeps it alive
// and each use:
//     object_header* o;
//     if (reference_handle(handle, object_kind::file, FILE_READ_DATA, &o) != STATUS_SUCCESS) ...
//     ... release_object(o);
// NtClose and kernel32's CloseHandle then close it like every other handle.
#pragma once

#include <cstdint>

#include "base/handle_kind.h"
#include "base/types.h"
#include "platform/native/objects.h"

namespace velmora::platform {

enum class handle_range : std::uint8_t { native, console, host_io };

// The first value of each range is the pattern the library tells the kinds by.
inline constexpr ULONG_PTR CONSOLE_HANDLE_BASE = CONSOLE_HANDLE_PATTERN;
inline constexpr ULONG_PTR HOST_IO_HANDLE_BASE = HOST_IO_HANDLE_PATTERN;

// The console handles a process starts with, its first three console values:
// the standard handles, and what CreateFileW gives for the console names.
inline constexpr ULONG_PTR CONSOLE_INPUT_HANDLE = CONSOLE_HANDLE_BASE;
inline constexpr ULONG_PTR CONSOLE_OUTPUT_HANDLE = CONSOLE_HANDLE_BASE + 4;
inline constexpr ULONG_PTR CONSOLE_ERROR_HANDLE = CONSOLE_HANDLE_BASE + 8;

inline const HANDLE CURRENT_PROCESS_HANDLE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE CURRENT_THREAD_HANDLE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Handle attributes, as in OBJECT_ATTRIBUTES.Attributes (OBJ_INHERIT is in base/records.h).
inline constexpr ULONG OBJ_PROTECT_CLOSE = 0x1;

// Puts `object` into a free slot of `range` with the (already mapped) access
// and attributes (OBJ_INHERIT, OBJ_PROTECT_CLOSE; other bits are dropped).
// Takes a reference of its own and counts the handle; the caller keeps its
// reference. STATUS_INSUFFICIENT_RESOURCES when the range is full.
NTSTATUS insert_handle(object_header* object, ACCESS_MASK access, ULONG attributes, handle_range range,
                       HANDLE* handle);

// The object behind `handle` with a new reference (release it with
// release_object). `kind` object_kind::any accepts every kind. Fails with
// STATUS_INVALID_HANDLE (no such handle), STATUS_OBJECT_TYPE_MISMATCH (another
// kind) or STATUS_ACCESS_DENIED (`desired`, after generic mapping, not all
// granted). `granted` (may be null) receives the handle's access.
NTSTATUS reference_handle(HANDLE handle, object_kind kind, ACCESS_MASK desired, object_header** object,
                          ACCESS_MASK* granted = nullptr);

// Closes `handle`: removes it from the table, runs the kind's on_close hook and
// drops the handle's reference. STATUS_INVALID_HANDLE when there is no such
// handle; STATUS_HANDLE_NOT_CLOSABLE (the handle stays) when it is protected.
NTSTATUS close_handle(HANDLE handle);

// Access and attributes of a table handle; STATUS_INVALID_HANDLE otherwise.
NTSTATUS query_handle(HANDLE handle, ACCESS_MASK* access, ULONG* attributes);

// Replaces the attribute bits in `mask` (OBJ_INHERIT, OBJ_PROTECT_CLOSE) by
// those of `value`.
NTSTATUS set_handle_attributes(HANDLE handle, ULONG mask, ULONG value);

// A new handle in the same range to the object of `source` with `access`
// (or the source's access when `same_access`) and `attributes`.
NTSTATUS duplicate_handle(HANDLE source, ACCESS_MASK access, bool same_access, ULONG attributes,
                          HANDLE* target);

// Which range a value belongs to; false for values that cannot be table handles.
bool handle_range_of(HANDLE handle, handle_range* range);

// The table's geometry: how many entries a range holds, the value of the entry
// at `index`, and the range and index of a value (false for values that are no
// entry). Every index below the capacity round-trips.
std::uint32_t handle_capacity(handle_range range);
HANDLE handle_value(handle_range range, std::uint32_t index);
bool handle_index(HANDLE handle, handle_range* range, std::uint32_t* index);

}  // namespace velmora::platform
