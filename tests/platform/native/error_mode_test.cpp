// The native thread error mode: its three bits, per thread.
#include <gtest/gtest.h>

#include <thread>

#include "base/native.h"
#include "base/status.h"

namespace {

// The mode outlives a test on the thread that runs it, so it is set to 0 on both sides of each
// one.
struct ThreadErrorMode : testing::Test {
    void SetUp() override { ASSERT_EQ(RtlSetThreadErrorMode(0, nullptr), STATUS_SUCCESS); }
    void TearDown() override { RtlSetThreadErrorMode(0, nullptr); }
};

TEST_F(ThreadErrorMode, Encodings) {
    struct Case {
        ULONG mode;
        NTSTATUS status;
    };
    // A mode is accepted when all its bits lie within 0x70. 0x71 fails for its lowest bit alone,
    // although the rest of it is valid.
    const Case cases[] = {
        {0x10, STATUS_SUCCESS}, {0x20, STATUS_SUCCESS}, {0x40, STATUS_SUCCESS}, {0x70, STATUS_SUCCESS},
        {0x01, STATUS_INVALID_PARAMETER_1}, {0x02, STATUS_INVALID_PARAMETER_1}, {0x8000, STATUS_INVALID_PARAMETER_1},
        {0x80, STATUS_INVALID_PARAMETER_1}, {0x71, STATUS_INVALID_PARAMETER_1}, {0xFFFFFFFF, STATUS_INVALID_PARAMETER_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << c.mode);
        // Every row starts from 0x20, which is what an accepted call must hand back as the old
        // mode and what a refused one must leave in force.
        RtlSetThreadErrorMode(0x20, nullptr);
        ULONG old = 0xDEAD;
        EXPECT_EQ(RtlSetThreadErrorMode(c.mode, &old), c.status) << std::hex << c.mode;
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(old, 0x20u);
            EXPECT_EQ(RtlGetThreadErrorMode(), c.mode);
        } else {
            EXPECT_EQ(old, 0xDEADu) << "a refused mode writes nothing";
            EXPECT_EQ(RtlGetThreadErrorMode(), 0x20u);
        }
    }
}

TEST_F(ThreadErrorMode, KeptPerThread) {
    ASSERT_EQ(RtlSetThreadErrorMode(0x40, nullptr), STATUS_SUCCESS);
    // 0xFF is no valid mode, so a 0 found here afterwards was read by the new thread, which did
    // not inherit its creator's 0x40.
    ULONG other = 0xFF;
    std::thread([&] { other = RtlGetThreadErrorMode(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(RtlGetThreadErrorMode(), 0x40u);
}

}  // namespace
