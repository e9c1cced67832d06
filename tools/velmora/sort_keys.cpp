// The engine of `velmora sort` (see sort_keys.h): keys in parallel runs of lines, each thread
// sorting its share of the records, and a merge split by key ranges so that every thread
// writes a stretch of the output.
#include "tools/velmora/sort_keys.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace velmora::tool::sorting {

namespace {

using velmora::nls::MAX_COLLATION_LENGTH;

// The record's tail word: a key of at most 12 bytes lies whole in the record (its length
// with TAIL_SHORT); a longer one's remaining bytes lie at an offset in its run's arena, or, when
// they are more than HUGE_FROM, in a block of their own (its index with TAIL_HUGE). Either kind
// of entry is the byte count as a LEB128 number, then the bytes.
constexpr std::uint32_t TAIL_SHORT = 0x80000000u, TAIL_HUGE = 0x40000000u, TAIL_VALUE = 0x3FFFFFFFu;
constexpr std::size_t HEAD_BYTES = 12;
constexpr std::size_t HUGE_FROM = 1 << 16;
// Lines per run: the unit of work of the key threads and of an arena. A run's arena stays
// under 2^30 bytes, since no remainder in it exceeds HUGE_FROM.
constexpr std::size_t RUN_SHIFT = 12, RUN_LINES = std::size_t{1} << RUN_SHIFT;
// Inputs smaller than this are sorted on one thread: threads cost more than they save.
constexpr std::size_t LINES_PER_THREAD = 1 << 15;
constexpr std::size_t OUTPUT_BLOCK = 1 << 18;

std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
std::uint32_t load_be32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

void put_leb128(std::vector<std::uint8_t>& out, std::size_t n) {
    do {
        std::uint8_t b = n & 0x7F;
        n >>= 7;
        out.push_back(n ? b | 0x80 : b);
    } while (n);
}

const std::uint8_t* get_leb128(const std::uint8_t* p, std::size_t* n) {
    std::size_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    *n = v;
    return p;
}

// Runs fn(0) .. fn(count - 1) on threads of their own, the first on the calling thread.
template <typename Fn>
void on_threads(unsigned count, Fn fn) {
    std::vector<std::thread> threads;
    threads.reserve(count ? count - 1 : 0);
    for (unsigned t = 1; t < count; ++t) threads.emplace_back(fn, t);
    fn(0u);
    for (std::thread& thread : threads) thread.join();
}

// A thread's buffers for weighing lines, kept from line to line.
struct Weigher {
    const Lines& lines;
    const Request& request;
    KeyTable& table;
    std::vector<WCHAR> text;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> rest;  // the run's arena while it is filled
    std::vector<WCHAR> padded;

    // Weighs line i into its record; the key's remainder goes to `rest`.
    LineFault weigh(std::size_t i) {
        const char* p = lines.text + lines.start(i);
        std::size_t n = lines.end(i) - lines.start(i);
        if (n && p[n - 1] == '\r') --n;
        // Longer than an int can say; LCMapStringEx refuses what is longer than it compares.
        if (n > static_cast<std::size_t>(INT32_MAX)) return LineFault::too_long;
        int units = 0;
        if (n) {
            if (text.size() < n) text.resize(n);
            units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p, static_cast<int>(n), text.data(),
                                        static_cast<int>(n));
            if (units <= 0) return LineFault::not_utf8;
        }
        // An empty line weighs as a line of ignorable units: nothing on any level.
        static constexpr WCHAR nothing[1] = {0};
        const WCHAR* source = units ? text.data() : nothing;
        const int length = units ? units : 1;
        int size = LCMapStringEx(request.locale, LCMAP_SORTKEY | request.flags, source, length,
                                 reinterpret_cast<LPWSTR>(key.data()), static_cast<int>(key.size()), nullptr,
                                 nullptr, 0);
        if (size == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            size = LCMapStringEx(request.locale, LCMAP_SORTKEY | request.flags, source, length, nullptr, 0, nullptr,
                                 nullptr, 0);
            if (size > 0) {
                key.resize(static_cast<std::size_t>(size));
                size = LCMapStringEx(request.locale, LCMAP_SORTKEY | request.flags, source, length,
                                     reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
            }
        }
        if (size <= 0) return LineFault::too_long;
        if (static_cast<std::size_t>(size) >= 8 * static_cast<std::size_t>(length) + 5 &&
            !widen_level0(source, length, &size))
            return LineFault::too_long;
        store(i, key.data(), static_cast<std::size_t>(size) - 1);  // every key ends in the same 0 byte
        return LineFault::none;
    }

