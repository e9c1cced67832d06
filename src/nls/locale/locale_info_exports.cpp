// GetLocaleInfoW, GetLocaleInfoEx and GetLocaleInfoA: entry checks, locale selection and, for
// the ANSI form, the conversion of the engine's text.
#include "base/heap_block.h"
#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

bool check_info_buffer(const void* buffer, int length) {
    if (length < 0 || (buffer == nullptr && length != 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return true;
}

// The ANSI code page of a selected locale: the process's for LOCALE_USE_CP_ACP and for
// Unicode-only locales.
UINT ansi_code_page(const BYTE* record, LCTYPE item) {
    UINT cp = record_u16(record, field::ANSI_CODE_PAGE);
    return (item & LOCALE_USE_CP_ACP) || cp == CP_UTF8 ? GetACP() : cp;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;

VELMORA_API int WINAPI GetLocaleInfoW(LCID locale, LCTYPE item, LPWSTR data, int length) {
    if (!nls::check_info_buffer(data, length)) return 0;
    nls::selected_locale selected;
    if (!nls::select_locale_by_lcid(locale, &selected)) return 0;
    return nls::locale_info(selected, item, data, length);
}

VELMORA_API int WINAPI GetLocaleInfoEx(LPCWSTR name, LCTYPE item, LPWSTR data, int length) {
    nls::selected_locale selected;
    if (!nls::select_locale_by_name(name, &selected)) return 0;
    if (!nls::check_info_buffer(data, length)) return 0;
    return nls::locale_info(selected, item, data, length);
}

VELMORA_API int WINAPI GetLocaleInfoA(LCID locale, LCTYPE item, LPSTR data, int length) {
    if (!nls::check_info_buffer(data, length)) return 0;
    if ((item & 0xFFFF) == LOCALE_SSHORTTIME || (item & LOCALE_RETURN_GENITIVE_NAMES))
        return velmora::frame::fail_with(ERROR_INVALID_FLAGS);
    nls::selected_locale selected;
    if (!nls::select_locale_by_lcid(locale, &selected)) return 0;
    if ((item & 0xFFFF) == LOCALE_FONTSIGNATURE || (item & LOCALE_RETURN_NUMBER))
        return 2 * nls::locale_info(selected, item, reinterpret_cast<WCHAR*>(data), length / 2);
    int units = nls::locale_info(selected, item, nullptr, 0);
    if (units == 0) return 0;
    velmora::base::heap_block block;
    WCHAR* text = block.allocate_units<WCHAR>(static_cast<unsigned>(units));
    if (!text) return velmora::frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    units = nls::locale_info(selected, item, text, units);
    if (units == 0) return 0;
    return WideCharToMultiByte(nls::ansi_code_page(selected.record, item), 0, text, units, data, length, nullptr,
                               nullptr);
}
