// LCMapStringEx, LCMapStringW and LCMapStringA: the argument checks, then the sort key writer or
// the string mapper.
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "nls/mapping/string_mapping.h"

namespace velmora::nls {

namespace {

constexpr DWORD NO_EFFECT_BIT = 0x40000000;
constexpr DWORD CASE_FLAGS = LCMAP_LOWERCASE | LCMAP_UPPERCASE;
constexpr int ANSI_LOCAL_UNITS = 260;

// The mapper's flag checks; false with ERROR_INVALID_FLAGS for a combination it refuses.
bool mapping_flags_valid(DWORD flags) {
    if ((flags & CASE_FLAGS) == CASE_FLAGS) return false;
    const DWORD main = flags & ~(CASE_FLAGS | LCMAP_BYTEREV | LCMAP_LINGUISTIC_CASING);
    switch (main) {
    case 0:
        return (flags & (CASE_FLAGS | LCMAP_BYTEREV)) != 0;
    case NORM_IGNORENONSPACE:
    case NORM_IGNORESYMBOLS:
    case NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS:
        return !(flags & (CASE_FLAGS | LCMAP_LINGUISTIC_CASING));
    case LCMAP_HIRAGANA:
    case LCMAP_KATAKANA:
    case LCMAP_HALFWIDTH:
    case LCMAP_FULLWIDTH:
    case LCMAP_HIRAGANA | LCMAP_HALFWIDTH:
    case LCMAP_KATAKANA | LCMAP_HALFWIDTH:
    case LCMAP_HIRAGANA | LCMAP_FULLWIDTH:
    case LCMAP_KATAKANA | LCMAP_FULLWIDTH:
    case LCMAP_SIMPLIFIED_CHINESE:
    case LCMAP_TRADITIONAL_CHINESE:
        return true;
    default:
        return false;
    }
}

}  // namespace

}  // namespace velmora::nls

using namespace velmora;
using namespace velmora::nls;

VELMORA_API int WINAPI LCMapStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR source, int source_length,
                                     LPWSTR destination, int destination_length, LPNLSVERSIONINFO, LPVOID, LPARAM) {
    if (destination_length < 0 || source_length == 0 || !source || (!destination && destination_length))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    // With a length of -1 the terminator is mapped too.
    const SIZE_T n = source_length < 0 ? base::wide_length(source) + 1 : static_cast<SIZE_T>(source_length);
    if (source == destination && (flags & ~(CASE_FLAGS | NO_EFFECT_BIT))) return frame::fail_with(ERROR_INVALID_FLAGS);
    const BYTE* sort = nullptr;
    if (flags & (CASE_FLAGS | LCMAP_SORTKEY)) {
        sort = collation_sort(locale_name);
        if (!sort) return 0;
    }
    if (flags & (LCMAP_SORTHANDLE | LCMAP_HASH)) return 0;
    if (n > MAX_COLLATION_LENGTH) return frame::fail_with(ERROR_INVALID_PARAMETER);
    flags &= ~NO_EFFECT_BIT;
    if (flags & LCMAP_SORTKEY)
        return write_sort_key(sort, flags, source, static_cast<DWORD>(n), reinterpret_cast<BYTE*>(destination),
                              static_cast<DWORD>(destination_length));
    if (!mapping_flags_valid(flags)) return frame::fail_with(ERROR_INVALID_FLAGS);
    return map_string(sort, flags, source, static_cast<DWORD>(n), destination, static_cast<DWORD>(destination_length));
}

VELMORA_API int WINAPI LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int source_length,
                                    LPWSTR destination, int destination_length) {
    const WCHAR* name;
    if (!locale_name_of_lcid(locale, &name)) return 0;
    return LCMapStringEx(name, flags, source, source_length, destination, destination_length, nullptr, nullptr, 0);
}

VELMORA_API int WINAPI LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int source_length, LPSTR destination,
                                    int destination_length) {
    if (source_length == 0 || !source || destination_length < 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const UINT code_page = ansi_code_page_of_lcid(locale, flags);
    ansi_text<ANSI_LOCAL_UNITS> wide;
    if (!wide.convert(code_page, source, source_length, true)) return 0;
    const WCHAR* name;
    if (!locale_name_of_lcid(locale, &name)) return 0;
    if (flags & LCMAP_SORTKEY) {
        if (static_cast<const void*>(source) == static_cast<const void*>(destination))
            return frame::fail_with(ERROR_INVALID_FLAGS);
        return LCMapStringEx(name, flags, wide.text, wide.length, reinterpret_cast<LPWSTR>(destination),
                             destination_length, nullptr, nullptr, 0);
    }
    if (flags & SORT_STRINGSORT) return frame::fail_with(ERROR_INVALID_FLAGS);
    const int measured = LCMapStringEx(name, flags, wide.text, wide.length, nullptr, 0, nullptr, nullptr, 0);
    if (measured <= 0) return 0;
    base::heap_block block;
    auto* mapped = block.allocate_units<WCHAR>(static_cast<unsigned>(measured));
    if (!mapped) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    const int result = LCMapStringEx(name, flags, wide.text, wide.length, mapped, measured, nullptr, nullptr, 0);
    if (result <= 0) return result;
    return WideCharToMultiByte(code_page, 0, mapped, result, destination, destination_length, nullptr, nullptr);
}
