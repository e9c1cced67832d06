/*
 * Checks the reported time zone, the conversions between UTC and local time under a zone rule, and
 * the refusal of SetLocalTime. Small builders make times and rules, tables pair inputs with
 * expected results, and the tests loop over them with the row's label in the trace. The bias comes
 * from two places: a shared one set through the control, used by the reported zone and by a null
 * rule, and the one inside a rule record. Loops that expect failures set the sentinel last error
 * again before each call, so an error left by the previous row cannot pass for a new one.
 */
#include <climits>
#include <cstring>
#include <thread>
#include <atomic>
#include <set>

#include "frame_fixture.h"
#include "frame/file_time.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

// One minute in units of 100 ns, the unit of file times and of the bias handed to the control: 60
// times 10,000,000.
constexpr LONGLONG MINUTE = 600'000'000;

// The third field is the day of week, left 0 whatever the date is. The conversions must therefore
// not depend on it in their input.
constexpr SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

// A recurring transition: the n-th weekday (0 = Sunday) of a month.
constexpr SYSTEMTIME recurring(WORD month, WORD occurrence, WORD weekday, WORD hour, WORD minute = 0) {
    // Year 0 marks the date as recurring, and the day field then holds the occurrence, where 5
    // means the last one in the month. recurring(11, 1, 0, 2) is the first Sunday of November at
    // 02:00.
    return SYSTEMTIME{0, month, weekday, occurrence, hour, minute, 0, 0};
}

// A year other than 0 makes the day field a plain day of the month. The 1 is not compared with the
// year being converted: the same rule serves rows of 2021 and 2023.
constexpr SYSTEMTIME absolute(WORD month, WORD day, WORD hour, WORD minute = 0) {
    return SYSTEMTIME{1, month, 0, day, hour, minute, 0, 0};
}

// Biases are minutes with UTC = local + bias + the bias of the period. For New York in July that
// is 300 - 60 = 240, so 12:00 UTC is 08:00 local; in winter it is 300 + 0.
TIME_ZONE_INFORMATION rule(LONG bias, SYSTEMTIME standard, SYSTEMTIME daylight, LONG daylight_bias = -60,
                           LONG standard_bias = 0) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = bias;
    zone.StandardDate = standard;
    zone.StandardBias = standard_bias;
    zone.DaylightDate = daylight;
    zone.DaylightBias = daylight_bias;
    return zone;
}

// US rules since 2007; Sydney's; Dublin's, whose winter is the "daylight" period
// with a positive daylight bias.
const TIME_ZONE_INFORMATION NEW_YORK = rule(300, recurring(11, 1, 0, 2), recurring(3, 2, 0, 2));
// Daylight time starts in October and ends in April, so it runs across the new year and the
// daylight date comes after the standard date within a year. January has the offset -600 - 60 =
// -660 minutes, 11 hours ahead of UTC.
const TIME_ZONE_INFORMATION SYDNEY = rule(-600, recurring(4, 1, 0, 3), recurring(10, 1, 0, 2));
// The record's standard period is the summer, at -60; from the last Sunday of October the winter
// adds 60 and lands on UTC. Each date is given in the local time in force just before it: 02:00 in
// October and 01:00 in March are both 01:00 UTC.
const TIME_ZONE_INFORMATION DUBLIN = rule(-60, recurring(3, 5, 0, 1), recurring(10, 5, 0, 2), 60);
// Daylight time from the last Sunday of April (a month of four Sundays in 2021) to 1 October.
const TIME_ZONE_INFORMATION FIFTH_SUNDAY = rule(0, absolute(10, 1, 3), recurring(4, 5, 0, 2));
// The last Monday of February: the 29th in 2016, the 23rd in 2015.
const TIME_ZONE_INFORMATION LEAP_MONDAY = rule(0, recurring(6, 1, 0, 2), recurring(2, 5, 1, 2));
// Both changes fall at 00:00 UTC: 02:00 on 1 April is still standard time, two hours ahead, and
// 03:00 on 1 October is still daylight time, three hours ahead.
const TIME_ZONE_INFORMATION ABSOLUTE_DATES = rule(-120, absolute(10, 1, 3), absolute(4, 1, 2));
// Both periods claim the same start, so the order in which a conversion tests them decides; the
// table expects daylight time to win.
const TIME_ZONE_INFORMATION EQUAL_DATES = rule(0, recurring(4, 1, 0, 2), recurring(4, 1, 0, 2));

