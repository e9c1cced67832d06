// CompareStringEx, CompareStringW and CompareStringA. Most pairs are decided by the leading
// weights of their first differing units, without weighing; the rest go to the general
// comparison by the levels of the unit weigher (compare_levels.cpp).
#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

inline int order_of_weights(DWORD a, DWORD b) {
    return (a & ENTRY_WEIGHT) < (b & ENTRY_WEIGHT) ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// Units of a common prefix that the comparison by weights steps through one by one.
constexpr DWORD UNIT_BY_UNIT = 4;

// Most strings are decided on level 0 by the first units whose leading weights differ: while
// both strings hold units with leading weights that agree, or the same units that weigh
// alone, both put the same bytes on level 0. Anything else goes to the general comparison.
template <bool Table>
[[gnu::noinline]] int compare_by_weights(const sort_view& v, DWORD flags, const WCHAR* s1, DWORD n1,
                                         const WCHAR* s2, DWORD n2) {
    const bool linguistic = (flags & NORM_LINGUISTIC_CASING) != 0;
    const DWORD base = v.exception_base[linguistic];
    const DWORD* entries = v.entries[linguistic];
    const DWORD n = n1 < n2 ? n1 : n2;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD ea = entry_of<Table>(v, entries, base, s1[i]);
        if (s1[i] == s2[i]) {
            if (!(ea & ENTRY_WEIGHT) && !weighs_alone(ea, flags)) return compare_from(v.sort, flags, s1, n1, s2, n2, i);
            // A long run of the same units: skip to its end, which weighs the same in both
            // up to its last step.
            if (i == UNIT_BY_UNIT && i + 1 < n && s1[i + 1] == s2[i + 1]) {
                i = common_units(s1 + i, s2 + i, n - i) + i;
                if (i == n || !shared_step_ends<Table>(v, entries, flags, base, s1, i))
                    return compare_general(v, flags, s1, n1, s2, n2);
                --i;
            }
            continue;
        }
        const DWORD eb = entry_of<Table>(v, entries, base, s2[i]);
        if (!(ea & ENTRY_WEIGHT) || !(eb & ENTRY_WEIGHT)) return compare_from(v.sort, flags, s1, n1, s2, n2, i);
        if ((ea ^ eb) & ENTRY_WEIGHT) return order_of_weights(ea, eb);
        if ((ea | eb) & ENTRY_MORE) return compare_from(v.sort, flags, s1, n1, s2, n2, i);
    }
    // Equal so far: a longer string whose next unit has a leading weight has more on level 0.
    if (n1 != n2 && (entry_of<Table>(v, entries, base, n1 > n2 ? s1[n] : s2[n]) & ENTRY_WEIGHT))
        return n1 > n2 ? CSTR_GREATER_THAN : CSTR_LESS_THAN;
    return compare_from(v.sort, flags, s1, n1, s2, n2, n);
}

// The comparison under a sort's view, its commonest case in line: Latin units with different
// leading weights at the start decide at once.
[[gnu::always_inline]] inline int compare_in_view(const sort_view& v, DWORD flags, const WCHAR* s1, DWORD n1,
                                                  const WCHAR* s2, DWORD n2) {
    if (n1 && n2 && s1[0] != s2[0] && s1[0] < ENTRY_UNITS && s2[0] < ENTRY_UNITS) {
        if (const DWORD* entries = v.entries[(flags & NORM_LINGUISTIC_CASING) != 0]) {
            const DWORD ea = entries[s1[0]], eb = entries[s2[0]];
            if ((ea & ENTRY_WEIGHT) && (eb & ENTRY_WEIGHT) && ((ea ^ eb) & ENTRY_WEIGHT)) [[likely]]
                return order_of_weights(ea, eb);
        }
    }
    if (v.entries[0]) return compare_by_weights<true>(v, flags, s1, n1, s2, n2);
    return compare_by_weights<false>(v, flags, s1, n1, s2, n2);
}

}  // namespace

int compare_linguistic(const BYTE* sort, DWORD flags, const WCHAR* s1, DWORD n1, const WCHAR* s2, DWORD n2) {
    const sort_view v = view_of_sort(sort);
    return compare_in_view(v, flags, s1, n1, s2, n2);
}

}  // namespace velmora::nls

using namespace velmora;
using namespace velmora::nls;

