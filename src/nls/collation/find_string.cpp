// FindNLSStringEx, FindNLSString, FindStringOrdinal and StrRStrIW: one string inside another,
// by the sort's weights or by code units.
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

inline bool single_flag(DWORD f) { return f && !(f & (f - 1)); }

struct search_state {
    weigh_context context;
    const WCHAR* source;
    DWORD source_length;
    key_builder value;   // finalized
    key_builder window;
};

// The length of the shortest window from `start` whose weights equal the value's, or -1.
int match_at(search_state& s, DWORD start) {
    const key_level& want = s.value.levels[LEVEL_PRIMARY];
    key_builder& w = s.window;
    const key_level& have = w.levels[LEVEL_PRIMARY];
    const WCHAR* text = s.source + start;
    const DWORD rest = s.source_length - start;
    clear_builder(w);
    DWORD p = 0;
    while (have.length < want.length) {
        if (p >= rest) return -1;
        DWORD before = have.length;
        p += weigh_step(s.context, text, rest, p, w);
        if (have.length > want.length) return -1;
        if (std::memcmp(have.data + before, want.data + before, have.length - before) != 0) return -1;
    }
    // The primary weights agree over [start, start + p): widen the window until the other
    // levels agree too, or the primary weights stop agreeing.
    DWORD end = p;
    for (;;) {
        if (have.length == want.length) {
            finalize_builder(w, s.context.sort_flags);
            if (compare_tail_levels(w, s.value) == 0) return static_cast<int>(end);
        }
        if (end >= rest) return -1;
        ++end;
        clear_builder(w);
        weigh_all(s.context, text, end, w);
        if (have.length > want.length || std::memcmp(have.data, want.data, have.length) != 0) return -1;
    }
}

}  // namespace

}  // namespace velmora::nls

using namespace velmora;
using namespace velmora::nls;

VELMORA_API int WINAPI FindNLSStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR source, int source_length,
                                       LPCWSTR value, int value_length, LPINT found_length, LPNLSVERSIONINFO,
                                       LPVOID, LPARAM) {
    const DWORD find = flags & FIND_POSITION_FLAGS;
    if ((flags & ~FIND_STRING_FLAGS) || (find && !single_flag(find))) return frame::fail_with(ERROR_INVALID_FLAGS, -1);
    if (!source || !value || source_length < -1 || source_length == 0 || value_length < -1 || value_length == 0)
        return frame::fail_with(ERROR_INVALID_PARAMETER, -1);
    const BYTE* sort = collation_sort(locale_name);
    if (!sort) return -1;
    SIZE_T n = source_length < 0 ? base::wide_length(source) : static_cast<SIZE_T>(source_length);
    SIZE_T m = value_length < 0 ? base::wide_length(value) : static_cast<SIZE_T>(value_length);
    if (n > MAX_COLLATION_LENGTH || m > MAX_COLLATION_LENGTH) return frame::fail_with(ERROR_INVALID_PARAMETER, -1);
    const DWORD mode = find ? find : FIND_FROMSTART;
    if (m == 0) {
        if (found_length) *found_length = 0;
        return mode == FIND_ENDSWITH || mode == FIND_FROMEND ? static_cast<int>(n) : 0;
    }

    search_state s;
    init_weigh_context(s.context, sort, flags, weigh_mode::comparison);
    s.source = source;
    s.source_length = static_cast<DWORD>(n);
    key_storage<PRIMARY_INLINE_LARGE> value_storage;
    key_storage<PRIMARY_INLINE_SMALL> window_storage;
    init_builder(s.value, static_cast<DWORD>(m), flags, value_storage);
    init_builder(s.window, static_cast<DWORD>(n), flags, window_storage);
    weigh_all(s.context, value, static_cast<DWORD>(m), s.value);
    finalize_builder(s.value, s.context.sort_flags);

    // Every start has at most one match (its shortest window), so the last match of an
    // ascending walk is the first of a descending one.
    int found_start = -1, found = -1;
    if (mode == FIND_STARTSWITH) {
        if (n) found = match_at(s, 0);
        if (found >= 0) found_start = 0;
    } else if (mode == FIND_FROMSTART) {
        for (DWORD start = 0; start < n && found < 0; ++start) {
            found = match_at(s, start);
            if (found >= 0) found_start = static_cast<int>(start);
        }
    } else {
        for (DWORD start = static_cast<DWORD>(n); start-- > 0 && found < 0;) {
            found = match_at(s, start);
            if (found >= 0) found_start = static_cast<int>(start);
        }
        if (mode == FIND_ENDSWITH && found >= 0 && static_cast<SIZE_T>(found_start) + found != n) found = -1;
    }
    if (found < 0) {
        frame::set_last_error(ERROR_SUCCESS);
        return -1;
    }
    if (found_length) *found_length = found;
    return found_start;
}