    // Level 0 of a key holds at most 8 bytes per unit of the source, and a unit that expands
    // into a long chain can fill it, while CompareStringEx weighs level 0 of the same line whole
    // (levels 1 and 2 it cuts at 3 bytes a unit, as the key does). A key that long is weighed
    // again with ignorable units after the line, which weigh nothing but give level 0 room, and
    // once more with a letter after those, which shows where level 0 ends: the first byte where
    // the two differ. When level 0 was cut, the key becomes that whole level 0 and the rest of
    // the key as it was. False when the longer source cannot be weighed.
    bool widen_level0(const WCHAR* source, int length, int* size) {
        const std::size_t room = 8 * static_cast<std::size_t>(length);
        // A line too long to pad keeps its key as it is.
        if (16 * static_cast<std::size_t>(length) + 1 > MAX_COLLATION_LENGTH) return true;
        const std::vector<std::uint8_t> cut(key.begin(), key.begin() + *size);
        std::vector<std::uint8_t> whole, marked;
        if (!weigh_padded(source, length, 16 * length, nullptr, whole) ||
            !weigh_padded(source, length, 16 * length, u"a", marked))
            return false;
        std::size_t level0 = 0;
        while (level0 < whole.size() && level0 < marked.size() && whole[level0] == marked[level0]) ++level0;
        if (level0 <= room) return true;
        key.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(level0));
        key.insert(key.end(), cut.begin() + static_cast<std::ptrdiff_t>(room), cut.end());
        *size = static_cast<int>(key.size());
        return true;
    }

    // The key of source[0, length) and ignorable units up to `total` units, then `after`.
    bool weigh_padded(const WCHAR* source, int length, int total, const char16_t* after,
                      std::vector<std::uint8_t>& out) {
        padded.assign(static_cast<std::size_t>(total), 0);
        std::memcpy(padded.data(), source, static_cast<std::size_t>(length) * sizeof(WCHAR));
        if (after) padded.push_back(static_cast<WCHAR>(*after));
        const int units = static_cast<int>(padded.size());
        const DWORD flags = LCMAP_SORTKEY | request.flags;
        const int size = LCMapStringEx(request.locale, flags, padded.data(), units, nullptr, 0, nullptr, nullptr, 0);
        if (size <= 0) return false;
        out.resize(static_cast<std::size_t>(size));
        return LCMapStringEx(request.locale, flags, padded.data(), units, reinterpret_cast<LPWSTR>(out.data()), size,
                             nullptr, nullptr, 0) == size;
    }

    void store(std::size_t i, const std::uint8_t* k, std::size_t n) {
        Record& r = table.records[i];
        std::uint8_t head[HEAD_BYTES] = {};
        std::memcpy(head, k, std::min(n, HEAD_BYTES));
        r.head = load_be64(head);
        r.next = load_be32(head + 8);
        r.line = static_cast<std::uint32_t>(i);
        if (n <= HEAD_BYTES) {
            r.tail = TAIL_SHORT | static_cast<std::uint32_t>(n);
            return;
        }
        const std::size_t extra = n - HEAD_BYTES;
        if (extra > HUGE_FROM) {
            std::vector<std::uint8_t> entry;
            put_leb128(entry, extra);
            std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[entry.size() + extra]};
            std::memcpy(block.get(), entry.data(), entry.size());
            std::memcpy(block.get() + entry.size(), k + HEAD_BYTES, extra);
            std::lock_guard<std::mutex> hold(table.huge_lock);
            r.tail = TAIL_HUGE | static_cast<std::uint32_t>(table.huge.size());
            table.huge.push_back(std::move(block));
            return;
        }
        r.tail = static_cast<std::uint32_t>(rest.size());
        put_leb128(rest, extra);
        rest.insert(rest.end(), k + HEAD_BYTES, k + n);
    }
};

