// Time zones: the reported zone (UTC at the shared page's bias), conversions
// under a caller's zone rule, and the refused SetLocalTime.
//
// All time arithmetic is checked: a bias is at most 2^31 minutes, so a shift
// fits in 64 bits, but a shifted time can leave [0, 2^63); such a time fails
// with 87 instead of wrapping into a different instant.
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "base/shared_page.h"
#include "frame/file_time.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"
#include "frame/status.h"

namespace velmora::frame {
namespace {

constexpr LONGLONG TICKS_PER_MINUTE = 600'000'000;
constexpr char16_t UTC_NAME[] = u"Coordinated Universal Time";
constexpr char16_t UTC_KEY_NAME[] = u"UTC";

enum class clock_kind { local, universal };

constexpr int PERIOD_INVALID = -1;

// time - minutes, or false when the result is outside [0, 2^63).
bool shift_back(LONGLONG time, LONG minutes, LONGLONG* out) {
    LONGLONG result;
    if (__builtin_sub_overflow(time, static_cast<LONGLONG>(minutes) * TICKS_PER_MINUTE, &result)) return false;
    if (result < 0) return false;
    *out = result;
    return true;
}

// Offsets add as 32-bit numbers and wrap, as callers of the original sum see them.
LONG add_wrapping(LONG a, LONG b) { return static_cast<LONG>(static_cast<DWORD>(a) + static_cast<DWORD>(b)); }

TIME_FIELDS fields_of(LONGLONG time) {
    LARGE_INTEGER value;
    value.QuadPart = time;
    TIME_FIELDS fields;
    RtlTimeToTimeFields(&value, &fields);
    return fields;
}

constexpr bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int month, int year) {
    static constexpr unsigned char DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return DAYS[month - 1];
}

// The day of F's month on which the date falls: its day field when absolute;
// otherwise the n-th weekday k, the fifth falling back to the fourth in a
// month that has only four.
LONGLONG transition_day(const SYSTEMTIME& date, const TIME_FIELDS& f) {
    if (date.wYear != 0) return date.wDay;
    const int first = (date.wDayOfWeek - f.Weekday + f.Day + 6) % 7;
    int day = first + 7 * date.wDay - 6;
    if (day > days_in_month(f.Month, f.Year)) day -= 7;
    return day;
}

// Negative when F lies before the transition of its year, zero or positive at
// or after it; the transition's seconds and F's milliseconds take no part.
LONGLONG from_transition(const TIME_FIELDS& f, const SYSTEMTIME& date) {
    if (f.Month < date.wMonth) return -1;
    if (f.Month > date.wMonth) return 1;
    const LONGLONG day = transition_day(date, f);
    return (((f.Day * 24LL + f.Hour) - (day * 24 + date.wHour)) * 60 + f.Minute - date.wMinute) * 60 + f.Second;
}

// Each date by its own form: a month, and for a recurring date its occurrence and weekday.
bool valid_date(const SYSTEMTIME& date) {
    if (date.wMonth < 1 || date.wMonth > 12) return false;
    if (date.wYear != 0) return true;
    return date.wDay >= 1 && date.wDay <= 5 && date.wDayOfWeek <= 6;
}

// Compared on the stored fields: occurrence numbers, not computed days.
bool daylight_comes_first(const TIME_ZONE_INFORMATION& zone) {
    const SYSTEMTIME& daylight = zone.DaylightDate;
    const SYSTEMTIME& standard = zone.StandardDate;
    if (daylight.wMonth != standard.wMonth) return daylight.wMonth < standard.wMonth;
    if (daylight.wDay != standard.wDay) return daylight.wDay < standard.wDay;
    return daylight.wHour < standard.wHour;
}

// The local times the UTC path split, kept so that the converted time, which
// is one of them, need not be split again.
struct split_cache {
    int count = 0;
    LONGLONG time[2];
    TIME_FIELDS fields[2];
};

struct period_flags {
    bool before_standard;  // before the year's end of daylight time
    bool after_daylight;   // at or after the year's start of daylight time
};

bool flags_of_local(const TIME_ZONE_INFORMATION& zone, LONGLONG time, period_flags* flags) {
    const TIME_FIELDS f = fields_of(time);
    flags->before_standard = from_transition(f, zone.StandardDate) < 0;
    flags->after_daylight = from_transition(f, zone.DaylightDate) >= 0;
    return true;
}

// A UTC time is compared in daylight local time with the end of daylight time
// and in standard local time with its start; when that local time falls in
// another year than the zone's plain local time, the year decides.
bool flags_of_universal(const TIME_ZONE_INFORMATION& zone, LONGLONG time, period_flags* flags, split_cache* cache) {
    LONGLONG plain, daylight, standard;
    if (!shift_back(time, zone.Bias, &plain) || !shift_back(plain, zone.DaylightBias, &daylight) ||
        !shift_back(plain, zone.StandardBias, &standard)) {
        return false;
    }
    const TIME_FIELDS in_daylight = fields_of(daylight);
    const TIME_FIELDS in_standard = fields_of(standard);
    // The standard bias is nearly always 0: then the plain local time is split already.
    const int year = standard == plain ? in_standard.Year : daylight == plain ? in_daylight.Year : fields_of(plain).Year;
    flags->before_standard = in_daylight.Year != year ? in_daylight.Year < year
                                                      : from_transition(in_daylight, zone.StandardDate) < 0;
    flags->after_daylight = in_standard.Year != year ? in_standard.Year > year
                                                     : from_transition(in_standard, zone.DaylightDate) >= 0;
    *cache = split_cache{2, {daylight, standard}, {in_daylight, in_standard}};
    return true;
}

// TIME_ZONE_ID_UNKNOWN, _STANDARD or _DAYLIGHT for the time under the rule, or
// PERIOD_INVALID with the last error set.
int period_of(const TIME_ZONE_INFORMATION& zone, LONGLONG time, clock_kind kind, split_cache* cache) {
    if (zone.DaylightDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
    if (!valid_date(zone.StandardDate) || !valid_date(zone.DaylightDate)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return PERIOD_INVALID;
    }
    period_flags flags;
    const bool known = kind == clock_kind::local ? flags_of_local(zone, time, &flags)
                                                 : flags_of_universal(zone, time, &flags, cache);
    if (!known) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return PERIOD_INVALID;
    }
    const bool daylight = daylight_comes_first(zone) ? flags.before_standard && flags.after_daylight
                                                     : flags.before_standard || flags.after_daylight;
    return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

LONG offset_of(const TIME_ZONE_INFORMATION& zone, int period) {
    if (period == TIME_ZONE_ID_STANDARD) return add_wrapping(zone.Bias, zone.StandardBias);
    if (period == TIME_ZONE_ID_DAYLIGHT) return add_wrapping(zone.Bias, zone.DaylightBias);
    return zone.Bias;
}

// The reported zone's rule part: the leading fields of the dynamic record.
void reported_zone(TIME_ZONE_INFORMATION* zone) {
    DYNAMIC_TIME_ZONE_INFORMATION dynamic;
    GetDynamicTimeZoneInformation(&dynamic);
    std::memcpy(zone, &dynamic, sizeof *zone);
}

// UTC to local time (kind universal: local = T - offset) or local time to
// UTC (kind local: UTC = T + offset). Null times are refused rather than read.
BOOL convert(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* in, SYSTEMTIME* out, clock_kind kind) {
    if (in == nullptr || out == nullptr) return fail_with(ERROR_INVALID_PARAMETER);
    TIME_ZONE_INFORMATION reported;
    if (zone == nullptr) {
        reported_zone(&reported);
        zone = &reported;
    }
    FILETIME given;
    if (!SystemTimeToFileTime(in, &given)) return FALSE;
    const auto time = static_cast<LONGLONG>(load_file_time(&given));
    split_cache cache;
    const int period = period_of(*zone, time, kind, &cache);
    if (period == PERIOD_INVALID) return FALSE;
    const LONG offset = offset_of(*zone, period);
    LONGLONG result;
    const LONGLONG shift = static_cast<LONGLONG>(offset) * TICKS_PER_MINUTE;
    const bool fits = kind == clock_kind::universal ? !__builtin_sub_overflow(time, shift, &result)
                                                    : !__builtin_add_overflow(time, shift, &result);
    if (!fits || result < 0) return fail_with(ERROR_INVALID_PARAMETER);
    for (int i = 0; i < cache.count; ++i) {
        if (cache.time[i] == result) {
            store_time_fields(cache.fields[i], out);
            return TRUE;
        }
    }
    FILETIME converted = make_file_time(static_cast<ULONGLONG>(result));
    return FileTimeToSystemTime(&converted, out);
}

void copy_name(WCHAR* target, const char16_t* name) {
    for (; *name != 0; ++name) *target++ = *name;
}

}  // namespace
}  // namespace velmora::frame

