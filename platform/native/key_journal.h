// The key store's journal: the file that makes committed changes persistent and
// lets processes that share it see each other's commits.
//
// Layout: a 4096-byte header, then records back to back. A record is
//   u32 payload length, u32 CRC-32 of the payload, payload:
//   u8 op, u8[3] 0, u32 value type, u64 write time, u32 path units,
//   u32 name units, u32 data bytes, path (UTF-16), name (UTF-16), data.
// The path runs from the store's top ("Machine\Software\..."); the name is the
// value name, or the class of a created key. All little-endian.
//
// A commit appends its record with pwrite and fdatasync under an exclusive
// flock, then moves the header's end mark, so a change is durable before the
// call that made it returns. The header is mapped shared: a reader compares the
// end mark with what it has applied (one load) and replays the difference under
// a shared flock, so reads stay in memory and still see other processes'
// commits. Opening scans the records, cuts a torn or corrupt tail back to the
// last good record, and compacts a log that has grown well past its live data
// by writing a snapshot beside it and renaming it over (the old header is then
// marked replaced, and every process moves to the new file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

namespace velmora::platform::keys {

enum class change_op : std::uint8_t { create_key = 1, set_value = 2, delete_value = 3, delete_key = 4 };

struct change {
    change_op op = change_op::create_key;
    DWORD type = 0;
    std::uint64_t time = 0;
    std::u16string path;
    std::u16string name;
    std::vector<BYTE> data;
};

inline constexpr std::size_t JOURNAL_HEADER_SIZE = 4096;
inline constexpr std::size_t RECORD_FRAME_SIZE = 8;
inline constexpr std::size_t RECORD_FIXED_SIZE = 28;

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size);

// Appends the framed record of `c` to `out`.
void encode_change(const change& c, std::vector<std::uint8_t>* out);

using apply_change = void (*)(const change& c, void* context);

// Decodes the records at the start of `bytes`, handing each to `apply`, and
// stops at the first one that is torn, fails its checksum or is malformed.
// Returns the length of the good prefix.
std::size_t decode_changes(const std::uint8_t* bytes, std::size_t size, apply_change apply, void* context);

struct journal_header;

struct journal {
    int fd = -1;
    journal_header* header = nullptr;
    std::uint64_t applied = 0;      // end of the records this process has applied
    std::uint64_t generation = 0;   // of the file behind fd
    std::string path;               // empty: an unlinked file of this process
};

// Opens (creating) the journal at `path`, or an unlinked temporary one when
// `path` is empty, replays its good records through `apply` and cuts what
// follows them. False with a message when the file is unusable.
bool journal_open(journal* j, const std::string& path, apply_change apply, void* context, std::string* error);
void journal_close(journal* j);

// Whether another process has committed (or replaced the file) since this one
// last caught up: one load from the shared header.
bool journal_behind(const journal* j);

// Applies what other processes committed. Returns false when the file was
// replaced by one this process cannot follow record by record; the caller
// then reloads everything with journal_open.
bool journal_catch_up(journal* j, apply_change apply, void* context);

// A commit: begin (exclusive lock, catch up), append any number of records,
// end (sync, move the end mark, unlock). append is false on an I/O failure;
// nothing of a failed commit is visible.
bool journal_begin(journal* j, apply_change apply, void* context);
bool journal_append(journal* j, const std::vector<std::uint8_t>& records);
void journal_end(journal* j);

// Replaces the file by one holding only `snapshot` (records), when the log is
// much longer than it. Call between begin and end.
void journal_compact(journal* j, const std::vector<std::uint8_t>& snapshot);

}  // namespace velmora::platform::keys
