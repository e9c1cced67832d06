/*
 * Exercises the conversions between FILETIME, SYSTEMTIME, DOS date and time words and local time,
 * plus the comparison of two FILETIMEs. Most tests walk a table: the output is filled with a
 * marker, the function is called, and the result, output and last error are compared, so a failing
 * call is also shown to write nothing. The local time tests first set the shared time zone bias,
 * which their fixture puts back to zero. The last one races a writer of that bias against a reader
 * to look for mixed halves.
 */
#include <atomic>
#include <thread>

#include "frame_fixture.h"
#include "frame/file_time.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

using frame::load_file_time;
using frame::make_file_time;

// These constants count 100-nanosecond ticks from 1601-01-01, so 10000 ticks make a millisecond.
constexpr ULONGLONG FEB_29_2000 = 0x01BF8247EBCC8000;          // 2000-02-29 00:00:00.000, a Tuesday
// The last value SystemTimeToFileTime is expected to produce, as it refuses year 30828. It is not
// the end of the reverse direction, which goes on to 0x7FFFFFFFFFFFFFFF, in September 30828.
constexpr ULONGLONG LAST_MS_OF_30827 = 0x7FFF35F4F06C58F0;     // 30827-12-31 23:59:59.999, a Friday
constexpr ULONGLONG JAN_1_1980 = 0x01A8E79FE1D58000;
constexpr ULONGLONG MAY_17_2020_134558 = 0x01D62C517E7B6F00;  // 2020-05-17 13:45:58
// The DOS year field has seven bits, giving 1980 + 127 = 2107, and seconds are stored halved, so
// 29 gives 58 as the last second.
constexpr ULONGLONG LAST_DOS_TIME = 0x023868B866D29300;        // 2107-12-31 23:59:58
// A marker that none of the expected conversions yields; finding it in the output afterwards means
// the call did not store anything.
constexpr ULONGLONG NOT_WRITTEN = 0x5555555555555555;

SYSTEMTIME make_system_time(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                            WORD ms = 0, WORD day_of_week = 0) {
    // SYSTEMTIME places the day of week between month and day, unlike the parameter order above.
    // All the fields are WORDs, so swapping the two would still compile.
    return SYSTEMTIME{year, month, day_of_week, day, hour, minute, second, ms};
}

struct ToFileTimeCase {
    const char* what;
    SYSTEMTIME time;
    BOOL result;
    ULONGLONG file_time;  // NOT_WRITTEN: left alone
    DWORD error;
};

using FileTimeConversion = FrameTest;