// Leaves out the day of week, since the expected times built by at() carry 0 there while a
// conversion fills in the real one.
bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

std::string show(const SYSTEMTIME& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

// Gives an expected time by plain file time arithmetic, without going through the zone rules under
// test.
SYSTEMTIME shifted(const SYSTEMTIME& t, LONGLONG minutes) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &ft));
    // Negative minutes become a huge unsigned number, and the addition wraps modulo 2^64 into the
    // wanted subtraction. The product cannot overflow for 32-bit minute counts: 2^31 times
    // 600,000,000 is about 1.3e18.
    FILETIME moved = frame::make_file_time(frame::load_file_time(&ft) + static_cast<ULONGLONG>(minutes * MINUTE));
    SYSTEMTIME out{};
    EXPECT_TRUE(FileTimeToSystemTime(&moved, &out));
    return out;
}

class TimeZone : public FrameTest {
protected:
    // The bias outlives the fixture object, so it is put back to 0 for the next test;
    // BiasIsNeverTorn counts on 0 as its starting value.
    void TearDown() override { velmora_control_set_time_zone_bias(0); }
};

// ---- the reported zone

TEST_F(TimeZone, ReportedZoneIsUtcAtTheSharedPageBias) {
    struct Case {
        LONGLONG bias;
        LONG minutes;
    };
    // Flooring would report -1 for a bias of -1, and rounding would report 1 for 599,999,999, one
    // unit short of a minute. Division toward zero gives 0 for both.
    const Case cases[] = {
        {0, 0},
        {-36'000'000'000, -60},  // one hour ahead of UTC
        {-1, 0},                 // truncated toward zero
        {599'999'999, 0},
        {5 * 60 * MINUTE + 1, 300},
        {-(13 * 60 + 45) * MINUTE, -(13 * 60 + 45)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bias);
        velmora_control_set_time_zone_bias(c.bias);
        DYNAMIC_TIME_ZONE_INFORMATION dynamic;
        // Filled with a pattern other than zero, because a zeroed record would hide a field that
        // the call forgot to clear.
        std::memset(&dynamic, 0xCC, sizeof dynamic);
        EXPECT_EQ(GetDynamicTimeZoneInformation(&dynamic), TIME_ZONE_ID_UNKNOWN);
        EXPECT_EQ(dynamic.Bias, c.minutes);
        EXPECT_EQ(std::u16string(dynamic.StandardName), u"Coordinated Universal Time");
        EXPECT_EQ(std::u16string(dynamic.DaylightName), u"Coordinated Universal Time");
        EXPECT_EQ(std::u16string(dynamic.TimeZoneKeyName), u"UTC");

        // Every byte is written: all but the bias and the names is zero.
        DYNAMIC_TIME_ZONE_INFORMATION expected{};
        expected.Bias = c.minutes;
        std::memcpy(expected.StandardName, dynamic.StandardName, sizeof expected.StandardName);
        // The lengths include the terminator: 26 characters and one more make 27 units of two
        // bytes, and UTC takes 4.
        std::memcpy(expected.DaylightName, u"Coordinated Universal Time", 27 * 2);
        std::memcpy(expected.TimeZoneKeyName, u"UTC", 4 * 2);
        std::memcpy(expected.StandardName, u"Coordinated Universal Time", 27 * 2);
        EXPECT_EQ(std::memcmp(&dynamic, &expected, sizeof expected), 0);

        TIME_ZONE_INFORMATION plain;
        std::memset(&plain, 0xCC, sizeof plain);
        EXPECT_EQ(GetTimeZoneInformation(&plain), TIME_ZONE_ID_UNKNOWN);
        // The plain record has the same layout as the start of the dynamic one, so comparing
        // sizeof plain bytes covers the shared fields and stops before the key name.
        EXPECT_EQ(std::memcmp(&plain, &expected, sizeof plain), 0);
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// TIME_ZONE_ID_UNKNOWN is the successful answer for a zone without daylight time, so a refusal has
// to return the separate invalid value.
TEST_F(TimeZone, NullRecordIsRefused) {
    EXPECT_EQ(GetDynamicTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Readers racing a writer of the bias see only values that were set. Each value
// has a high word of its own (so a reader's check of the two high words cannot
// be fooled by a return to an earlier one) and a low word that shows in the
// minutes when it is paired with the wrong high word.
TEST_F(TimeZone, BiasIsNeverTorn) {
    constexpr int WRITES = 20000;
    // Odd values set the top bit of the low word, which is worth about 3.6 minutes. Value 1 reads
    // as 10 minutes and value 2 as 14; the high word of 2 joined to the low word of 1 would read
    // as 17, which is not in the valid set.
    const auto value = [](LONGLONG i) { return (i << 32) + (i % 2 != 0 ? 0x80000000LL : 0); };
    // 0 is valid too, since the reader may run before the writer's first store.
    std::set<LONG> valid = {0};
    // The set is complete before the thread starts, and it divides and truncates just as the
    // reported bias does. The largest value is about 143,000 minutes, well inside a LONG.
    for (int i = 1; i <= WRITES; ++i) valid.insert(static_cast<LONG>(value(i) / MINUTE));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= WRITES; ++i) velmora_control_set_time_zone_bias(value(i));
        done = true;
    });
    int torn = 0, reads = 0;
    while (!done) {
        TIME_ZONE_INFORMATION zone;
        GetTimeZoneInformation(&zone);
        torn += valid.count(zone.Bias) != 0 ? 0 : 1;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads;
}

// ---- conversions under a rule

struct ConversionCase {
    const char* what;
    const TIME_ZONE_INFORMATION* zone;
    // The direction depends on the table: UTC to local in TO_LOCAL, local to UTC in TO_UNIVERSAL.
    SYSTEMTIME from;
    SYSTEMTIME to;
};

// UTC to local time, one row per period decision.
const ConversionCase TO_LOCAL[] = {
    {"New York, a minute before daylight", &NEW_YORK, at(2021, 3, 14, 6, 59), at(2021, 3, 14, 1, 59)},
    {"New York, daylight begins", &NEW_YORK, at(2021, 3, 14, 7, 0), at(2021, 3, 14, 3, 0)},
    {"New York, a minute after", &NEW_YORK, at(2021, 3, 14, 7, 1), at(2021, 3, 14, 3, 1)},
    {"New York, last daylight minute", &NEW_YORK, at(2021, 11, 7, 5, 59), at(2021, 11, 7, 1, 59)},
    {"New York, standard again", &NEW_YORK, at(2021, 11, 7, 6, 0), at(2021, 11, 7, 1, 0)},
    {"New York, an hour before the start", &NEW_YORK, at(2021, 3, 14, 6, 0), at(2021, 3, 14, 1, 0)},
    {"New York, an hour after the end", &NEW_YORK, at(2021, 11, 7, 7, 0), at(2021, 11, 7, 2, 0)},
    {"New York, summer", &NEW_YORK, at(2021, 7, 1, 12, 0), at(2021, 7, 1, 8, 0)},
    {"New York, new year", &NEW_YORK, at(2022, 1, 1, 4, 30), at(2021, 12, 31, 23, 30)},
    {"Sydney, January is daylight", &SYDNEY, at(2021, 1, 15, 0, 0), at(2021, 1, 15, 11, 0)},
    {"Sydney, July is standard", &SYDNEY, at(2021, 7, 15, 0, 0), at(2021, 7, 15, 10, 0)},
    {"Sydney, new year in daylight", &SYDNEY, at(2021, 12, 31, 13, 30), at(2022, 1, 1, 0, 30)},
    {"Sydney, last daylight minute", &SYDNEY, at(2021, 4, 3, 15, 59), at(2021, 4, 4, 2, 59)},
    {"Sydney, standard from 03:00", &SYDNEY, at(2021, 4, 3, 16, 0), at(2021, 4, 4, 2, 0)},
    {"Sydney, daylight from 02:00", &SYDNEY, at(2021, 10, 2, 16, 0), at(2021, 10, 3, 3, 0)},
    {"Sydney, a minute before", &SYDNEY, at(2021, 10, 2, 15, 59), at(2021, 10, 3, 1, 59)},
    {"Dublin, summer time", &DUBLIN, at(2025, 10, 26, 0, 30), at(2025, 10, 26, 1, 30)},
    {"Dublin, winter time begins", &DUBLIN, at(2025, 10, 26, 1, 0), at(2025, 10, 26, 1, 0)},
    {"Dublin, winter time", &DUBLIN, at(2025, 10, 26, 1, 30), at(2025, 10, 26, 1, 30)},
    {"Dublin, last winter minute", &DUBLIN, at(2025, 3, 30, 0, 59), at(2025, 3, 30, 0, 59)},
    {"Dublin, summer from 01:00", &DUBLIN, at(2025, 3, 30, 1, 0), at(2025, 3, 30, 2, 0)},
    {"fifth Sunday is the fourth", &FIFTH_SUNDAY, at(2021, 4, 25, 2, 0), at(2021, 4, 25, 3, 0)},
    {"before the fourth Sunday", &FIFTH_SUNDAY, at(2021, 4, 25, 1, 59), at(2021, 4, 25, 1, 59)},
    {"a fifth Sunday is taken", &FIFTH_SUNDAY, at(2023, 4, 23, 2, 0), at(2023, 4, 23, 2, 0)},
    {"on the fifth Sunday", &FIFTH_SUNDAY, at(2023, 4, 30, 2, 0), at(2023, 4, 30, 3, 0)},
    {"last Monday is 29 February", &LEAP_MONDAY, at(2016, 2, 29, 2, 0), at(2016, 2, 29, 3, 0)},
    {"the 22nd is not it", &LEAP_MONDAY, at(2016, 2, 22, 3, 0), at(2016, 2, 22, 3, 0)},
    {"last Monday is 23 February", &LEAP_MONDAY, at(2015, 2, 23, 2, 0), at(2015, 2, 23, 3, 0)},
    {"absolute, daylight from 1 April", &ABSOLUTE_DATES, at(2021, 4, 1, 0, 0), at(2021, 4, 1, 3, 0)},
    {"absolute, before 1 April", &ABSOLUTE_DATES, at(2021, 3, 31, 23, 59), at(2021, 4, 1, 1, 59)},
    {"absolute, standard from 1 October", &ABSOLUTE_DATES, at(2021, 10, 1, 0, 0), at(2021, 10, 1, 2, 0)},
    {"equal dates keep daylight time", &EQUAL_DATES, at(2021, 8, 1, 0, 0), at(2021, 8, 1, 1, 0)},
};

// A transition is written in local time but must be applied to a UTC input. New York's 02:00 on 14
// March is 07:00 UTC (bias 300), so 06:59 gives 01:59 and 07:00 gives 03:00. Its 02:00 on 7
// November is daylight time and so 06:00 UTC (240), which makes 05:59 give 01:59 and 06:00 give
// 01:00.
TEST_F(TimeZone, UniversalToLocal) {
    for (const auto& c : TO_LOCAL) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME out{};
        // A failed call ends the test, as there would be no result to compare; a wrong result only
        // marks its row and lets the others run.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(c.zone, &c.from, &out));
        EXPECT_TRUE(same_time(out, c.to)) << show(out);
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Local time to UTC. A local time is judged by its own fields: the skipped hour
// counts as daylight time, the repeated hour as daylight time (its first pass).
const ConversionCase TO_UNIVERSAL[] = {
    {"New York, winter", &NEW_YORK, at(2021, 1, 10, 12, 0), at(2021, 1, 10, 17, 0)},
    {"New York, summer", &NEW_YORK, at(2021, 7, 1, 8, 0), at(2021, 7, 1, 12, 0)},
    {"New York, before the skipped hour", &NEW_YORK, at(2021, 3, 14, 1, 59), at(2021, 3, 14, 6, 59)},
    {"New York, skipped hour", &NEW_YORK, at(2021, 3, 14, 2, 30), at(2021, 3, 14, 6, 30)},
    {"New York, after the skipped hour", &NEW_YORK, at(2021, 3, 14, 3, 0), at(2021, 3, 14, 7, 0)},
    {"New York, repeated hour", &NEW_YORK, at(2021, 11, 7, 1, 30), at(2021, 11, 7, 5, 30)},
    {"New York, after the repeated hour", &NEW_YORK, at(2021, 11, 7, 2, 0), at(2021, 11, 7, 7, 0)},
    {"Sydney, January", &SYDNEY, at(2021, 1, 15, 11, 0), at(2021, 1, 15, 0, 0)},
    {"Sydney, repeated hour", &SYDNEY, at(2021, 4, 4, 2, 30), at(2021, 4, 3, 15, 30)},
    {"Sydney, skipped hour", &SYDNEY, at(2021, 10, 3, 2, 30), at(2021, 10, 2, 15, 30)},
    {"Dublin, winter", &DUBLIN, at(2025, 12, 1, 9, 0), at(2025, 12, 1, 9, 0)},
    {"Dublin, summer", &DUBLIN, at(2025, 7, 1, 9, 0), at(2025, 7, 1, 8, 0)},
    {"Dublin, repeated hour", &DUBLIN, at(2025, 10, 26, 1, 30), at(2025, 10, 26, 0, 30)},
    {"Dublin, after it", &DUBLIN, at(2025, 10, 26, 2, 0), at(2025, 10, 26, 2, 0)},
    {"leap Monday", &LEAP_MONDAY, at(2016, 2, 29, 2, 0), at(2016, 2, 29, 1, 0)},
};

// The skipped 02:30 in New York takes the daylight offset, 240 minutes, and gives 06:30 UTC, which
// converts back to 01:30 and not to 02:30. The repeated 01:30 in November gives 05:30, the earlier
// of its two instants. In Dublin the first pass belongs to the record's standard period, so 01:30
// with the bias -60 gives 00:30.
TEST_F(TimeZone, LocalToUniversal) {
    for (const auto& c : TO_UNIVERSAL) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME out{};
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(c.zone, &c.from, &out));
        EXPECT_TRUE(same_time(out, c.to)) << show(out);
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// A null rule is the reported zone: no daylight time, the shared-page bias alone.
TEST_F(TimeZone, NullRuleShiftsByTheReportedBias) {
    // One hour ahead of UTC, enough to carry 23:30 over midnight into the next day.
    velmora_control_set_time_zone_bias(-36'000'000'000);
    const SYSTEMTIME utc = at(2021, 7, 1, 23, 30);
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_TRUE(same_time(local, at(2021, 7, 2, 0, 30))) << show(local);
    // 2 July 2021 is a Friday. The input said 0, so the day must have been worked out from the
    // shifted date, and same_time would not notice a wrong one.
    EXPECT_EQ(local.wDayOfWeek, 5);
    SYSTEMTIME back{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
    EXPECT_TRUE(same_time(back, utc)) << show(back);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

struct FailureCase {
    const char* what;
    // Held by value, since rows build broken rules of their own. The copies of NEW_YORK need that
    // constant to be initialized first, which its earlier place in this file ensures.
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME time;
};

// Each fails with 87 in both directions and leaves the result alone.
const FailureCase FAILURES[] = {
    {"standard month 0 with a daylight date", rule(0, SYSTEMTIME{}, recurring(3, 2, 0, 2)), at(2021, 6, 1)},
    {"standard month 13", rule(0, recurring(13, 1, 0, 2), recurring(3, 2, 0, 2)), at(2021, 6, 1)},
    {"daylight month 13", rule(0, recurring(11, 1, 0, 2), recurring(13, 2, 0, 2)), at(2021, 6, 1)},
    {"absolute month 13", rule(0, absolute(13, 1, 2), absolute(3, 1, 2)), at(2021, 6, 1)},
    {"occurrence 0", rule(0, recurring(11, 0, 0, 2), recurring(3, 2, 0, 2)), at(2021, 6, 1)},
    {"occurrence 6", rule(0, recurring(11, 1, 0, 2), recurring(3, 6, 0, 2)), at(2021, 6, 1)},
    {"weekday 7", rule(0, recurring(11, 1, 7, 2), recurring(3, 2, 0, 2)), at(2021, 6, 1)},
    {"recurring daylight beside an absolute standard date", rule(0, absolute(11, 1, 2), recurring(3, 9, 0, 2)),
     at(2021, 6, 1)},
    {"input rejected", NEW_YORK, at(1600, 12, 31)},
    {"input 29 February of a common year", NEW_YORK, at(2021, 2, 29)},
    {"result before 1601", NEW_YORK, at(1601, 1, 1)},
    {"bias INT_MAX, before 1601", rule(INT_MAX, SYSTEMTIME{}, SYSTEMTIME{}), at(2000, 1, 1)},
    {"bias INT_MIN, past 2^63", rule(INT_MIN, SYSTEMTIME{}, SYSTEMTIME{}), at(30827, 12, 31)},
    {"bias INT_MIN under a rule, past 2^63", rule(INT_MIN, NEW_YORK.StandardDate, NEW_YORK.DaylightDate, INT_MIN),
     at(30827, 12, 31)},
};

// The rows fail for three reasons: a bad date in the rule, a time that is itself invalid, or a
// result out of range. For the last, New York's five hours take 1 January 1601 below the first
// file time, and a bias near 2^31 minutes moves a time by about 4,083 years.
TEST_F(TimeZone, InvalidRulesAndTimesFail) {
    for (const auto& c : FAILURES) {
        SCOPED_TRACE(c.what);
        const SYSTEMTIME untouched{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
        SYSTEMTIME out = untouched;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&c.zone, &c.time, &out));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        // Compares the whole record, so a partial write before the failure shows as well.
        EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    }
    // Local to UTC: the same rules, and the other end of the range.
    const SYSTEMTIME latest = at(30827, 12, 31, 23, 59);
    for (const auto& c : FAILURES) {
        SCOPED_TRACE(c.what);
        // These rows are out of range only on the way to local time. In this direction the bias is
        // added instead of subtracted: 1 January 1601 in New York becomes 05:00 UTC, a valid time.
        const bool range_row = c.zone.Bias == INT_MAX || c.zone.Bias == INT_MIN || c.time.wYear == 1601;
        if (range_row) continue;
        SYSTEMTIME out{};
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(&c.zone, &c.time, &out));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    SYSTEMTIME out{};
    // The range failure for this direction: adding INT_MAX minutes to the end of 30827 passes
    // 2^63.
    const TIME_ZONE_INFORMATION west = rule(INT_MAX, SYSTEMTIME{}, SYSTEMTIME{});
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(&west, &latest, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A rule without daylight time is never checked further.
TEST_F(TimeZone, NoDaylightDateIgnoresTheRest) {
    // Month, occurrence, weekday and hour of the standard date are all invalid, yet daylight month
    // 0 settles the matter first. Neither 12345 nor 777 may be added: the result is 5:30 ahead,
    // from -330 alone.
    const TIME_ZONE_INFORMATION zone = rule(-330, recurring(13, 9, 9, 99), SYSTEMTIME{}, 12345, 777);
    const SYSTEMTIME utc = at(2021, 6, 1, 0, 0);
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &utc, &local));
    EXPECT_TRUE(same_time(local, at(2021, 6, 1, 5, 30))) << show(local);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Extreme biases: the 32-bit sum wraps, the time arithmetic never does.
TEST_F(TimeZone, ExtremeBiasesWrapTheirSum) {
    struct Case {
        const char* what;
        TIME_ZONE_INFORMATION zone;
        SYSTEMTIME utc;
        // The total after any 32-bit wrap, held in 64 bits so that negating INT_MIN below does not
        // overflow.
        LONGLONG offset;  // minutes, UTC = local + offset
    };
    // In the second row the period biases of 1 must be ignored, or the sum would wrap to INT_MIN.
    // The years leave room for a shift of about 4,083 years: 10000 moves back to about 5916, and
    // 2000 moves on to about 6083.
    const Case cases[] = {
        // INT_MIN + -1 wraps to INT_MAX in either period.
        {"INT_MIN and -1", rule(INT_MIN, NEW_YORK.StandardDate, NEW_YORK.DaylightDate, -1, -1), at(10000, 1, 1),
         INT_MAX},
        {"INT_MAX and 1, no daylight", rule(INT_MAX, SYSTEMTIME{}, SYSTEMTIME{}, 1, 1), at(10000, 1, 1), INT_MAX},
        {"INT_MIN, no daylight", rule(INT_MIN, SYSTEMTIME{}, SYSTEMTIME{}), at(2000, 1, 1), INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&c.zone, &c.utc, &local));
        EXPECT_TRUE(same_time(local, shifted(c.utc, -c.offset))) << show(local);
        SYSTEMTIME back{};
        // Without a daylight date a single offset holds for all times, so the way back must return
        // exactly the input. Under a rule the period would first have to be chosen again from the
        // local fields.
        if (c.zone.DaylightDate.wMonth == 0) {
            ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&c.zone, &local, &back));
            EXPECT_TRUE(same_time(back, c.utc)) << show(back);
        }
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// One direction gets a null input and the other a null result, so both kinds of pointer are
// covered once.
TEST_F(TimeZone, NullTimesAreRefused) {
    SYSTEMTIME out{};
    const SYSTEMTIME in = at(2021, 1, 1);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&NEW_YORK, nullptr, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(&NEW_YORK, &in, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- SetLocalTime never sets anything

TEST_F(TimeZone, SetLocalTimeIsRefused) {
    // The time is checked before the privilege: a valid time fails with the privilege error, an
    // invalid one with the parameter error. Callers can therefore still tell a bad record from a
    // refused change.
    struct Case {
        const char* what;
        SYSTEMTIME time;
        DWORD error;
    };
    // 2000 is a leap year because 400 divides it, while 1900 is not. The accepted years run from
    // 1601 to 30827, and the rows for 1600 and 30828 sit one step outside. A day of week of 9 does
    // not make a time invalid.
    const Case cases[] = {
        {"valid leap day", at(2000, 2, 29, 12, 0), ERROR_PRIVILEGE_NOT_HELD},
        {"valid, day of week ignored", SYSTEMTIME{2021, 6, 9, 1, 0, 0, 0, 0}, ERROR_PRIVILEGE_NOT_HELD},
        {"29 February 1900", at(1900, 2, 29), ERROR_INVALID_PARAMETER},
        {"year 1600", at(1600, 12, 31), ERROR_INVALID_PARAMETER},
        {"year 30828", at(30828, 1, 1), ERROR_INVALID_PARAMETER},
        {"month 13", at(2021, 13, 1), ERROR_INVALID_PARAMETER},
        {"31 April", at(2021, 4, 31), ERROR_INVALID_PARAMETER},
        {"hour 24", at(2021, 4, 1, 24), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetLocalTime(&c.time));
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(UNTOUCHED);
    // A null pointer counts as a bad parameter too, not as a missing privilege.
    EXPECT_FALSE(SetLocalTime(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace velmora::test
