// The output conventions of the information engines, the number printers and locale
// selection for the LCID and name forms.
#include "frame/status.h"
#include "nls/locale/locale_info.h"

namespace velmora::nls {

int put_text(const WCHAR* text, DWORD units, WCHAR* buffer, int length) {
    const int needed = static_cast<int>(units) + 1;
    if (length == 0) return needed;
    if (needed > length) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    offered_copy(buffer, text, static_cast<SIZE_T>(units) * sizeof(WCHAR));
    buffer[units] = 0;
    return needed;
}

DWORD print_decimal(DWORD value, DWORD min_digits, WCHAR* out) {
    WCHAR reversed[10];
    DWORD n = 0;
    do {
        reversed[n++] = static_cast<WCHAR>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    DWORD at = 0;
    for (; at + n < min_digits; ++at) out[at] = u'0';
    while (n) out[at++] = reversed[--n];
    return at;
}

DWORD print_hex(DWORD value, DWORD digits, bool upper, WCHAR* out) {
    const char16_t* set = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    for (DWORD i = 0; i < digits; ++i) out[i] = set[(value >> (4 * (digits - 1 - i))) & 0xF];
    return digits;
}

bool select_locale_by_lcid(LCID lcid, selected_locale* selected) {
    if (is_default_lcid(lcid)) {
        selected->record = default_locale_record();
        selected->lcid = DEFAULT_LOCALE_LCID;
        if (!selected->record) return frame::fail_with(ERROR_INVALID_PARAMETER);
        return true;
    }
    const BYTE* record = find_locale_by_lcid(lcid, nullptr);
    if (!record) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (!is_specific(record)) {
        locale_match specific;
        if (find_locale_by_name(record_string(record, field::SORT_LOCALE).text, &specific)) record = specific.record;
    }
    selected->record = record;
    selected->lcid = lcid;
    return true;
}

bool select_locale_by_name(const WCHAR* name, selected_locale* selected) {
    locale_match match;
    if (!find_locale_by_name(name, &match)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    selected->record = match.record;
    selected->lcid = match.lcid;
    return true;
}

}  // namespace velmora::nls