TEST_F(FileTimeConversion, SystemTimeToFileTime) {
    const ToFileTimeCase cases[] = {
        {"first instant", make_system_time(1601, 1, 1), TRUE, 0, UNTOUCHED},
        {"leap day of a leap century", make_system_time(2000, 2, 29), TRUE, FEB_29_2000, UNTOUCHED},
        {"last representable year", make_system_time(30827, 12, 31, 23, 59, 59, 999), TRUE, LAST_MS_OF_30827,
         UNTOUCHED},
        {"day of week ignored", make_system_time(2000, 2, 29, 0, 0, 0, 0, 6), TRUE, FEB_29_2000, UNTOUCHED},
        {"day of week out of range ignored", make_system_time(2000, 2, 29, 0, 0, 0, 0, 99), TRUE, FEB_29_2000,
         UNTOUCHED},
        {"leap day of a common century", make_system_time(1900, 2, 29), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"leap day of a common year", make_system_time(2001, 2, 29), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"year before 1601", make_system_time(1600, 12, 31), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"year after 30827", make_system_time(30828, 1, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"year 0", make_system_time(0, 1, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"year 0xFFFF", make_system_time(0xFFFF, 1, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"month 0", make_system_time(2000, 0, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"month 13", make_system_time(2000, 13, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"day 0", make_system_time(2000, 1, 0), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"day 32", make_system_time(2000, 1, 32), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"30 February", make_system_time(2000, 2, 30), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"31 April", make_system_time(2000, 4, 31), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"hour 24", make_system_time(2000, 1, 1, 24), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"minute 60", make_system_time(2000, 1, 1, 0, 60), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"second 60", make_system_time(2000, 1, 1, 0, 0, 60), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"millisecond 1000", make_system_time(2000, 1, 1, 0, 0, 0, 1000), FALSE, NOT_WRITTEN,
         ERROR_INVALID_PARAMETER},
        // Fields the native record holds as signed 16-bit values.
        {"month 0xFFFF", make_system_time(2000, 0xFFFF, 1), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"day 0x8000", make_system_time(2000, 1, 0x8000), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"hour 0xFFFF", make_system_time(2000, 1, 1, 0xFFFF), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"millisecond 0xFFFF", make_system_time(2000, 1, 1, 0, 0, 0, 0xFFFF), FALSE, NOT_WRITTEN,
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        // Filled afresh for each row, so a value left by an earlier success cannot pass for this
        // row's output.
        FILETIME out = make_file_time(NOT_WRITTEN);
        EXPECT_EQ(SystemTimeToFileTime(&c.time, &out), c.result);
        EXPECT_EQ(load_file_time(&out), c.file_time);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

struct ToSystemTimeCase {
    ULONGLONG file_time;
    BOOL result;
    SYSTEMTIME time;  // with the day of week
    DWORD error;
};

TEST_F(FileTimeConversion, FileTimeToSystemTime) {
    // Serves both as the starting content of the output and as the expected content in the failing
    // rows, so a single field written before the input is rejected shows up.
    const SYSTEMTIME untouched = make_system_time(0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA);
    // The third row checks truncation: 1234 * 10000 ticks move 13:45:58 on by 1.234 seconds to
    // 13:45:59.234, and the further 9999 ticks, just short of a millisecond, are dropped. The
    // failing rows all have the top bit set, which makes them negative as signed 64-bit values.
    const ToSystemTimeCase cases[] = {
        {0, TRUE, make_system_time(1601, 1, 1, 0, 0, 0, 0, 1), UNTOUCHED},  // a Monday
        {FEB_29_2000, TRUE, make_system_time(2000, 2, 29, 0, 0, 0, 0, 2), UNTOUCHED},
        {MAY_17_2020_134558 + 1234 * 10000 + 9999, TRUE, make_system_time(2020, 5, 17, 13, 45, 59, 234, 0),
         UNTOUCHED},
        {LAST_MS_OF_30827, TRUE, make_system_time(30827, 12, 31, 23, 59, 59, 999, 5), UNTOUCHED},
        {0x7FFFFFFFFFFFFFFF, TRUE, make_system_time(30828, 9, 14, 2, 48, 5, 477, 4), UNTOUCHED},
        {0x8000000000000000, FALSE, untouched, ERROR_INVALID_PARAMETER},
        {0xFFFFFFFF00000000, FALSE, untouched, ERROR_INVALID_PARAMETER},
        {0xFFFFFFFFFFFFFFFF, FALSE, untouched, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "file time 0x" << std::hex << c.file_time);
        SetLastError(UNTOUCHED);
        const FILETIME in = make_file_time(c.file_time);
        SYSTEMTIME out = untouched;
        EXPECT_EQ(FileTimeToSystemTime(&in, &out), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(out.wYear, c.time.wYear);
        EXPECT_EQ(out.wMonth, c.time.wMonth);
        EXPECT_EQ(out.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(out.wDay, c.time.wDay);
        EXPECT_EQ(out.wHour, c.time.wHour);
        EXPECT_EQ(out.wMinute, c.time.wMinute);
        EXPECT_EQ(out.wSecond, c.time.wSecond);
        EXPECT_EQ(out.wMilliseconds, c.time.wMilliseconds);
    }
}

// A FILETIME inside a packed record sits at a 4-byte boundary only.
TEST_F(FileTimeConversion, ConversionsAcceptFourByteAlignedFileTimes) {
    // Aligning the array to 8 puts words[1] at an offset of 4, so the record is certain to miss an
    // 8-byte boundary. It covers words[1] and words[2], which is why there are three words.
    alignas(8) DWORD words[3] = {};
    auto* odd = reinterpret_cast<FILETIME*>(&words[1]);
    const SYSTEMTIME leap = make_system_time(2000, 2, 29);
    ASSERT_TRUE(SystemTimeToFileTime(&leap, odd));
    EXPECT_EQ(load_file_time(odd), FEB_29_2000);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(odd, &back));
    EXPECT_EQ(back.wDay, 29);
}

struct DosCase {
    const char* what;
    WORD date;
    WORD time;
    BOOL result;
    ULONGLONG file_time;
    DWORD error;
};

// Packs the year from 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0
// to 4: 2020-05-17 gives 40 << 9 | 5 << 5 | 17 = 0x50B1. Nothing is masked, so a value too wide
// for its field would spill into the next one; the invalid month 13 used below still fits its four
// bits.
constexpr WORD dos_date(unsigned year, unsigned month, unsigned day) {
    return static_cast<WORD>((year - 1980) << 9 | month << 5 | day);
}
// Takes seconds already halved: 13:45:58 is passed as (13, 45, 29) and gives 13 << 11 | 45 << 5 |
// 29 = 0x6DBD. Hour 24, minute 60 and half-second 30 fit their fields too, so the out-of-range
// rows reach the conversion unchanged.
constexpr WORD dos_time(unsigned hour, unsigned minute, unsigned half_seconds) {
    return static_cast<WORD>(hour << 11 | minute << 5 | half_seconds);
}

TEST_F(FileTimeConversion, DosDateTimeToFileTime) {
    const DosCase cases[] = {
        {"first DOS day", dos_date(1980, 1, 1), 0, TRUE, JAN_1_1980, UNTOUCHED},
        {"every field", dos_date(2020, 5, 17), dos_time(13, 45, 29), TRUE, MAY_17_2020_134558, UNTOUCHED},
        {"last DOS instant", dos_date(2107, 12, 31), dos_time(23, 59, 29), TRUE, LAST_DOS_TIME, UNTOUCHED},
        {"leap day", dos_date(2000, 2, 29), 0, TRUE, FEB_29_2000, UNTOUCHED},
        {"month 0", dos_date(2000, 0, 1), 0, FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"month 13", dos_date(2000, 13, 1), 0, FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"day 0", dos_date(2000, 1, 0), 0, FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"leap day of a common year", dos_date(2001, 2, 29), 0, FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"hour 24", dos_date(2000, 1, 1), dos_time(24, 0, 0), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"minute 60", dos_date(2000, 1, 1), dos_time(0, 60, 0), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
        {"second 60", dos_date(2000, 1, 1), dos_time(0, 0, 30), FALSE, NOT_WRITTEN, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        FILETIME out = make_file_time(NOT_WRITTEN);
        EXPECT_EQ(DosDateTimeToFileTime(c.date, c.time, &out), c.result);
        EXPECT_EQ(load_file_time(&out), c.file_time);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The braces in the table fill dwLowDateTime first, as FILETIME declares it, so {0, 2} is later
// than {0xFFFFFFFF, 1}.
struct CompareCase {
    FILETIME a;
    FILETIME b;
    LONG result;
};

TEST_F(FileTimeConversion, CompareFileTime) {
    // {low, high}: the words compare as unsigned, the high word first.
    const CompareCase cases[] = {
        {{5, 7}, {5, 7}, 0},
        {{1, 0}, {2, 0}, -1},
        {{2, 0}, {1, 0}, 1},
        {{0x80000000, 3}, {0x7FFFFFFF, 3}, 1},
        {{0x7FFFFFFF, 3}, {0x80000000, 3}, -1},
        {{0, 0x80000000}, {0xFFFFFFFF, 0x7FFFFFFF}, 1},
        {{0xFFFFFFFF, 1}, {0, 2}, -1},
        {{0, 2}, {0xFFFFFFFF, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a.dwHighDateTime << ":" << c.a.dwLowDateTime << " vs "
                                        << c.b.dwHighDateTime << ":" << c.b.dwLowDateTime);
        EXPECT_EQ(CompareFileTime(&c.a, &c.b), c.result);
    }
    const FILETIME x{1, 1};
    // A null on either side gives -1, even when both are null, so -1 does not by itself mean that
    // the first time is earlier.
    EXPECT_EQ(CompareFileTime(nullptr, &x), -1);
    EXPECT_EQ(CompareFileTime(&x, nullptr), -1);
    EXPECT_EQ(CompareFileTime(nullptr, nullptr), -1);
    // The last error is not reset in this test, so this covers the table's calls as well as the
    // null ones.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Local time is UTC minus the bias the shared page carries.
class LocalFileTime : public FrameTest {
protected:
    // The bias is shared state that outlives the test, so it must go back to zero or later local
    // time conversions would be shifted.
    void TearDown() override { velmora_control_set_time_zone_bias(0); }
};

// One row serves both directions: utc - bias must give local, and local + bias must give utc. A
// negative bias therefore puts local time ahead of UTC.
struct LocalCase {
    LONGLONG bias;
    ULONGLONG utc;
    ULONGLONG local;
};

// 3600 seconds of 10,000,000 ticks each.
constexpr LONGLONG HOUR = 36'000'000'000;

TEST_F(LocalFileTime, BothDirectionsApplyTheBias) {
    const LocalCase cases[] = {
        {0, FEB_29_2000, FEB_29_2000},
        {-9 * HOUR, FEB_29_2000, FEB_29_2000 + 9 * HOUR},  // east of UTC
        {5 * HOUR, FEB_29_2000, FEB_29_2000 - 5 * HOUR},   // west of UTC
        {0x100000000, 0x0000000500000000, 0x0000000400000000},
        {1, 0, 0xFFFFFFFFFFFFFFFF},  // nothing is checked: the arithmetic wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias);
        velmora_control_set_time_zone_bias(c.bias);
        const FILETIME utc = make_file_time(c.utc);
        const FILETIME local = make_file_time(c.local);
        FILETIME out = make_file_time(NOT_WRITTEN);
        EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &out));
        EXPECT_EQ(load_file_time(&out), c.local);
        // Without the marker, out would still hold the first call's result, and with a zero bias
        // that equals the value expected from the second.
        out = make_file_time(NOT_WRITTEN);
        EXPECT_TRUE(LocalFileTimeToFileTime(&local, &out));
        EXPECT_EQ(load_file_time(&out), c.utc);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(LocalFileTime, InputAndOutputMayBeTheSameRecord) {
    // One hour ahead of UTC, so the first call adds an hour in place and the second takes it off
    // again. The input has to be read in full before the output is stored over it.
    velmora_control_set_time_zone_bias(-HOUR);
    FILETIME t = make_file_time(FEB_29_2000);
    EXPECT_TRUE(FileTimeToLocalFileTime(&t, &t));
    EXPECT_EQ(load_file_time(&t), FEB_29_2000 + HOUR);
    EXPECT_TRUE(LocalFileTimeToFileTime(&t, &t));
    EXPECT_EQ(load_file_time(&t), FEB_29_2000);
}

// The bias is three words that a writer changes while readers run: a reader
// must see one value the writer stored, never the high word of one with the
// low word of another. Each value here has equal words, so a torn read shows.
// The writer moves forward as a real clock adjustment does; the three-word
// protocol does not cover a writer that returns to an earlier high word
// within one read.
TEST_F(LocalFileTime, BiasIsNeverReadTorn) {
    // Multiplying by i puts i into both words; i stays far below 2^32, so the low word never
    // carries into the high one.
    constexpr ULONGLONG step = 0x0000000100000001;
    constexpr ULONGLONG utc = 0x4000000000000000;
    constexpr int writes = 200000;
    // Set before the writer starts, so that early reads find zero, whose words are equal as well,
    // and not an unrelated value.
    velmora_control_set_time_zone_bias(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= writes; ++i) velmora_control_set_time_zone_bias(static_cast<LONGLONG>(i * step));
        done = true;
    });
    const FILETIME in = make_file_time(utc);
    unsigned torn = 0;
    unsigned reads = 0;
    // Goes on until the writer has finished and at least 1000 reads are done, so a writer that
    // ends quickly cannot let the test pass with hardly a read.
    while (!done.load() || reads < 1000) {
        FILETIME out;
        FileTimeToLocalFileTime(&in, &out);
        // Undoes the conversion to recover the bias it used; the unsigned subtraction gives it
        // back exactly.
        const ULONGLONG bias = utc - load_file_time(&out);
        // Adds 1 for a bad read: a high word of 2 with a low word of 1 fails the first comparison,
        // and a value with equal words beyond the last one stored fails the second.
        torn += (bias >> 32) != (bias & 0xFFFFFFFF) || bias > writes * step;
        ++reads;
    }
    // The writer uses done by reference, and destroying a thread that is still joinable ends the
    // process, so the join has to come before the scope is left.
    writer.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
}

}  // namespace
}  // namespace velmora::test
