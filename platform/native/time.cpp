// System time, the performance counter, and the split of a time into its fields.
//
// Times count 100-ns intervals since 1601-01-01 00:00 UTC. 1601 begins a
// 400-year cycle of the Gregorian calendar, so days split into cycles of
// 146097 days, centuries of 36524, four-year runs of 1461 and years of 365.
#include <time.h>

#include <cstdint>

#include <atomic>

#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/native/futex.h"
#include "platform/platform_internal.h"

namespace {

constexpr LONGLONG TICKS_PER_MILLISECOND = 10000;
constexpr LONGLONG TICKS_PER_SECOND = 10000000;
constexpr LONGLONG TICKS_PER_DAY = 86400 * TICKS_PER_SECOND;
constexpr LONGLONG UNIX_EPOCH = 116444736000000000LL;  // 1970-01-01 as a file time
constexpr LONGLONG PERFORMANCE_FREQUENCY = 10000000;    // the counter counts 100-ns units

constexpr int DAYS_PER_400_YEARS = 146097;
constexpr int DAYS_PER_CENTURY = 36524;
constexpr int DAYS_PER_4_YEARS = 1461;

constexpr bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr int days_in_month(int year, int month) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Days before the first of each month, in common and in leap years.
constexpr int days_before_month[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

LONGLONG clock_ticks(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<LONGLONG>(now.tv_sec) * TICKS_PER_SECOND + now.tv_nsec / 100;
}

constinit std::atomic<std::int64_t> time_offset{0};

void clear_time_offset() { time_offset.store(0, std::memory_order_relaxed); }

VELMORA_SETUP(velmora::platform::SETUP_PROCESS) void register_time_reset() {
    velmora::platform::register_reset_hook(clear_time_offset);
}

}  // namespace

std::int64_t velmora::platform::system_time_offset() { return time_offset.load(std::memory_order_relaxed); }

VELMORA_CONTROL_API void velmora_control_set_system_time_offset(std::int64_t offset) {
    time_offset.store(offset, std::memory_order_relaxed);
}

NTDLL_API NTSTATUS NTAPI NtQuerySystemTime(PLARGE_INTEGER time) {
    if (time == nullptr) return STATUS_ACCESS_VIOLATION;
    time->QuadPart = UNIX_EPOCH + clock_ticks(CLOCK_REALTIME) + velmora::platform::system_time_offset();
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI NtQueryPerformanceCounter(PLARGE_INTEGER counter, PLARGE_INTEGER frequency) {
    if (counter == nullptr) return STATUS_ACCESS_VIOLATION;
    counter->QuadPart = clock_ticks(CLOCK_MONOTONIC);
    if (frequency != nullptr) frequency->QuadPart = PERFORMANCE_FREQUENCY;
    return STATUS_SUCCESS;
}

NTDLL_API BOOL NTAPI RtlQueryPerformanceCounter(PLARGE_INTEGER counter) {
    counter->QuadPart = clock_ticks(CLOCK_MONOTONIC);
    return TRUE;
}

NTDLL_API BOOL NTAPI RtlQueryPerformanceFrequency(PLARGE_INTEGER frequency) {
    frequency->QuadPart = PERFORMANCE_FREQUENCY;
    return TRUE;
}

NTDLL_API void NTAPI RtlTimeToTimeFields(const LARGE_INTEGER* time, PTIME_FIELDS fields) {
    const auto ticks = static_cast<std::uint64_t>(time->QuadPart);
    auto days = static_cast<std::int64_t>(ticks / TICKS_PER_DAY);
    const std::uint64_t in_day = ticks % TICKS_PER_DAY;

    const auto milliseconds = static_cast<int>(in_day / TICKS_PER_MILLISECOND);
    fields->Milliseconds = static_cast<SHORT>(milliseconds % 1000);
    fields->Second = static_cast<SHORT>(milliseconds / 1000 % 60);
    fields->Minute = static_cast<SHORT>(milliseconds / 60000 % 60);
    fields->Hour = static_cast<SHORT>(milliseconds / 3600000);
    fields->Weekday = static_cast<SHORT>((days + 1) % 7);  // 1601-01-01 was a Monday

    std::int64_t year = 1601 + days / DAYS_PER_400_YEARS * 400;
    days %= DAYS_PER_400_YEARS;
    std::int64_t centuries = days / DAYS_PER_CENTURY;
    if (centuries == 4) centuries = 3;  // the last day of a leap cycle
    days -= centuries * DAYS_PER_CENTURY;
    const std::int64_t runs = days / DAYS_PER_4_YEARS;
    days -= runs * DAYS_PER_4_YEARS;
    std::int64_t years = days / 365;
    if (years == 4) years = 3;  // the last day of a leap year
    days -= years * 365;
    year += centuries * 100 + runs * 4 + years;

    const int* before = days_before_month[is_leap(static_cast<int>(year)) ? 1 : 0];
    int month = 1;
    while (days >= before[month]) ++month;
    fields->Year = static_cast<SHORT>(year);
    fields->Month = static_cast<SHORT>(month);
    fields->Day = static_cast<SHORT>(days - before[month - 1] + 1);
}

// The weekday is ignored. Fields out of range, a year before 1601, or a time
// past the largest 64-bit value give FALSE and leave `time` alone.
NTDLL_API BOOLEAN NTAPI RtlTimeFieldsToTime(PTIME_FIELDS fields, PLARGE_INTEGER time) {
    const int year = fields->Year;
    const int month = fields->Month;
    if (year < 1601 || month < 1 || month > 12) return 0;
    if (fields->Day < 1 || fields->Day > days_in_month(year, month)) return 0;
    if (fields->Hour < 0 || fields->Hour > 23 || fields->Minute < 0 || fields->Minute > 59 || fields->Second < 0 ||
        fields->Second > 59 || fields->Milliseconds < 0 || fields->Milliseconds > 999) {
        return 0;
    }
    const std::int64_t y = year - 1601;
    const std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + days_before_month[is_leap(year) ? 1 : 0][month - 1] +
                              fields->Day - 1;
    const std::int64_t milliseconds =
        ((static_cast<std::int64_t>(fields->Hour) * 60 + fields->Minute) * 60 + fields->Second) * 1000 +
        fields->Milliseconds;
    // Both parts are non-negative; the sum can only pass the top of the range.
    const auto ticks = static_cast<std::uint64_t>(days) * TICKS_PER_DAY +
                       static_cast<std::uint64_t>(milliseconds) * TICKS_PER_MILLISECOND;
    if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    time->QuadPart = static_cast<LONGLONG>(ticks);
    return 1;
}
