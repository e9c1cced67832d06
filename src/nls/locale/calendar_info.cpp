// The calendar information engine and GetCalendarInfoW, GetCalendarInfoEx,
// EnumCalendarInfoExW and EnumCalendarInfoExEx.
#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr DWORD ITEM_MASK = 0xFFFF;
constexpr DWORD LAST_CALENDAR_ITEM = CAL_SRELATIVELONGDATE;

// One era word list: {era number, first Gregorian year, month, day, year offset, first era year}.
constexpr DWORD ERA_NUMBER = 0;
constexpr DWORD ERA_YEAR_OFFSET = 4;

bool in_calendar_list(const BYTE* record, CALID calendar) {
    word_list ids = pool_words(record_u32(record, field::CALENDARS));
    for (DWORD i = 0; i < ids.count; ++i) {
        if (ids.words[i] == calendar) return true;
    }
    return false;
}

// The newest era of a calendar, or null without eras.
const WORD* newest_era(const BYTE* calendar) {
    DWORD ref = pool_list_ref(record_u32(calendar, calendar_field::ERAS), 0);
    if (ref == 0) return nullptr;
    word_list era = pool_words(ref);
    return era.count > ERA_YEAR_OFFSET ? era.words : nullptr;
}

DWORD newest_era_entry(const BYTE* calendar) {
    const WORD* era = newest_era(calendar);
    return era && era[ERA_NUMBER] ? era[ERA_NUMBER] - 1u : 0u;
}

DWORD year_offset_range(const BYTE* calendar) {
    const WORD* era = newest_era(calendar);
    if (!era) return 0;
    auto offset = static_cast<std::int16_t>(era[ERA_YEAR_OFFSET]);
    return offset < 0 ? static_cast<DWORD>(-offset) : static_cast<DWORD>(offset) + 1;
}

bool is_number_item(DWORD item) {
    return item == CAL_ICALINTVALUE || item == CAL_IYEAROFFSETRANGE || item == CAL_ITWODIGITYEARMAX;
}

// Text item `item` of calendar `id`: calendar 1 reads the locale record where it has the field.
pool_text calendar_text(const BYTE* record, CALID requested, CALID id, DWORD item, CALTYPE flags) {
    const BYTE* cal = calendar_record(id);
    const bool local = id == CAL_GREGORIAN;
    auto list = [&](DWORD locale_offset, DWORD calendar_offset, DWORD entry) {
        return local ? record_list_entry(record, locale_offset, entry)
                     : record_list_entry(cal, calendar_offset, entry);
    };
    auto months = [&](DWORD plain, DWORD genitive, DWORD calendar_offset, DWORD entry) {
        if (!local) return record_list_entry(cal, calendar_offset, entry);
        DWORD g = record_u32(record, genitive);
        DWORD ref = (flags & CAL_RETURN_GENITIVE_NAMES) && g ? g : record_u32(record, plain);
        return pool_list_entry(ref, entry);
    };
    if (item >= CAL_SDAYNAME1 && item <= CAL_SDAYNAME7)
        return list(field::DAY_NAMES, calendar_field::DAY_NAMES, (item - 6) % 7);
    if (item >= CAL_SABBREVDAYNAME1 && item <= CAL_SABBREVDAYNAME7)
        return list(field::ABBREV_DAY_NAMES, calendar_field::ABBREV_DAY_NAMES, (item - 13) % 7);
    if (item >= CAL_SMONTHNAME1 && item <= CAL_SMONTHNAME13)
        return months(field::MONTH_NAMES, field::GENITIVE_MONTHS, calendar_field::MONTH_NAMES, item - CAL_SMONTHNAME1);
    if (item >= CAL_SABBREVMONTHNAME1 && item <= CAL_SABBREVMONTHNAME13)
        return months(field::ABBREV_MONTH_NAMES, field::GENITIVE_ABBREV_MONTHS, calendar_field::ABBREV_MONTH_NAMES,
                      item - CAL_SABBREVMONTHNAME1);
    if (item >= CAL_SSHORTESTDAYNAME1 && item <= CAL_SSHORTESTDAYNAME7)
        return list(field::SHORTEST_DAY_NAMES, calendar_field::SHORTEST_DAY_NAMES, (item - 48) % 7);
    switch (item) {
    case CAL_SCALNAME: return record_list_entry(record, field::CALENDAR_NAMES, requested - 1);
    case CAL_SERASTRING:
        return local ? record_string(record, field::ERA)
                     : record_list_entry(cal, calendar_field::ERA_NAMES, newest_era_entry(cal));
    case CAL_SABBREVERASTRING:
        return local ? record_string(record, field::ABBREV_ERA)
                     : record_list_entry(cal, calendar_field::ABBREV_ERA_NAMES, newest_era_entry(cal));
    case CAL_SSHORTDATE: return list(field::SHORT_DATES, calendar_field::SHORT_DATES, 0);
    case CAL_SLONGDATE: return list(field::LONG_DATES, calendar_field::LONG_DATES, 0);
    case CAL_SYEARMONTH: return list(field::YEAR_MONTHS, calendar_field::YEAR_MONTHS, 0);
    case CAL_SMONTHDAY: return list(field::MONTH_DAYS, calendar_field::MONTH_DAYS, 0);
    default:  // CAL_SRELATIVELONGDATE
        return local ? record_string(record, field::RELATIVE_LONG_DATE)
                     : record_string(cal, calendar_field::RELATIVE_LONG_DATE);
    }
}

