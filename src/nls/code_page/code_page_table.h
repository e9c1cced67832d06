// The library's code page tables (src/nls/data/cp*.nls, linked by code_page_data.S, read by
// code_page_reader.h) and the code page descriptors shared by the code page exports.
//
// Both tables map every byte and unit below 0x80 to itself (the generator checks
// it), so the converters copy whole ASCII blocks without lookups.
#pragma once

#include <atomic>
#include <cstring>

#include "base/errors.h"
#include "base/types.h"
#include "frame/status.h"
#include "nls/code_page/code_page_reader.h"

extern "C" const WORD velmora_nls_cp1252[];
extern "C" const WORD velmora_nls_cp950[];

namespace velmora::nls {

// The bytes from 0x80 up whose multibyte-table entry is not the byte itself lie
// in [low, high] (1252: 0x80-0x9F); likewise the units 0x80-0xFF whose wide-char
// entry is not the unit itself. Blocks outside those ranges convert by widening
// or narrowing alone. Empty ranges have low > high.
struct latin_ranges {
    BYTE mb_low, mb_high, wide_low, wide_high;
};
static_assert(sizeof(latin_ranges) == 4);

inline latin_ranges find_latin_ranges(const code_page_table& t) {
    latin_ranges r{0xFF, 0, 0xFF, 0};
    for (int b = 0x80; b < 0x100; ++b) {
        if (t.multibyte[b] != b) {
            if (b < r.mb_low) r.mb_low = static_cast<BYTE>(b);
            r.mb_high = static_cast<BYTE>(b);
        }
        if (t.char_of(static_cast<WCHAR>(b)) != b) {
            if (b < r.wide_low) r.wide_low = static_cast<BYTE>(b);
            r.wide_high = static_cast<BYTE>(b);
        }
    }
    return r;
}

inline code_page_table table_1252() { return read_code_page_table(velmora_nls_cp1252); }
inline code_page_table table_950() { return read_code_page_table(velmora_nls_cp950); }

// The ranges of the 1252 table, found on first use. A found value is never 0
// (its low bytes are at least 0x80), and racing first calls store the same one.
inline latin_ranges latin_ranges_1252() {
    constinit static std::atomic<std::uint32_t> cache{0};
    std::uint32_t v = cache.load(std::memory_order_relaxed);
    latin_ranges r;
    if (v == 0) {
        r = find_latin_ranges(table_1252());
        std::memcpy(&v, &r, sizeof v);
        cache.store(v, std::memory_order_relaxed);
        return r;
    }
    std::memcpy(&r, &v, sizeof r);
    return r;
}

// The checks both converters make first, in their order, each failing with
// ERROR_INVALID_PARAMETER: CP_OEMCP becomes 950 (CP_ACP stays 0 and selects the
// 950 table); a negative destination length, a source length below -1 or of 0, a null source; a code
// page other than 0, 950, 1252 and 65001; a destination length without a destination.
inline bool check_conversion_arguments(UINT& code_page, const void* source, int source_length,
                                       const void* destination, int destination_length) {
    if (code_page == 1) code_page = 950;
    if (destination_length < 0 || source_length < -1 || source_length == 0 || source == nullptr ||
        (code_page != 0 && code_page != 950 && code_page != 1252 && code_page != 65001) ||
        (destination_length != 0 && destination == nullptr)) {
        frame::set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The last argument check of both converters, once the source is measured: a destination
// that overlaps the source is refused, as the conversions read the source while they write.
inline bool check_no_overlap(const void* source, SIZE_T source_bytes, const void* destination,
                             SIZE_T destination_bytes) {
    const auto s = reinterpret_cast<ULONG_PTR>(source), d = reinterpret_cast<ULONG_PTR>(destination);
    if (destination_bytes == 0 || d >= s + source_bytes || s >= d + destination_bytes) return true;
    frame::set_last_error(ERROR_INVALID_PARAMETER);
    return false;
}

inline bool is_private_use(WCHAR u) { return u >= 0xE000 && u <= 0xF8FF; }

// A known code page: enough to answer GetCPInfo, IsValidCodePage and IsDBCSLeadByteEx.
struct code_page_descriptor {
    WORD code_page;
    WORD max_char_size;     // 1, 2, 4 (UTF-8) or 5 (UTF-7)
    BYTE default_char[2];   // second byte 0 for a single byte
    BYTE lead_ranges[12];   // (first, last) pairs, ended by a first byte of 0
};

// The descriptor of `code_page` (after CP_ACP, CP_OEMCP, CP_MACCP and
// CP_THREAD_ACP are resolved by the caller), or null.
const code_page_descriptor* find_code_page_descriptor(UINT code_page);

}  // namespace velmora::nls