// Orders records by key (reversed on request), then by line, so that equal keys keep their
// input order and the order is total: any sort gives the one stable result.
struct Order {
    const KeyTable& table;
    bool reverse;

    // The key bytes past the head and the key's length.
    const std::uint8_t* rest(const Record& r, std::size_t* n) const {
        const std::uint32_t tail = r.tail;
        const std::uint8_t* p = tail & TAIL_HUGE ? table.huge[tail & TAIL_VALUE].get()
                                                 : table.arenas[r.line >> RUN_SHIFT].get() + tail;
        return get_leb128(p, n);
    }

    // Compares the keys of two records whose heads are equal.
    int compare_rest(const Record& a, const Record& b) const {
        const bool short_a = a.tail & TAIL_SHORT, short_b = b.tail & TAIL_SHORT;
        // A short key whose zero-padded head equals a longer key's is a proper prefix of it.
        if (short_a || short_b) {
            if (!short_b) return -1;
            if (!short_a) return 1;
            const std::uint32_t la = a.tail & TAIL_VALUE, lb = b.tail & TAIL_VALUE;
            return (la > lb) - (la < lb);
        }
        std::size_t la, lb;
        const std::uint8_t* pa = rest(a, &la);
        const std::uint8_t* pb = rest(b, &lb);
        if (const int d = std::memcmp(pa, pb, std::min(la, lb))) return d < 0 ? -1 : 1;
        return (la > lb) - (la < lb);
    }

    // Key order, reversed on request: negative, zero or positive.
    int compare_keys(const Record& a, const Record& b) const {
        int d;
        if (a.head != b.head) d = a.head < b.head ? -1 : 1;
        else if (a.next != b.next) d = a.next < b.next ? -1 : 1;
        else d = compare_rest(a, b);
        return reverse ? -d : d;
    }

    bool operator()(const Record& a, const Record& b) const {
        if (a.head != b.head) return (a.head < b.head) != reverse;
        if (const int d = compare_keys(a, b)) return d < 0;
        return a.line < b.line;
    }
};

// Output gathered in blocks, written out once the parts before it are.
struct Blocks {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::size_t> sizes;
};

// Appends lines to a block and passes full blocks on: to the sink for the first part, which
// writes while the others merge, and to the part's own list for the others.
struct Emitter {
    const Sink* sink;  // null: keep the blocks
    Blocks* kept;
    std::unique_ptr<char[]> block{new char[OUTPUT_BLOCK]};
    std::size_t used = 0;
    bool ok = true;

    void flush() {
        if (!used) return;
        if (sink) {
            ok = ok && sink->write(sink->context, block.get(), used);
        } else {
            kept->blocks.push_back(std::move(block));
            kept->sizes.push_back(used);
            block.reset(new char[OUTPUT_BLOCK]);
        }
        used = 0;
    }

    void line(const char* p, std::size_t n) {
        // A line longer than a block goes out in block-sized pieces.
        while (n + 1 > OUTPUT_BLOCK - used) {
            const std::size_t part = std::min(n, OUTPUT_BLOCK - used);
            std::memcpy(block.get() + used, p, part);
            used += part;
            p += part;
            n -= part;
            flush();
        }
        std::memcpy(block.get() + used, p, n);
        used += n;
        block[used++] = '\n';
    }
};

// A stretch of one sorted share: [begin, end).
struct Range {
    const Record* begin;
    const Record* end;
};