DWORD calendar_number(CALID id, DWORD item) {
    const BYTE* cal = calendar_record(id);
    switch (item) {
    case CAL_ICALINTVALUE: return id;
    case CAL_IYEAROFFSETRANGE: return id == CAL_GREGORIAN ? 0 : year_offset_range(cal);
    default: return record_u16(cal, calendar_field::TWO_DIGIT_YEAR_MAX);
    }
}

}  // namespace

int calendar_info(const BYTE* record, CALID calendar, CALTYPE item, WCHAR* buffer, int length, DWORD* value) {
    if (item & CAL_RETURN_NUMBER) {
        if (buffer || length != 0 || !value) return frame::fail_with(ERROR_INVALID_PARAMETER);
    } else if (value || length < 0 || (!buffer && length != 0)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (calendar != CAL_GREGORIAN && item != CAL_ITWODIGITYEARMAX && !in_calendar_list(record, calendar))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    CALID id = calendar;
    if (id == CAL_HIJRI && record[field::CALENDAR_SUBSTITUTE_6]) id = record[field::CALENDAR_SUBSTITUTE_6];
    if (id == 22 && record[field::CALENDAR_SUBSTITUTE_22]) id = record[field::CALENDAR_SUBSTITUTE_22];
    if (id < 1 || id > CALENDAR_ID_LIMIT || !calendar_record(id)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const DWORD what = item & ITEM_MASK;
    if (what < 1 || what > LAST_CALENDAR_ITEM) return frame::fail_with(ERROR_INVALID_FLAGS);
    if (is_number_item(what)) {
        DWORD n = calendar_number(id, what);
        if (item & CAL_RETURN_NUMBER) {
            *value = n;
            return 2;
        }
        WCHAR digits[10];
        return put_text(digits, print_decimal(n, 1, digits), buffer, length);
    }
    if (item & CAL_RETURN_NUMBER) return frame::fail_with(ERROR_INVALID_FLAGS);
    pool_text t = calendar_text(record, calendar, id, what, item);
    return put_text(t.text, t.length, buffer, length);
}

namespace {

struct calendar_callback {
    CALINFO_ENUMPROCEXW plain;
    CALINFO_ENUMPROCEXEX extended;
    LPARAM parameter;
};

// The walk of both enumerations. A failure before any callback has run is the call's
// failure; a failure after one ends the walk as a success.
BOOL enumerate_calendar_info(const calendar_callback& callback, const BYTE* record, CALID calendar, CALTYPE item) {
    item &= ~CAL_RETURN_NUMBER;
    word_list all = {nullptr, 0};
    CALID single = calendar;
    if (calendar == ENUM_ALL_CALENDARS) {
        all = pool_words(record_u32(record, field::CALENDARS));
        if (all.count == 0) return TRUE;
    } else if (calendar > CALENDAR_ID_LIMIT) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    const DWORD count = calendar == ENUM_ALL_CALENDARS ? all.count : 1;
    WCHAR text[ENUMERATION_UNITS];
    for (DWORD i = 0; i < count; ++i) {
        CALID id = calendar == ENUM_ALL_CALENDARS ? all.words[i] : single;
        if (calendar_info(record, id, item, text, ENUMERATION_UNITS, nullptr) == 0) return i == 0 ? FALSE : TRUE;
        BOOL go = callback.plain ? callback.plain(text, id) : callback.extended(text, id, nullptr, callback.parameter);
        if (!go) break;
    }
    return TRUE;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;

VELMORA_API int WINAPI GetCalendarInfoW(LCID locale, CALID calendar, CALTYPE item, LPWSTR data, int length,
                                        LPDWORD value) {
    nls::selected_locale selected;
    if (!nls::select_locale_by_lcid(locale, &selected)) return 0;
    return nls::calendar_info(selected.record, calendar, item, data, length, value);
}

VELMORA_API int WINAPI GetCalendarInfoEx(LPCWSTR name, CALID calendar, LPCWSTR, CALTYPE item, LPWSTR data,
                                         int length, LPDWORD value) {
    nls::selected_locale selected;
    if (!nls::select_locale_by_name(name, &selected)) return 0;
    return nls::calendar_info(selected.record, calendar, item, data, length, value);
}

VELMORA_API BOOL WINAPI EnumCalendarInfoExW(CALINFO_ENUMPROCEXW callback, LCID locale, CALID calendar,
                                            CALTYPE item) {
    nls::selected_locale selected;
    if (!nls::select_locale_by_lcid(locale, &selected)) return FALSE;
    if (!callback) return velmora::frame::fail_with(ERROR_INVALID_PARAMETER);
    return nls::enumerate_calendar_info({callback, nullptr, 0}, selected.record, calendar, item);
}

VELMORA_API BOOL WINAPI EnumCalendarInfoExEx(CALINFO_ENUMPROCEXEX callback, LPCWSTR name, CALID calendar, LPCWSTR,
                                             CALTYPE item, LPARAM parameter) {
    nls::selected_locale selected;
    if (!nls::select_locale_by_name(name, &selected)) return FALSE;
    if (!callback) return velmora::frame::fail_with(ERROR_INVALID_PARAMETER);
    return nls::enumerate_calendar_info({nullptr, callback, parameter}, selected.record, calendar, item);
}