VELMORA_API int WINAPI FindNLSString(LCID locale, DWORD flags, LPCWSTR source, int source_length, LPCWSTR value,
                                     int value_length, LPINT found_length) {
    const WCHAR* name;
    if (!locale_name_of_lcid(locale, &name)) return -1;
    return FindNLSStringEx(name, flags, source, source_length, value, value_length, found_length, nullptr, nullptr,
                           0);
}

VELMORA_API int WINAPI FindStringOrdinal(DWORD flags, LPCWSTR source, int source_length, LPCWSTR value,
                                         int value_length, BOOL ignore_case) {
    if (!source || !value || source_length < -1 || value_length < -1)
        return frame::fail_with(ERROR_INVALID_PARAMETER, -1);
    if (flags != FIND_STARTSWITH && flags != FIND_ENDSWITH && flags != FIND_FROMSTART && flags != FIND_FROMEND)
        return frame::fail_with(ERROR_INVALID_FLAGS, -1);
    SIZE_T n = source_length < 0 ? base::wide_length(source) : static_cast<SIZE_T>(source_length);
    SIZE_T m = value_length < 0 ? base::wide_length(value) : static_cast<SIZE_T>(value_length);
    frame::set_last_error(ERROR_SUCCESS);
    if (m > n) return -1;
    const SIZE_T d = n - m;
    const auto fold = static_cast<BOOLEAN>(ignore_case & 0xFF);
    auto equal_at = [&](SIZE_T position) {
        return RtlCompareUnicodeStrings(source + position, m, value, m, fold) == 0;
    };
    switch (flags) {
    case FIND_FROMSTART:
        for (SIZE_T i = 0; i <= d; ++i)
            if (equal_at(i)) return static_cast<int>(i);
        return -1;
    case FIND_FROMEND:
        for (SIZE_T i = d + 1; i-- > 0;)
            if (equal_at(i)) return static_cast<int>(i);
        return -1;
    case FIND_STARTSWITH:
        return equal_at(0) ? 0 : -1;
    default:
        return equal_at(d) ? static_cast<int>(d) : -1;
    }
}

VELMORA_API LPWSTR WINAPI StrRStrIW(LPCWSTR source, LPCWSTR last, LPCWSTR search) {
    if (!source || !search || !*search) return nullptr;
    const SIZE_T n = base::wide_length(search);
    const WCHAR* bound;
    if (last) {
        SIZE_T tail = base::wide_length(last);
        bound = last + (n - 1 < tail ? n - 1 : tail);
    } else {
        bound = source + base::wide_length(source);
    }
    const WCHAR* found = nullptr;
    for (const WCHAR* p = source; p + n <= bound && *p; ++p) {
        if (CompareStringEx(nullptr, NORM_IGNORECASE, p, 1, search, 1, nullptr, nullptr, 0) != CSTR_EQUAL) continue;
        // Fewer than n units before the terminator: the terminator takes part.
        SIZE_T units = 1;
        while (units < n && p[units - 1]) ++units;
        if (CompareStringEx(nullptr, NORM_IGNORECASE, p, static_cast<int>(units), search, static_cast<int>(n), nullptr, nullptr, 0) ==
            CSTR_EQUAL)
            found = p;
    }
    return const_cast<LPWSTR>(found);
}