using namespace velmora;

VELMORA_API DWORD WINAPI GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION info) {
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER, TIME_ZONE_ID_INVALID);
    std::memset(info, 0, sizeof *info);
    info->Bias = static_cast<LONG>(base::time_zone_bias() / frame::TICKS_PER_MINUTE);
    frame::copy_name(info->StandardName, frame::UTC_NAME);
    frame::copy_name(info->DaylightName, frame::UTC_NAME);
    frame::copy_name(info->TimeZoneKeyName, frame::UTC_KEY_NAME);
    return TIME_ZONE_ID_UNKNOWN;
}

VELMORA_API DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER, TIME_ZONE_ID_INVALID);
    frame::reported_zone(info);
    return TIME_ZONE_ID_UNKNOWN;
}

VELMORA_API BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                                        const SYSTEMTIME* universal_time, LPSYSTEMTIME local_time) {
    return frame::convert(zone, universal_time, local_time, frame::clock_kind::universal);
}

VELMORA_API BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                                        const SYSTEMTIME* local_time, LPSYSTEMTIME universal_time) {
    return frame::convert(zone, local_time, universal_time, frame::clock_kind::local);
}

// The clock is never changed: a time the platform would accept is refused for
// want of the privilege, anything else as a bad parameter.
VELMORA_API BOOL WINAPI SetLocalTime(const SYSTEMTIME* time) {
    if (time == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    FILETIME unused;
    if (!SystemTimeToFileTime(time, &unused)) return FALSE;
    return frame::fail_with(ERROR_PRIVILEGE_NOT_HELD);
}
