// The engine of `velmora sort`: a sort key per line (LCMapStringEx with LCMAP_SORTKEY), keys
// ordered as bytes, and the sorted lines written out, on several threads for large inputs.
//
// Memory follows the input closely: the text is held once (lines are offsets into it), and
// each line gets a 20-byte record holding the first 12 bytes of its key as numbers, its line
// number and where the rest of its key lies. Most comparisons are decided by the first 12
// bytes; the rest of a key (often nothing: a word of four letters fits) is kept in one block
// per run of lines. Byte order of the keys is the order of CompareStringEx, and keys are equal
// exactly when CompareStringEx calls the lines equal, so that -u drops what it calls equal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/types.h"

namespace velmora::tool::sorting {

// The input text and where its lines start. Line i is [start(i), start(i + 1) - 1): every line
// but perhaps the last ends with a line feed, and the last one's end is one past the text
// when it has none.
struct Lines {
    const char* text = nullptr;
    std::vector<std::uint32_t> starts32;  // used while the text is under 4 GiB
    std::vector<std::uint64_t> starts64;
    std::size_t count = 0;

    std::size_t start(std::size_t i) const { return starts64.empty() ? starts32[i] : starts64[i]; }
    std::size_t end(std::size_t i) const { return start(i + 1) - 1; }
};

// Finds the lines of text[0, size).
void find_lines(const char* text, std::size_t size, Lines& lines);

// What the progress display reads while the work runs on other threads.
struct Progress {
    std::atomic<int> phase{0};  // a Phase
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
};
enum Phase : int { PHASE_READING, PHASE_WEIGHING, PHASE_SORTING, PHASE_WRITING };

struct [[gnu::packed]] Record {
    std::uint64_t head;  // key bytes 0-7, the first one highest
    std::uint32_t next;  // key bytes 8-11
    std::uint32_t line;
    std::uint32_t tail;  // see the TAIL_ constants in sort_keys.cpp
};
static_assert(sizeof(Record) == 20);

struct Request {
    const WCHAR* locale = nullptr;
    DWORD flags = 0;
    bool reverse = false;
    bool unique = false;
    unsigned threads = 1;
};

// Why a line has no key.
enum class LineFault { none, not_utf8, too_long };

struct KeyTable {
    std::vector<Record> records;                              // one per line, then in order
    std::vector<std::unique_ptr<std::uint8_t[]>> arenas;      // the rest of the keys, per run of lines
    std::vector<std::unique_ptr<std::uint8_t[]>> huge;        // the rest of very long keys, one each
    std::mutex huge_lock;
};

// Weighs every line into `table`. On a line that cannot be weighed returns false with the first
// such line (in input order) and why.
bool build_keys(const Lines& lines, const Request& request, KeyTable& table, Progress& progress,
                std::size_t* fault_line, LineFault* fault);

// Where the sorted text goes: called in output order, from one thread at a time. False stops
// the output (the writer keeps its own error).
struct Sink {
    bool (*write)(void* context, const char* data, std::size_t size);
    void* context;
};

// Sorts the records and writes their lines, each followed by a line feed, to `sink`; false
// when the sink refused a write.
bool sort_and_write(const Lines& lines, const Request& request, KeyTable& table, Progress& progress,
                    const Sink& sink);

// The number of threads worth using for `line_count` lines on this machine.
unsigned threads_for(std::size_t line_count);

}  // namespace velmora::tool::sorting