// Merges the ranges (each sorted by `order`) into `out`, dropping repeated keys on request.
void merge(const Lines& lines, const Request& request, const Order& order, std::vector<Range> ranges,
           Emitter& out, Progress& progress) {
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const Range& r) { return r.begin == r.end; }),
                 ranges.end());
    // A heap of the ranges by their first record, the least on top.
    auto later = [&](const Range& a, const Range& b) { return order(*b.begin, *a.begin); };
    std::make_heap(ranges.begin(), ranges.end(), later);
    const Record* previous = nullptr;
    std::size_t since = 0;
    while (!ranges.empty() && out.ok) {
        std::pop_heap(ranges.begin(), ranges.end(), later);
        Range& r = ranges.back();
        const Record* record = r.begin++;
        if (r.begin == r.end) ranges.pop_back();
        else std::push_heap(ranges.begin(), ranges.end(), later);
        if (!(request.unique && previous && order.compare_keys(*previous, *record) == 0)) {
            const std::size_t start = lines.start(record->line);
            out.line(lines.text + start, lines.end(record->line) - start);
            previous = record;
        }
        if (++since == RUN_LINES) {
            progress.done.fetch_add(since, std::memory_order_relaxed);
            since = 0;
        }
    }
    progress.done.fetch_add(since, std::memory_order_relaxed);
    out.flush();
}

}  // namespace

void find_lines(const char* text, std::size_t size, Lines& lines) {
    std::size_t count = 0;
    if (size) {
        for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', text + size - p))); ++p) ++count;
        if (text[size - 1] != '\n') ++count;
    }
    lines.text = text;
    lines.count = count;
    // One start per line and one past the last line's end.
    const bool wide = size + 1 > UINT32_MAX;
    if (wide) lines.starts64.resize(count + 1);
    else lines.starts32.resize(count + 1);
    auto set = [&](std::size_t i, std::size_t v) {
        if (wide) lines.starts64[i] = v;
        else lines.starts32[i] = static_cast<std::uint32_t>(v);
    };
    std::size_t i = 0, start = 0;
    while (i < count) {
        set(i++, start);
        const char* nl = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        start = nl ? static_cast<std::size_t>(nl - text) + 1 : size + 1;
    }
    set(count, start);
}

unsigned threads_for(std::size_t line_count) {
    cpu_set_t set;
    unsigned cpus = std::thread::hardware_concurrency();
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
    const std::size_t useful = line_count / LINES_PER_THREAD;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(std::max(cpus, 1u), useful)));
}

bool build_keys(const Lines& lines, const Request& request, KeyTable& table, Progress& progress,
                std::size_t* fault_line, LineFault* fault) {
    if (lines.count > UINT32_MAX) {
        *fault_line = lines.count;
        *fault = LineFault::too_long;
        return false;
    }
    const std::size_t runs = (lines.count + RUN_LINES - 1) >> RUN_SHIFT;
    table.records.resize(lines.count);
    table.arenas.resize(runs);
    progress.total.store(lines.count);
    progress.done.store(0);
    progress.phase.store(PHASE_WEIGHING);
    std::atomic<std::size_t> next_run{0};
    std::atomic<std::size_t> first_fault{SIZE_MAX};
    std::atomic<int> first_kind{0};
    std::mutex fault_lock;
    on_threads(request.threads, [&](unsigned) {
        Weigher w{lines, request, table, {}, std::vector<std::uint8_t>(256), {}, {}};
        for (std::size_t run; (run = next_run.fetch_add(1)) < runs;) {
            const std::size_t begin = run << RUN_SHIFT, end = std::min(lines.count, begin + RUN_LINES);
            // Runs after a line that failed need no keys: the first failure is what is told.
            if (begin > first_fault.load(std::memory_order_relaxed)) break;
            w.rest.clear();
            for (std::size_t i = begin; i < end; ++i) {
                const LineFault f = w.weigh(i);
                if (f == LineFault::none) continue;
                std::lock_guard<std::mutex> hold(fault_lock);
                if (i < first_fault.load()) {
                    first_fault.store(i);
                    first_kind.store(static_cast<int>(f));
                }
                break;
            }
            std::unique_ptr<std::uint8_t[]> arena{new std::uint8_t[w.rest.size()]};
            if (!w.rest.empty()) std::memcpy(arena.get(), w.rest.data(), w.rest.size());
            table.arenas[run] = std::move(arena);
            progress.done.fetch_add(end - begin, std::memory_order_relaxed);
        }
    });
    if (first_fault.load() == SIZE_MAX) return true;
    *fault_line = first_fault.load();
    *fault = static_cast<LineFault>(first_kind.load());
    return false;
}

