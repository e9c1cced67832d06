// FoldStringW: digit folding, ligature expansion and the four normalization forms, alone or with
// digit folding first.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/native.h"
#include "base/status.h"
#include "base/wide_length.h"
#include "frame/status.h"
#include "nls/mapping/char_props.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"

using namespace velmora;
using namespace velmora::nls;

namespace velmora::nls {

namespace {

struct ligature {
    WCHAR unit;
    WCHAR expansion[4];  // NUL-padded
};

// Sorted by unit, for the binary search.
constexpr ligature LIGATURES[] = {
    {0x00C6, u"AE"}, {0x00DE, u"TH"}, {0x00DF, u"ss"}, {0x00E6, u"ae"}, {0x00FE, u"th"},
    {0x0132, u"IJ"}, {0x0133, u"ij"}, {0x0152, u"OE"}, {0x0153, u"oe"}, {0x01C4, u"D\u017D"},
    {0x01C5, u"D\u017E"}, {0x01C6, u"d\u017E"}, {0x01C7, u"LJ"}, {0x01C8, u"Lj"}, {0x01C9, u"lj"},
    {0x01CA, u"NJ"}, {0x01CB, u"Nj"}, {0x01CC, u"nj"}, {0x01E2, u"\u0100\u0112"}, {0x01E3, u"\u0101\u0113"},
    {0x01F1, u"DZ"}, {0x01F2, u"Dz"}, {0x01F3, u"dz"}, {0x01FC, u"\u00C1\u00C9"}, {0x01FD, u"\u00E1\u00E9"},
    {0x05F0, u"\u05D5\u05D5"}, {0x05F1, u"\u05D5\u05D9"}, {0x05F2, u"\u05D9\u05D9"}, {0xFB00, u"ff"},
    {0xFB01, u"fi"}, {0xFB02, u"fl"}, {0xFB03, u"ffi"}, {0xFB04, u"ffl"}, {0xFB05, u"\u017Ft"}, {0xFB06, u"st"},
};
static_assert(sizeof LIGATURES / sizeof LIGATURES[0] == 35);

const ligature* find_ligature(WCHAR unit) {
    int lo = 0, hi = static_cast<int>(sizeof LIGATURES / sizeof LIGATURES[0]) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (LIGATURES[mid].unit == unit) return &LIGATURES[mid];
        if (LIGATURES[mid].unit < unit) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// The work a flag combination asks for: digit folding first, then one of normalization (a form
// of the native normalizer) and ligature expansion.
struct fold_plan {
    bool digits;
    ULONG form;  // 0: none
    bool ligatures;
};

bool fold_work(DWORD flags, fold_plan* w) {
    *w = {(flags & MAP_FOLDDIGITS) != 0, 0, false};
    switch (flags & ~MAP_FOLDDIGITS) {
    case 0: return w->digits;
    case MAP_FOLDCZONE:
    case MAP_FOLDCZONE | MAP_PRECOMPOSED: w->form = NormalizationKC; return true;
    case MAP_PRECOMPOSED: w->form = NormalizationC; return true;
    case MAP_COMPOSITE: w->form = NormalizationD; return true;
    case MAP_FOLDCZONE | MAP_COMPOSITE: w->form = NormalizationKD; return true;
    case MAP_EXPAND_LIGATURES:
    case MAP_EXPAND_LIGATURES | MAP_FOLDCZONE: w->ligatures = true; return true;
    default: return false;
    }
}

// The library's own steps write nothing unless the whole output fits (a capacity of 0 measures).
struct unit_writer {
    WCHAR* out;
    unsigned long long capacity;
    unsigned long long length = 0;
    void put(WCHAR u) {
        if (length < capacity) out[length] = u;
        ++length;
    }
};

unsigned long long fold_digits(const WCHAR* s, DWORD n, WCHAR* out, unsigned long long capacity) {
    const BYTE* table = digit_folding_table();
    unit_writer w{out, capacity};
    for (DWORD i = 0; i < n; ++i) {
        const WCHAR u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            const DWORD c = delta_map_pair(table, u, s[++i]);
            if (c <= 0xFFFF) {
                w.put(static_cast<WCHAR>(c));
            } else {
                w.put(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
                w.put(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
            }
        } else {
            w.put(delta_map(table, u));
        }
    }
    return w.length;
}

unsigned long long expand_ligatures(const WCHAR* s, DWORD n, WCHAR* out, unsigned long long capacity) {
    unit_writer w{out, capacity};
    for (DWORD i = 0; i < n; ++i) {
        const ligature* l = find_ligature(s[i]);
        if (!l) {
            w.put(s[i]);
            continue;
        }
        for (int k = 0; k < 4 && l->expansion[k]; ++k) w.put(l->expansion[k]);
    }
    return w.length;
}

constexpr unsigned long long MAX_NATIVE_UNITS = 0x7FFFFFFF;

// One pass of the work from `s` into `out`. STATUS_SUCCESS when the output fit (or `capacity` is
// 0, a measure), STATUS_BUFFER_TOO_SMALL with *needed known, or the normalizer's failure.
NTSTATUS run_fold(const fold_plan& w, const WCHAR* s, DWORD n, WCHAR* out, unsigned long long capacity,
                  unsigned long long* needed) {
    base::heap_block middle;
    if (w.digits && !w.form && !w.ligatures) {
        *needed = fold_digits(s, n, nullptr, 0);
        if (capacity == 0) return STATUS_SUCCESS;
        if (*needed > capacity) return STATUS_BUFFER_TOO_SMALL;
        fold_digits(s, n, out, capacity);
        return STATUS_SUCCESS;
    }
    if (w.digits) {  // folding never lengthens: the block of the source length holds it
        WCHAR* folded = middle.allocate_units<WCHAR>(n);
        if (!folded) return STATUS_NO_MEMORY;
        n = static_cast<DWORD>(fold_digits(s, n, folded, n));
        s = folded;
    }
    if (w.ligatures) {
        *needed = expand_ligatures(s, n, nullptr, 0);
        if (capacity == 0) return STATUS_SUCCESS;
        if (*needed > capacity) return STATUS_BUFFER_TOO_SMALL;
        expand_ligatures(s, n, out, capacity);
        return STATUS_SUCCESS;
    }
    LONG length = static_cast<LONG>(capacity < MAX_NATIVE_UNITS ? capacity : MAX_NATIVE_UNITS);
    const NTSTATUS status = RtlNormalizeString(w.form, s, static_cast<LONG>(n), out, &length);
    if (status == STATUS_SUCCESS || status == STATUS_BUFFER_TOO_SMALL) *needed = static_cast<unsigned long long>(length);
    return status;
}

}  // namespace

}  // namespace velmora::nls

VELMORA_API int WINAPI FoldStringW(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                   int destination_length) {
    if (destination_length < 0 || source_length < -1 || source_length == 0 || !source || source == destination ||
        (!destination && destination_length))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    fold_plan work;
    if (!fold_work(flags, &work)) return frame::fail_with(ERROR_INVALID_FLAGS);
    // -1: the string and its terminator.
    const DWORD n = source_length == -1 ? static_cast<DWORD>(base::wide_length(source) + 1)
                                        : static_cast<DWORD>(source_length);
    unsigned long long needed = 0;
    NTSTATUS status;
    if (destination_length == 0 && work.form) {
        // Measured by doing the work into a scratch block, redone into a block of the needed
        // length when that was too small.
        base::heap_block scratch;
        const unsigned long long scratch_units = 4ull * n;
        WCHAR* units = scratch.allocate_units<WCHAR>(scratch_units);
        if (!units) return frame::fail_with(ERROR_OUTOFMEMORY);
        status = run_fold(work, source, n, units, scratch_units, &needed);
        if (status == STATUS_BUFFER_TOO_SMALL) {
            units = scratch.allocate_units<WCHAR>(needed);
            if (!units) return frame::fail_with(ERROR_OUTOFMEMORY);
            status = run_fold(work, source, n, units, needed, &needed);
        }
    } else {
        status = run_fold(work, source, n, destination, static_cast<unsigned long long>(destination_length), &needed);
    }
    if (status == STATUS_SUCCESS) return static_cast<int>(needed);
    // A destination too small is a failure: the needed length alone would read as success.
    if (status == STATUS_BUFFER_TOO_SMALL) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    return frame::fail_status(status);
}
