// Locale identification: names and LCIDs, validation, resolution, the fixed defaults, the
// thread locale and the enumerations of the locale table.
#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/locale/locale_name.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr LCID SORT_BITS = 0xF0000;
// A resolved name is looked up from at most this many units of the caller's name.
constexpr DWORD RESOLVE_UNITS = 84;
// EnumSystemLocalesEx copies each name here; longer ones are offered to the host.
constexpr DWORD ENUM_NAME_UNITS = 128;

constexpr WCHAR SYSTEM_DEFAULT_NAME[] = u"!x-sys-default-locale";

bool is_system_default_name(const WCHAR* name) {
    return compare_locale_name(name, SYSTEM_DEFAULT_NAME, sizeof SYSTEM_DEFAULT_NAME / sizeof(WCHAR) - 1) == 0;
}

// The specific record a neutral one stands for (itself when its sort-locale name is unknown).
const BYTE* specific_record_of(const BYTE* record) {
    if (is_specific(record)) return record;
    locale_match m;
    return find_locale_by_name(record_string(record, field::SORT_LOCALE).text, &m) ? m.record : record;
}

// The answer of ResolveLocaleName for a record: its name, or for a neutral one its specific
// locale's name.
pool_text resolved_name(const BYTE* record) {
    return record_string(record, is_specific(record) ? field::NAME : field::SORT_LOCALE);
}

bool is_name_unit(WCHAR c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
}

// The shortened lookups of an unknown name: cut at the last separator until a name is found.
bool resolve_by_parents(const WCHAR* name, pool_text* answer) {
    WCHAR copy[RESOLVE_UNITS + 1];
    DWORD n = 0;
    for (; n < RESOLVE_UNITS && name[n]; ++n) copy[n] = name[n];
    copy[n] = 0;
    for (;;) {
        DWORD cut = n;
        while (cut > 0 && copy[cut - 1] != u'-' && copy[cut - 1] != u'_') --cut;
        if (cut <= 1) return false;
        n = cut - 1;
        copy[n] = 0;
        locale_match m;
        if (find_locale_by_name(copy, &m)) {
            *answer = resolved_name(m.record);
            return true;
        }
    }
}

void print_lcid(LCID lcid, WCHAR (&text)[9]) {
    print_hex(lcid, 8, false, text);
    text[8] = 0;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;
using velmora::frame::fail_with;

VELMORA_API LCID WINAPI LocaleNameToLCID(LPCWSTR name, DWORD flags) {
    nls::locale_match m;
    if (!nls::find_locale_by_name(name, &m)) return fail_with(ERROR_INVALID_PARAMETER);
    if (!(flags & LOCALE_ALLOW_NEUTRAL_NAMES) && !nls::is_specific(m.record))
        return nls::record_u16(m.record, nls::field::DEFAULT_LANGUAGE);
    return m.lcid;
}

VELMORA_API int WINAPI LCIDToLocaleName(LCID locale, LPWSTR name, int length, DWORD flags) {
    nls::selected_locale selected;
    if (nls::is_default_lcid(locale)) {
        selected = {nls::default_locale_record(), nls::DEFAULT_LOCALE_LCID};
    } else {
        const BYTE* record = nls::find_locale_by_lcid(locale, nullptr);
        if (!record) return fail_with(ERROR_INVALID_PARAMETER);
        if (!(flags & LOCALE_ALLOW_NEUTRAL_NAMES)) record = nls::specific_record_of(record);
        selected = {record, locale};
    }
    if (length < 0 || (!name && length != 0)) return fail_with(ERROR_INVALID_PARAMETER);
    return nls::locale_info(selected, LOCALE_SNAME, name, length);
}

VELMORA_API BOOL WINAPI IsValidLocaleName(LPCWSTR name) {
    if (!name || nls::is_system_default_name(name)) return FALSE;
    nls::locale_match m;
    return nls::find_locale_by_name(name, &m);
}

VELMORA_API BOOL WINAPI IsValidLocale(LCID locale, DWORD) {
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) return FALSE;
    if (nls::is_default_lcid(locale)) return TRUE;
    return nls::find_lcid_entry(locale) != nullptr;
}

