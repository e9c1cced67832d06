// What the LCID forms of the collation and mapping exports take from an LCID: the locale
// name they pass on to the name forms, and the ANSI code page of their ANSI forms.
#include "frame/status.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"

namespace velmora::nls {

namespace {

constexpr WCHAR EN_US[] = u"en-US";
// The custom UI default LCID names en-US rather than the default locale.
constexpr LCID CUSTOM_UI_DEFAULT_LCID = 0x1400;

}  // namespace

bool locale_name_of_lcid(LCID lcid, const WCHAR** name) {
    if (lcid == CUSTOM_UI_DEFAULT_LCID) {
        *name = EN_US;
        return true;
    }
    if (lcid == DEFAULT_LOCALE_LCID || is_default_lcid(lcid)) {
        *name = nullptr;
        return true;
    }
    const BYTE* entry = find_lcid_entry(lcid);
    if (!entry) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *name = pool_string(read_u16(entry + lcid_index_entry::NAME)).text;
    return true;
}

UINT ansi_code_page_of_lcid(LCID lcid, DWORD flags) {
    if (lcid == DEFAULT_LOCALE_LCID || (flags & LOCALE_USE_CP_ACP)) return GetACP();
    const BYTE* record = find_locale_by_lcid(lcid, nullptr);
    if (!record) return GetACP();
    if (!record_u16(record, field::SPECIFIC)) {
        // A neutral locale reads in the code page of the specific locale it stands for.
        if (const BYTE* specific = find_locale_by_lcid(record_u16(record, field::DEFAULT_LANGUAGE), nullptr))
            record = specific;
    }
    return record_u16(record, field::ANSI_CODE_PAGE);
}

}  // namespace velmora::nls
