// The user overrides of the default locale under Control Panel\International: the override
// table, the two reads (the host's registry value query, then RegGetValueW) and the number
// parse of LOCALE_RETURN_NUMBER requests.
#include <cstring>

#include "host/gateway.h"
#include "nls/locale/locale_info.h"

namespace velmora::nls {

namespace {

struct override_entry {
    DWORD item;
    DWORD second_item;  // the one value name that serves two items
    const WCHAR* value;
    const WCHAR* subkey;
};

// The international currency symbol lives in a subkey named by three globe symbols.
constexpr WCHAR GLOBES[] = u"\U0001F30E\U0001F30F\U0001F30D";

constexpr override_entry OVERRIDES[] = {
    {LOCALE_ICOUNTRY, 0, u"iCountry", nullptr},
    {LOCALE_SLIST, 0, u"sList", nullptr},
    {LOCALE_IMEASURE, 0, u"iMeasure", nullptr},
    {LOCALE_SDECIMAL, 0, u"sDecimal", nullptr},
    {LOCALE_STHOUSAND, 0, u"sThousand", nullptr},
    {LOCALE_SGROUPING, 0, u"sGrouping", nullptr},
    {LOCALE_IDIGITS, 0, u"iDigits", nullptr},
    {LOCALE_ILZERO, 0, u"iLZero", nullptr},
    {LOCALE_SNATIVEDIGITS, 0, u"sNativeDigits", nullptr},
    {LOCALE_SCURRENCY, 0, u"sCurrency", nullptr},
    {LOCALE_SINTLSYMBOL, 0, u"Currencies", GLOBES},
    {LOCALE_SMONDECIMALSEP, 0, u"sMonDecimalSep", nullptr},
    {LOCALE_SMONTHOUSANDSEP, 0, u"sMonThousandSep", nullptr},
    {LOCALE_SMONGROUPING, 0, u"sMonGrouping", nullptr},
    {LOCALE_ICURRDIGITS, LOCALE_IINTLCURRDIGITS, u"iCurrDigits", nullptr},
    {LOCALE_ICURRENCY, 0, u"iCurrency", nullptr},
    {LOCALE_INEGCURR, 0, u"iNegCurr", nullptr},
    {LOCALE_SSHORTDATE, 0, u"sShortDate", nullptr},
    {LOCALE_SLONGDATE, 0, u"sLongDate", nullptr},
    {LOCALE_S1159, 0, u"s1159", nullptr},
    {LOCALE_S2359, 0, u"s2359", nullptr},
    {LOCALE_SPOSITIVESIGN, 0, u"sPositiveSign", nullptr},
    {LOCALE_SNEGATIVESIGN, 0, u"sNegativeSign", nullptr},
    {LOCALE_SSHORTTIME, 0, u"sShortTime", nullptr},
    {LOCALE_STIMEFORMAT, 0, u"sTimeFormat", nullptr},
    {LOCALE_SYEARMONTH, 0, u"sYearMonth", nullptr},
    {LOCALE_ICALENDARTYPE, 0, u"iCalendarType", nullptr},
    {LOCALE_IPAPERSIZE, 0, u"iPaperSize", nullptr},
    {LOCALE_IFIRSTDAYOFWEEK, 0, u"iFirstDayOfWeek", nullptr},
    {LOCALE_IFIRSTWEEKOFYEAR, 0, u"iFirstWeekOfYear", nullptr},
    {LOCALE_INEGNUMBER, 0, u"iNegNumber", nullptr},
    {LOCALE_IDIGITSUBSTITUTION, 0, u"NumShape", nullptr},
};
static_assert(sizeof OVERRIDES / sizeof OVERRIDES[0] == 32);

constexpr WCHAR INTERNATIONAL[] = u"Control Panel\\International";
// The root the host's query entry takes: HKEY_CURRENT_USER as a sign-extended handle value.
constexpr ULONG_PTR HOST_CURRENT_USER = 0xFFFFFFFF80000001;
constexpr DWORD KEY_PATH_UNITS = sizeof INTERNATIONAL / sizeof(WCHAR) + sizeof GLOBES / sizeof(WCHAR);

const override_entry* find_override(DWORD item) {
    for (const override_entry& e : OVERRIDES) {
        if (e.item == item || (e.second_item != 0 && e.second_item == item)) return &e;
    }
    return nullptr;
}

void key_path_of(const override_entry& e, WCHAR (&path)[KEY_PATH_UNITS]) {
    std::memcpy(path, INTERNATIONAL, sizeof INTERNATIONAL);
    if (!e.subkey) return;
    DWORD at = sizeof INTERNATIONAL / sizeof(WCHAR) - 1;
    path[at++] = u'\\';
    std::memcpy(path + at, e.subkey, sizeof GLOBES);
}

// A value fit to be an override: 1-160 bytes, whole units, its last unit NUL.
bool is_string_value(const WCHAR* data, DWORD bytes) {
    return bytes != 0 && bytes <= OVERRIDE_VALUE_BYTES && bytes % 2 == 0 && data[bytes / 2 - 1] == 0;
}

bool is_blank(WCHAR c) { return c == u' ' || (c >= 0x9 && c <= 0xD); }

}  // namespace

bool is_overridable(DWORD item) { return find_override(item) != nullptr; }

bool read_user_override(DWORD item, WCHAR (&value)[OVERRIDE_VALUE_BYTES / 2], DWORD* units) {
    const override_entry* e = find_override(item);
    if (!e) return false;
    WCHAR path[KEY_PATH_UNITS];
    key_path_of(*e, path);
    DWORD type = 0;
    DWORD bytes = OVERRIDE_VALUE_BYTES;
    auto query = host::entry<host::LocaleRegistryQueryFn>(host::ENTRY_LOCALE_REGISTRY_QUERY);
    LONG r = query(reinterpret_cast<HKEY>(HOST_CURRENT_USER), path, e->value, &type, value, &bytes);
    bool taken = r == ERROR_SUCCESS && type == REG_SZ && is_string_value(value, bytes);
    if (!taken) {
        if (r != ERROR_SUCCESS && r != static_cast<LONG>(ERROR_NOT_SUPPORTED) &&
            r != static_cast<LONG>(ERROR_MORE_DATA))
            return false;
        bytes = OVERRIDE_VALUE_BYTES;
        if (read_user_string(path, e->value, value, &bytes) != ERROR_SUCCESS) return false;
        if (!is_string_value(value, bytes)) return false;
    }
    *units = bytes / 2 - 1;
    return true;
}

bool parse_override_number(const WCHAR* text, DWORD units, LONG* number) {
    DWORD i = 0;
    while (i < units && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < units && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Accumulated as a magnitude; the limit is one more for a minus sign.
    const ULONGLONG limit = negative ? 2147483648ull : 2147483647ull;
    ULONGLONG magnitude = 0;
    DWORD digits = 0;
    for (; i < units && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        magnitude = magnitude * 10 + static_cast<ULONGLONG>(text[i] - u'0');
        if (magnitude > limit) magnitude = limit;
    }
    if (i < units) return false;
    if (digits == 0 && units != 0) return false;
    *number = negative ? static_cast<LONG>(-static_cast<LONGLONG>(magnitude)) : static_cast<LONG>(magnitude);
    return true;
}

}  // namespace velmora::nls
