// EnumTimeFormatsW and EnumTimeFormatsEx: the locale's time format list (or short time list)
// with its first entry read as the item, so the user's override of it applies.
#include <cstring>

#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

struct time_format_callback {
    TIMEFMT_ENUMPROCW plain;
    TIMEFMT_ENUMPROCEX extended;
    LPARAM parameter;
};

BOOL enumerate_time_formats(const time_format_callback& callback, const selected_locale& l, DWORD flags) {
    flags &= ~LOCALE_USE_CP_ACP;
    if (flags != 0 && flags != TIME_NOSECONDS) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const bool short_time = flags == TIME_NOSECONDS;
    const DWORD list = record_u32(l.record, short_time ? field::SHORT_TIMES : field::TIME_FORMATS);
    WCHAR text[ENUMERATION_UNITS];
    if (!locale_info(l, short_time ? LOCALE_SSHORTTIME : LOCALE_STIMEFORMAT, text, ENUMERATION_UNITS)) return FALSE;
    const DWORD count = pool_list_count(list);
    for (DWORD i = 0;; ++i) {
        BOOL go = callback.plain ? callback.plain(text) : callback.extended(text, callback.parameter);
        if (!go || i + 1 >= count) break;
        pool_text next = pool_list_entry(list, i + 1);
        if (next.length >= ENUMERATION_UNITS) break;
        std::memcpy(text, next.text, (next.length + 1) * sizeof(WCHAR));
    }
    return TRUE;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;

VELMORA_API BOOL WINAPI EnumTimeFormatsW(TIMEFMT_ENUMPROCW callback, LCID locale, DWORD flags) {
    if (!callback) return velmora::frame::fail_with(ERROR_INVALID_PARAMETER);
    nls::selected_locale selected;
    if (!nls::select_locale_by_lcid(locale, &selected)) return FALSE;
    return nls::enumerate_time_formats({callback, nullptr, 0}, selected, flags);
}

VELMORA_API BOOL WINAPI EnumTimeFormatsEx(TIMEFMT_ENUMPROCEX callback, LPCWSTR name, DWORD flags, LPARAM parameter) {
    if (!callback) return velmora::frame::fail_with(ERROR_INVALID_PARAMETER);
    nls::selected_locale selected;
    if (!nls::select_locale_by_name(name, &selected)) return FALSE;
    return nls::enumerate_time_formats({nullptr, callback, parameter}, selected, flags);
}
