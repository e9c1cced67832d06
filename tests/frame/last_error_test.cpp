/*
 * Checks that the last error holds any value unchanged, that frame::last_error reads the same
 * value as GetLastError, and that each thread has its own.
 */
#include <thread>

#include "frame_fixture.h"
#include "frame/status.h"

namespace velmora::test {
namespace {

using LastError = FrameTest;

TEST_F(LastError, StoresAnyValueUnchecked) {
    for (DWORD code : {0u, 87u, 0xFFFFFFFFu, 0x80070005u}) {
        SetLastError(code);
        EXPECT_EQ(GetLastError(), code);
        EXPECT_EQ(frame::last_error(), code);
    }
}

TEST_F(LastError, IsPerThread) {
    SetLastError(5);
    DWORD seen_by_other = 0;
    std::thread other([&] {
        SetLastError(6);
        seen_by_other = GetLastError();
    });
    other.join();
    // Neither thread's store may reach the other.
    EXPECT_EQ(seen_by_other, 6u);
    EXPECT_EQ(GetLastError(), 5u);
}

}  // namespace
}  // namespace velmora::test
