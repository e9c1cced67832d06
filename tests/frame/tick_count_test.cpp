/*
 * Checks that the 32-bit tick count, the 64-bit one and the unbiased interrupt time agree, by
 * taking one reading between two others, and that a null target is refused.
 */
#include "frame_fixture.h"
#include "frame/status.h"

namespace velmora::test {
namespace {

using TickCount = FrameTest;

TEST_F(TickCount, ThirtyTwoBitCountIsTheLowHalf) {
    const ULONGLONG before = GetTickCount64();
    const DWORD low = GetTickCount();
    const ULONGLONG after = GetTickCount64();
    // Unsigned subtraction holds across a wrap: if before ends in 0xFFFFFFFE and low is 1, the
    // difference is 3.
    EXPECT_GE(after, before);
    // Equal to the low half of a count taken between the two readings.
    EXPECT_LE(static_cast<DWORD>(low - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(TickCount, UnbiasedInterruptTimeIsTheTickCountInHundredsOfNanoseconds) {
    const ULONGLONG before = GetTickCount64();
    ULONGLONG interrupt_time = 0;
    ASSERT_TRUE(QueryUnbiasedInterruptTime(&interrupt_time));
    const ULONGLONG after = GetTickCount64();
    EXPECT_EQ(interrupt_time % 10000, 0u);
    EXPECT_GE(interrupt_time, before * 10000);
    EXPECT_LE(interrupt_time, after * 10000);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(TickCount, UnbiasedInterruptTimeRefusesNull) {
    // Cleared first, so the status found afterwards must come from this call.
    NtCurrentTeb()->LastStatusValue = 0;
    EXPECT_FALSE(QueryUnbiasedInterruptTime(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace velmora::test