VELMORA_API int WINAPI ResolveLocaleName(LPCWSTR name, LPWSTR resolved, int length) {
    nls::locale_match m;
    const bool found = nls::find_locale_by_name(name, &m);
    if (length < 0 || (!resolved && length != 0)) return fail_with(ERROR_INVALID_PARAMETER);
    nls::pool_text answer = {u"", 0};
    if (found) {
        answer = nls::resolved_name(m.record);
    } else {
        for (const WCHAR* p = name; *p; ++p) {
            if (!nls::is_name_unit(*p)) return fail_with(ERROR_INVALID_PARAMETER);
        }
        nls::resolve_by_parents(name, &answer);
    }
    if (length == 0) return static_cast<int>(answer.length) + 1;
    const DWORD fit = answer.length < static_cast<DWORD>(length) ? answer.length : static_cast<DWORD>(length) - 1;
    nls::offered_copy(resolved, answer.text, fit * sizeof(WCHAR));
    resolved[fit] = 0;
    if (answer.length >= static_cast<DWORD>(length)) return fail_with(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(answer.length) + 1;
}

VELMORA_API LCID WINAPI GetUserDefaultLCID() { return nls::DEFAULT_LOCALE_LCID; }
VELMORA_API LCID WINAPI GetSystemDefaultLCID() { return nls::DEFAULT_LOCALE_LCID; }
VELMORA_API LANGID WINAPI GetUserDefaultLangID() { return static_cast<LANGID>(nls::DEFAULT_LOCALE_LCID); }
VELMORA_API LANGID WINAPI GetSystemDefaultLangID() { return static_cast<LANGID>(nls::DEFAULT_LOCALE_LCID); }
VELMORA_API LANGID WINAPI GetUserDefaultUILanguage() { return static_cast<LANGID>(nls::DEFAULT_LOCALE_LCID); }
VELMORA_API LANGID WINAPI GetSystemDefaultUILanguage() { return static_cast<LANGID>(nls::DEFAULT_LOCALE_LCID); }

VELMORA_API int WINAPI GetUserDefaultLocaleName(LPWSTR name, int length) {
    if (length < 0 || (!name && length != 0)) return fail_with(ERROR_INVALID_PARAMETER);
    return nls::locale_info({nls::default_locale_record(), nls::DEFAULT_LOCALE_LCID}, LOCALE_SNAME, name, length);
}

VELMORA_API LCID WINAPI GetThreadLocale() {
    TEB* teb = NtCurrentTeb();
    if (teb->CurrentLocale == 0) teb->CurrentLocale = nls::DEFAULT_LOCALE_LCID;
    return teb->CurrentLocale;
}

VELMORA_API BOOL WINAPI SetThreadLocale(LCID locale) {
    LCID normalized = locale;
    if (nls::is_default_lcid(locale)) {
        normalized = nls::DEFAULT_LOCALE_LCID;
    } else if (const BYTE* record = nls::find_locale_by_lcid(locale, nullptr)) {
        normalized = nls::record_u16(nls::specific_record_of(record), nls::field::LANGUAGE);
    }
    TEB* teb = NtCurrentTeb();
    if (teb->CurrentLocale == 0) teb->CurrentLocale = nls::DEFAULT_LOCALE_LCID;
    if (normalized == teb->CurrentLocale) return TRUE;
    if (!nls::find_lcid_entry(normalized)) return fail_with(ERROR_INVALID_PARAMETER);
    teb->CurrentLocale = normalized;
    return TRUE;
}

VELMORA_API BOOL WINAPI EnumSystemLocalesW(LOCALE_ENUMPROCW callback, DWORD flags) {
    if (!callback) return fail_with(ERROR_INVALID_PARAMETER);
    const DWORD count = nls::locale_table().name_count;
    for (DWORD i = 0; i < count; ++i) {
        const LCID lcid = nls::name_entry_lcid(i);
        if (nls::name_entry_name(i).length == 0 || lcid == nls::LOCALE_CUSTOM_UNSPECIFIED_LCID ||
            (lcid & nls::LCID_ALIAS_BIT))
            continue;
        const BYTE* record = nls::locale_record(nls::name_entry_record(i));
        if (!record || !nls::is_specific(record)) continue;
        const bool sorted = (lcid & nls::SORT_BITS) != 0;
        if (sorted && !(flags & LCID_ALTERNATE_SORTS)) continue;
        if (flags != 0 && !(flags & (LCID_INSTALLED | LCID_SUPPORTED)) && !sorted) continue;
        WCHAR text[9];
        nls::print_lcid(lcid, text);
        if (!callback(text)) break;
    }
    return TRUE;
}

VELMORA_API BOOL WINAPI EnumSystemLocalesEx(LOCALE_ENUMPROCEX callback, DWORD flags, LPARAM parameter,
                                            LPVOID reserved) {
    if (reserved) return fail_with(ERROR_INVALID_PARAMETER);
    if (!callback) return fail_with(ERROR_INVALID_PARAMETER);
    const DWORD count = nls::locale_table().name_count;
    WCHAR name[nls::ENUM_NAME_UNITS];
    for (DWORD i = 0; i < count; ++i) {
        const LCID lcid = nls::name_entry_lcid(i);
        if (lcid & nls::LCID_ALIAS_BIT) continue;
        const nls::pool_text entry = nls::name_entry_name(i);
        const BYTE* record = nls::locale_record(nls::name_entry_record(i));
        if (!record || entry.length >= nls::ENUM_NAME_UNITS) continue;
        nls::offered_copy(name, entry.text, (entry.length + 1) * sizeof(WCHAR));
        bool underscore = false;
        for (DWORD k = 0; k < entry.length; ++k) underscore |= name[k] == u'_';
        const DWORD kind = (lcid & nls::SORT_BITS) || underscore ? LOCALE_ALTERNATE_SORTS
                           : nls::is_specific(record)           ? LOCALE_WINDOWS | LOCALE_SPECIFICDATA
                                                                : LOCALE_WINDOWS | LOCALE_NEUTRALDATA;
        if (flags != 0 && !(flags & kind)) continue;
        if (!callback(name, kind, parameter)) break;
    }
    return TRUE;
}

VELMORA_API DWORD WINAPI VerLanguageNameW(DWORD language, LPWSTR name, DWORD length) {
    return static_cast<DWORD>(GetLocaleInfoW(language & 0xFFFF, LOCALE_SENGLISHLANGUAGENAME, name,
                                             static_cast<int>(length)));
}

VELMORA_API DWORD WINAPI VerLanguageNameA(DWORD language, LPSTR name, DWORD length) {
    return static_cast<DWORD>(GetLocaleInfoA(language & 0xFFFF, LOCALE_SENGLISHLANGUAGENAME, name,
                                             static_cast<int>(length)));
}
