// System time, the performance counter, and time fields against a day-by-day calendar.
#include <gtest/gtest.h>
#include <time.h>

#include "base/native.h"
#include "base/status.h"

namespace {

// Checks clock reads and calendar conversions that count time in 100-nanosecond ticks from
// 1601-01-01, a Monday. The clock tests compare against the host's own clock and a short sleep.
// The conversion tests go both ways: ticks are split into fields and joined back, first on fixed
// rows, then day by day along a calendar that walk_days keeps by itself. One day is 86400 s times
// 10000000 ticks.
constexpr LONGLONG TICKS_PER_DAY = 864000000000LL;

// Narrows each int to SHORT and fills TIME_FIELDS by position, so the argument order must match
// the member order. Parts such as hour -1 or second 60 pass through unchanged for the rejection
// rows.
TIME_FIELDS fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0,
                   int weekday = 0) {
    return TIME_FIELDS{static_cast<SHORT>(year),   static_cast<SHORT>(month),  static_cast<SHORT>(day),
                       static_cast<SHORT>(hour),   static_cast<SHORT>(minute), static_cast<SHORT>(second),
                       static_cast<SHORT>(ms),     static_cast<SHORT>(weekday)};
}

TEST(SystemTime, FollowsTheRealTimeClock) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The constant is 1970-01-01 in ticks, as in KnownTimes. Reading the host clock first makes
    // expected a lower bound, and the call then has one second, 10000000 ticks, to answer.
    const LONGLONG expected = 116444736000000000LL + now.tv_sec * 10000000LL + now.tv_nsec / 100;
    LARGE_INTEGER t;
    ASSERT_EQ(NtQuerySystemTime(&t), STATUS_SUCCESS);
    EXPECT_GE(t.QuadPart, expected);
    EXPECT_LT(t.QuadPart - expected, 10000000LL);
    EXPECT_EQ(NtQuerySystemTime(nullptr), STATUS_ACCESS_VIOLATION);
}

TEST(PerformanceCounter, TenMegahertzAndMonotonic) {
    LARGE_INTEGER frequency, a, b, c, f2;
    EXPECT_TRUE(RtlQueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);
    EXPECT_TRUE(RtlQueryPerformanceCounter(&a));
    // 2000000 ns is 2 ms, or 20000 ticks at 10 MHz, the smallest difference accepted below.
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
    ASSERT_EQ(NtQueryPerformanceCounter(&b, &f2), STATUS_SUCCESS);
    EXPECT_EQ(f2.QuadPart, 10000000);
    EXPECT_GE(b.QuadPart - a.QuadPart, 20000);
    ASSERT_EQ(NtQueryPerformanceCounter(&c, nullptr), STATUS_SUCCESS);
    EXPECT_GE(c.QuadPart, b.QuadPart);
    EXPECT_EQ(NtQueryPerformanceCounter(nullptr, &f2), STATUS_ACCESS_VIOLATION);
}

