// The shared user data page: read-only at its fixed address, the system root,
// and the time zone bias written so that readers never see a torn value.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/shared_page.h"
#include "platform/control.h"
#include "platform/host/shared_data.h"

namespace {

using velmora::base::time_zone_bias;

TEST(SharedData, SystemRoot) {
    EXPECT_EQ(std::u16string(velmora::base::system_root()), u"C:\\windows");
}

TEST(SharedData, BiasRoundTrip) {
    const LONGLONG values[] = {0, 1, -1, 36000000000LL, -36000000000LL, 0x7FFFFFFF00000000LL,
                               static_cast<LONGLONG>(0x8000000000000001ULL)};
    for (LONGLONG value : values) {
        SCOPED_TRACE(testing::Message() << "bias " << value);
        velmora_control_set_time_zone_bias(value);
        EXPECT_EQ(time_zone_bias(), value);
    }
    const volatile DWORD* words = velmora::base::shared_dword(velmora::base::SHARED_TIME_ZONE_BIAS);
    velmora_control_set_time_zone_bias(0x0000000500000007LL);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 5u);
    velmora_control_set_time_zone_bias(0);
}

// The writer stores a run of values whose high words never repeat and whose low
// word is a function of the high word; a reader that mixed the words of two
// values would see a low word that does not belong to its high word.
DWORD low_for(DWORD high) { return high * 0x9E3779B9u ^ 0xA5A5A5A5u; }

TEST(SharedData, ConcurrentReadersNeverSeeATornBias) {
    velmora_control_set_time_zone_bias(static_cast<LONGLONG>(low_for(0)));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (DWORD high = 1; !stop.load(std::memory_order_relaxed); ++high) {
            velmora_control_set_time_zone_bias(
                static_cast<LONGLONG>((static_cast<ULONGLONG>(high) << 32) | low_for(high)));
        }
    });
    long torn = 0;
    for (int i = 0; i < 2000000; ++i) {
        const auto v = static_cast<ULONGLONG>(time_zone_bias());
        if (static_cast<DWORD>(v) != low_for(static_cast<DWORD>(v >> 32))) ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    velmora_control_set_time_zone_bias(0);
}

using SharedDataDeathTest = testing::Test;

TEST_F(SharedDataDeathTest, PageIsReadOnlyAtItsAddress) {
    EXPECT_DEATH(*reinterpret_cast<volatile DWORD*>(velmora::base::USER_SHARED_DATA + 0x20) = 1, "");
}

}  // namespace
