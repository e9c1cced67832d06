#include "frame_fixture.h"
#include "frame/file_time.h"
#include "host/gateway.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

using frame::load_file_time;

constexpr LONGLONG MILLISECOND = 10'000;
constexpr LONGLONG HOUR = 3600 * 1000 * MILLISECOND;

// A FILETIME at a 4-byte boundary only, as inside a packed record.
struct MisalignedFileTime {
    alignas(8) DWORD words[3] = {};
    FILETIME* get() { return reinterpret_cast<FILETIME*>(&words[1]); }
};

ULONGLONG system_file_time() {
    MisalignedFileTime ft;
    GetSystemTimeAsFileTime(ft.get());
    return load_file_time(ft.get());
}

ULONGLONG to_file_time(const SYSTEMTIME& st) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return load_file_time(&ft);
}

// The day of week that FileTimeToSystemTime derives for the same instant.
WORD day_of_week(ULONGLONG time) {
    FILETIME ft = frame::make_file_time(time);
    SYSTEMTIME st{};
    EXPECT_TRUE(FileTimeToSystemTime(&ft, &st));
    return st.wDayOfWeek;
}

class SystemTime : public FrameTest {
protected:
    void TearDown() override {
        velmora_control_set_time_zone_bias(0);
        velmora_control_reset_host();
    }
};

TEST_F(SystemTime, FileTimeIsCurrentAndAdvances) {
    const ULONGLONG first = system_file_time();
    EXPECT_GT(first, 0x01D62C517E7B6F00u);  // later than 2020
    const ULONGLONG second = system_file_time();
    EXPECT_GE(second, first);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// The plain export is the native query, which refuses a null target; the
// precise one falls back to it or stores what the host answered.
TEST_F(SystemTime, NullFileTimeIsRefusedQuietly) {
    struct NullCase {
        const char* what;
        void(WINAPI* query)(LPFILETIME);
        bool host_answers;
    };
    const NullCase cases[] = {
        {"plain", GetSystemTimeAsFileTime, true},
        {"precise, host answers", GetSystemTimePreciseAsFileTime, true},
        {"precise, falls back", GetSystemTimePreciseAsFileTime, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velmora_control_reset_host();
        if (!c.host_answers) velmora_control_force_host_result(host::SERVICE_PRECISE_TIME, 0, 1);
        c.query(nullptr);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

// Splitting the same instant must give every field in its SYSTEMTIME place.
TEST_F(SystemTime, SplitTimeMatchesTheFileTime) {
    const ULONGLONG before = system_file_time();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const ULONGLONG after = system_file_time();
    const ULONGLONG split = to_file_time(now);
    EXPECT_GE(split, before - before % MILLISECOND);
    EXPECT_LE(split, after);
    EXPECT_EQ(now.wDayOfWeek, day_of_week(split));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

struct BiasCase {
    LONGLONG bias;
};

TEST_F(SystemTime, LocalTimeSubtractsTheBias) {
    const BiasCase cases[] = {{0}, {-9 * HOUR}, {5 * HOUR}, {-(13 * HOUR + 45 * 60 * 1000 * MILLISECOND)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias);
        velmora_control_set_time_zone_bias(c.bias);
        SYSTEMTIME utc{};
        SYSTEMTIME local{};
        GetSystemTime(&utc);
        GetLocalTime(&local);
        const LONGLONG difference = static_cast<LONGLONG>(to_file_time(local) - to_file_time(utc));
        // The two readings are taken one after the other.
        EXPECT_GE(difference, -c.bias);
        EXPECT_LT(difference, -c.bias + 1000 * MILLISECOND);
        EXPECT_EQ(local.wDayOfWeek, day_of_week(to_file_time(local)));
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// A bias that puts local time outside the file time range makes the split
// fail; the caller's record is left as it was.
TEST_F(SystemTime, LocalTimeOutOfRangeLeavesTheRecord) {
    velmora_control_set_time_zone_bias(static_cast<LONGLONG>(system_file_time()) + 24 * HOUR);
    SYSTEMTIME local{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    GetLocalTime(&local);
    EXPECT_EQ(local.wYear, 0xAAAA);
    EXPECT_EQ(local.wMilliseconds, 0xAAAA);
}

TEST_F(SystemTime, PreciseTimeComesFromTheHost) {
    velmora_control_reset_host();
    const ULONGLONG before = system_file_time();
    MisalignedFileTime precise;
    GetSystemTimePreciseAsFileTime(precise.get());
    const ULONGLONG after = system_file_time();
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PRECISE_TIME), 1u);
    // The plain clock may be coarser than the precise one.
    EXPECT_GE(load_file_time(precise.get()) + 20 * MILLISECOND, before);
    EXPECT_LE(load_file_time(precise.get()), after + 20 * MILLISECOND);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// A host that answers 0 has written nothing: the export reads the system time instead.
TEST_F(SystemTime, PreciseTimeFallsBackWhenTheHostDoesNotAnswer) {
    velmora_control_reset_host();
    velmora_control_force_host_result(host::SERVICE_PRECISE_TIME, 0, 1);
    const ULONGLONG before = system_file_time();
    MisalignedFileTime precise;
    GetSystemTimePreciseAsFileTime(precise.get());
    const ULONGLONG after = system_file_time();
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PRECISE_TIME), 1u);
    EXPECT_GE(load_file_time(precise.get()), before);
    EXPECT_LE(load_file_time(precise.get()), after);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    velmora_control_reset_host();
}

}  // namespace
}  // namespace velmora::test