namespace {

// The string checks of CompareStringEx once the sort is known.
[[gnu::always_inline]] inline int compare_checked(const sort_view& v, DWORD flags, LPCWSTR string1, int length1,
                                                  LPCWSTR string2, int length2) {
    if (!string1 || !string2) [[unlikely]] return frame::fail_with(ERROR_INVALID_PARAMETER);
    SIZE_T n1 = static_cast<DWORD>(length1), n2 = static_cast<DWORD>(length2);
    // One test for both lengths: a negative one reads as above the limit too.
    if (static_cast<DWORD>(length1 | length2) > MAX_COLLATION_LENGTH) {
        if (length1 < 0) n1 = base::wide_length(string1);
        if (length2 < 0) n2 = base::wide_length(string2);
        if (n1 > MAX_COLLATION_LENGTH || n2 > MAX_COLLATION_LENGTH) return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    return compare_in_view(v, flags, string1, static_cast<DWORD>(n1), string2, static_cast<DWORD>(n2));
}

// A locale name that is not the one remembered last: the name search, then the comparison.
[[gnu::noinline]] int compare_after_lookup(LPCWSTR locale_name, DWORD flags, LPCWSTR string1, int length1,
                                           LPCWSTR string2, int length2) {
    const BYTE* sort = find_collation_sort(locale_name);
    if (!sort) return 0;
    const sort_view v = view_of_sort(sort);
    return compare_checked(v, flags, string1, length1, string2, length2);
}

}  // namespace

VELMORA_API int WINAPI CompareStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR string1, int length1,
                                       LPCWSTR string2, int length2, LPNLSVERSIONINFO, LPVOID, LPARAM) {
    if (flags & ~COMPARE_STRING_FLAGS) [[unlikely]] return frame::fail_with(ERROR_INVALID_FLAGS);
    const sort_view* view = remembered_sort(locale_name);
    if (!view) [[unlikely]]
        return compare_after_lookup(locale_name, flags, string1, length1, string2, length2);
    return compare_checked(*view, flags, string1, length1, string2, length2);
}

namespace {

// Lowercase letters, digits and the space, after folding A-Z.
inline bool ascii_path_unit(WCHAR u) { return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' '; }

// The invariant locale's ASCII comparison: 0 when it cannot decide.
int ascii_compare(const WCHAR* a, DWORD na, const WCHAR* b, DWORD nb) {
    const DWORD n = na < nb ? na : nb;
    for (DWORD i = 0; i < n; ++i) {
        WCHAR x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<WCHAR>(x + 0x20);
        if (y >= u'A' && y <= u'Z') y = static_cast<WCHAR>(y + 0x20);
        if (!ascii_path_unit(x) || !ascii_path_unit(y)) return 0;
        if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return na == nb ? CSTR_EQUAL : 0;
}

}  // namespace

VELMORA_API int WINAPI CompareStringW(LCID lcid, DWORD flags, PCNZWCH string1, int length1, PCNZWCH string2,
                                      int length2) {
    if (lcid == LOCALE_INVARIANT && flags == NORM_IGNORECASE && string1 && string2 && length1 >= 0 &&
        length2 >= 0 && static_cast<DWORD>(length1) <= MAX_COLLATION_LENGTH &&
        static_cast<DWORD>(length2) <= MAX_COLLATION_LENGTH) {
        if (int r = ascii_compare(string1, static_cast<DWORD>(length1), string2, static_cast<DWORD>(length2)))
            return r;
    }
    const WCHAR* name;
    if (!locale_name_of_lcid(lcid, &name)) return 0;
    return CompareStringEx(name, flags, string1, length1, string2, length2, nullptr, nullptr, 0);
}

namespace {

// ANSI strings below 131 bytes convert into a local buffer of 130 units.
constexpr int ANSI_LOCAL_UNITS = 130;

int ansi_length(const char* s, int length) {
    if (length >= 0) return length;
    const char* p = s;
    while (*p) ++p;
    SIZE_T n = static_cast<SIZE_T>(p - s);
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

}  // namespace

VELMORA_API int WINAPI CompareStringA(LCID lcid, DWORD flags, PCNZCH string1, int length1, PCNZCH string2,
                                      int length2) {
    if (!string1 || !string2) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (flags & SORT_DIGITSASNUMBERS) return frame::fail_with(ERROR_INVALID_FLAGS);
    length1 = ansi_length(string1, length1);
    length2 = ansi_length(string2, length2);
    const UINT code_page = ansi_code_page_of_lcid(lcid, flags);
    ansi_text<ANSI_LOCAL_UNITS> a, b;
    if (!a.convert(code_page, string1, length1, length1 <= ANSI_LOCAL_UNITS) ||
        !b.convert(code_page, string2, length2, length2 <= ANSI_LOCAL_UNITS))
        return 0;
    return CompareStringW(lcid, flags, a.text, a.length, b.text, b.length);
}