bool sort_and_write(const Lines& lines, const Request& request, KeyTable& table, Progress& progress,
                    const Sink& sink) {
    const Order order{table, request.reverse};
    const unsigned shares = request.threads;
    std::vector<Range> slices(shares);
    Record* all = table.records.data();
    const std::size_t n = table.records.size();
    progress.phase.store(PHASE_SORTING);
    on_threads(shares, [&](unsigned t) {
        Record* begin = all + n * t / shares;
        Record* end = all + n * (t + 1) / shares;
        std::sort(begin, end, order);
        slices[t] = {begin, end};
    });

    // Split the output into as many parts as there are threads, by keys taken evenly from the
    // sorted shares. A part's bounds are keys, so that records of equal keys all fall in one
    // part and -u sees them together.
    std::vector<Record> samples;
    const std::size_t per_share = shares > 1 ? 16 * std::size_t{shares} : 0;
    for (const Range& s : slices) {
        const std::size_t size = static_cast<std::size_t>(s.end - s.begin);
        for (std::size_t j = 0; j < per_share && size; ++j) samples.push_back(s.begin[size * j / per_share]);
    }
    std::sort(samples.begin(), samples.end(), order);
    const unsigned parts = shares;
    // bounds[p][s]: where part p starts in share s.
    std::vector<std::vector<const Record*>> bounds(parts + 1, std::vector<const Record*>(shares));
    for (unsigned s = 0; s < shares; ++s) {
        bounds[0][s] = slices[s].begin;
        bounds[parts][s] = slices[s].end;
    }
    auto key_before = [&](const Record& r, const Record& key) { return order.compare_keys(r, key) < 0; };
    for (unsigned p = 1; p < parts; ++p) {
        const Record& key = samples[samples.size() * p / parts];
        for (unsigned s = 0; s < shares; ++s)
            bounds[p][s] = std::lower_bound(bounds[p - 1][s], slices[s].end, key, key_before);
    }

    progress.total.store(n);
    progress.done.store(0);
    progress.phase.store(PHASE_WRITING);
    std::vector<Blocks> kept(parts);
    std::vector<char> part_ok(parts, 1);
    std::vector<std::thread> threads;
    auto merge_part = [&](unsigned p) {
        std::vector<Range> ranges;
        for (unsigned s = 0; s < shares; ++s) ranges.push_back({bounds[p][s], bounds[p + 1][s]});
        Emitter out{p == 0 ? &sink : nullptr, &kept[p]};
        merge(lines, request, order, std::move(ranges), out, progress);
        part_ok[p] = out.ok;
    };
    for (unsigned p = 1; p < parts; ++p) threads.emplace_back(merge_part, p);
    merge_part(0);
    bool ok = part_ok[0];
    for (unsigned p = 1; p < parts; ++p) {
        threads[p - 1].join();
        for (std::size_t b = 0; b < kept[p].blocks.size(); ++b) {
            ok = ok && sink.write(sink.context, kept[p].blocks[b].get(), kept[p].sizes[b]);
            kept[p].blocks[b].reset();
        }
    }
    return ok;
}

}  // namespace velmora::tool::sorting