TEST(TimeFields, KnownTimes) {
    struct Case {
        LONGLONG time;
        TIME_FIELDS split;
    };
    // Ticks below a whole millisecond are dropped: 9999 still gives 0 ms and 10000 gives 1. The
    // last row is the largest signed 64-bit time.
    const Case cases[] = {
        {0, fields(1601, 1, 1, 0, 0, 0, 0, 1)},
        {9999, fields(1601, 1, 1, 0, 0, 0, 0, 1)},
        {10000, fields(1601, 1, 1, 0, 0, 0, 1, 1)},
        {TICKS_PER_DAY - 1, fields(1601, 1, 1, 23, 59, 59, 999, 1)},
        {116444736000000000LL, fields(1970, 1, 1, 0, 0, 0, 0, 4)},
        {125911584000000000LL, fields(2000, 1, 1, 0, 0, 0, 0, 6)},
        {125962560000000000LL, fields(2000, 2, 29, 0, 0, 0, 0, 2)},
        {126226944000000000LL, fields(2000, 12, 31, 0, 0, 0, 0, 0)},
        {132539328000000000LL, fields(2021, 1, 1, 0, 0, 0, 0, 5)},
        {0x7FFFFFFFFFFFFFFFLL, fields(30828, 9, 14, 2, 48, 5, 477, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time);
        LARGE_INTEGER t;
        t.QuadPart = c.time;
        TIME_FIELDS got{};
        RtlTimeToTimeFields(&t, &got);
        EXPECT_EQ(std::tie(got.Year, got.Month, got.Day, got.Hour, got.Minute, got.Second, got.Milliseconds,
                           got.Weekday),
                  std::tie(c.split.Year, c.split.Month, c.split.Day, c.split.Hour, c.split.Minute, c.split.Second,
                           c.split.Milliseconds, c.split.Weekday))
            << c.time;
        TIME_FIELDS back = c.split;
        back.Weekday = 3;  // ignored
        LARGE_INTEGER joined;
        ASSERT_TRUE(RtlTimeFieldsToTime(&back, &joined)) << c.time;
        // Joining can't restore the dropped ticks: 9999 comes back as 0, and the largest time
        // comes back 5807 ticks lower.
        EXPECT_EQ(joined.QuadPart, c.time - c.time % 10000);
    }
}

TEST(TimeFields, RangeChecks) {
    struct Case {
        TIME_FIELDS f;
        bool accepted;
    };
    // The leap-day rows follow the century rule: 2000 has a February 29, 1900 has none. The
    // largest time lies 5807 ticks into millisecond 477, so millisecond 478 would begin 4193 ticks
    // past the signed 64-bit range.
    const Case cases[] = {
        {fields(1601, 1, 1), true},          {fields(1600, 12, 31), false},
        {fields(2000, 0, 1), false},         {fields(2000, 13, 1), false},
        {fields(2000, 1, 0), false},         {fields(2000, 1, 31), true},
        {fields(2000, 1, 32), false},        {fields(2000, 2, 29), true},
        {fields(1900, 2, 29), false},        {fields(2001, 2, 29), false},
        {fields(2000, 2, 30), false},        {fields(2000, 4, 30), true},
        {fields(2000, 4, 31), false},        {fields(2000, 1, 1, 23, 59, 59, 999), true},
        {fields(2000, 1, 1, 24), false},     {fields(2000, 1, 1, 0, 60), false},
        {fields(2000, 1, 1, 0, 0, 60), false}, {fields(2000, 1, 1, 0, 0, 0, 1000), false},
        {fields(2000, 1, 1, -1), false},     {fields(2000, 1, 1, 0, -1), false},
        {fields(2000, 1, 1, 0, 0, -1), false}, {fields(2000, 1, 1, 0, 0, 0, -1), false},
        {fields(30828, 9, 14, 2, 48, 5, 477), true},
        {fields(30828, 9, 14, 2, 48, 5, 478), false},
        {fields(30828, 12, 31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Year << "-" << c.f.Month << "-" << c.f.Day << " " << c.f.Hour << ":" << c.f.Minute << ":" << c.f.Second << "." << c.f.Milliseconds);
        TIME_FIELDS f = c.f;
        LARGE_INTEGER t;
        // Rejected fields must leave the output alone, so it starts from a marker value.
        t.QuadPart = 0x1234;
        EXPECT_EQ(RtlTimeFieldsToTime(&f, &t) != 0, c.accepted)
            << f.Year << "-" << f.Month << "-" << f.Day << " " << f.Hour << ":" << f.Minute << ":" << f.Second << "."
            << f.Milliseconds;
        if (!c.accepted) { EXPECT_EQ(t.QuadPart, 0x1234); }
    }
}

// Walks the calendar one day at a time with a plain month table and checks both
// conversions at each midnight and at the last millisecond of each day.
void walk_days(int first_year, LONGLONG first_day, int years) {
    int year = first_year, month = 1, day = 1;
    // Day 0 is a Monday and Sunday counts as 0, hence (0 + 1) % 7 = 1. first_day has to be January
    // 1 of first_year, because month and day start at 1.
    int weekday = static_cast<int>((first_day + 1) % 7);
    const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (LONGLONG n = first_day; year < first_year + years; ++n) {
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        // Both offsets are whole milliseconds, so joining must give back the exact time.
        for (LONGLONG offset : {LONGLONG{0}, TICKS_PER_DAY - 10000}) {
            LARGE_INTEGER t;
            t.QuadPart = n * TICKS_PER_DAY + offset;
            TIME_FIELDS got{};
            RtlTimeToTimeFields(&t, &got);
            ASSERT_EQ(got.Year, year) << n;
            ASSERT_EQ(got.Month, month) << n;
            ASSERT_EQ(got.Day, day) << n;
            ASSERT_EQ(got.Weekday, weekday) << n;
            ASSERT_EQ(got.Hour, offset ? 23 : 0);
            LARGE_INTEGER back;
            ASSERT_TRUE(RtlTimeFieldsToTime(&got, &back));
            ASSERT_EQ(back.QuadPart, t.QuadPart);
        }
        weekday = (weekday + 1) % 7;
        // In February of a leap year the limit is 28 + 1, so day 29 is kept and the next step
        // rolls over to March 1.
        if (++day > month_days[month - 1] + (month == 2 && leap ? 1 : 0)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(TimeFields, EveryDayOfFiveCenturies) { walk_days(1601, 0, 500); }

TEST(TimeFields, EveryDayOfTheLastFullCentury) {
    // Days from 1601-01-01 to 30701-01-01: 29100 years = 72 full 400-year cycles and 300 years.
    const LONGLONG cycles = 72;
    // Every fourth of the 300 years adds a leap day, 75 in all, less the 3 century years that have
    // none. The 127 years walked end with 30827, before the year in which signed 64-bit time runs
    // out.
    const LONGLONG rest = 300 * 365 + 75 - 3;
    walk_days(30701, cycles * 146097 + rest, 127);
}

}  // namespace
