/*
 * Checks two error modes: one value shared by the whole process, replaced by an exchange that
 * returns the previous one, and one kept per thread that takes only certain flags. Both outlive a
 * test, so the fixture saves them and puts them back. The process tests also rely on the 0 that
 * SetUp stores as their starting value.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "frame_fixture.h"

namespace velmora::test {
namespace {

class ErrorMode : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Storing 0 returns the old mode, so one call both saves it and gives the test a known
        // start. The thread mode is only read here, not reset.
        saved_process_ = SetErrorMode(0);
        saved_thread_ = GetThreadErrorMode();
    }
    void TearDown() override {
        SetErrorMode(saved_process_);
        SetThreadErrorMode(saved_thread_, nullptr);
    }

private:
    UINT saved_process_ = 0;
    DWORD saved_thread_ = 0;
};

TEST_F(ErrorMode, ProcessModeStoresTheWholeValue) {
    // Each call must return what the call before it stored, so the chain shows that no bit is
    // masked off on the way in or out.
    EXPECT_EQ(SetErrorMode(0x12345678), 0u);
    EXPECT_EQ(GetErrorMode(), 0x12345678u);
    EXPECT_EQ(SetErrorMode(0xFFFFFFFF), 0x12345678u);
    EXPECT_EQ(SetErrorMode(0), 0xFFFFFFFFu);
    EXPECT_EQ(GetErrorMode(), 0u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(ErrorMode, ProcessModeIsSharedByThreads) {
    SetErrorMode(0x8001);
    UINT seen = 0;
    std::thread([&] { seen = GetErrorMode(); }).join();
    EXPECT_EQ(seen, 0x8001u);
}

// Every value stored is returned exactly once by the exchange that replaced
// it: a load-then-store would lose or duplicate values under contention.
TEST_F(ErrorMode, ConcurrentExchangesEachGetTheValueTheyReplaced) {
    constexpr unsigned threads = 8;
    constexpr unsigned per_thread = 20000;
    // Each worker appends to its own vector, so recording results needs no lock. Space is reserved
    // before the start signal to keep reallocation out of the contended loop.
    std::vector<std::vector<UINT>> returned(threads);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            returned[t].reserve(per_thread);
            // Spinning until the flag is set makes the workers start together; otherwise the early
            // ones could finish before the late ones exist.
            while (!go.load()) {
            }
            // The ranges do not overlap and leave 0 to the starting mode: thread 0 stores 1 to
            // 20000, thread 1 stores 20001 to 40000.
            for (unsigned i = 1; i <= per_thread; ++i) returned[t].push_back(SetErrorMode(t * per_thread + i));
        });
    }
    go = true;
    for (auto& w : workers) w.join();

    // Values 0 (the start) .. threads*per_thread were each stored once; all but
    // the last one stored must come back exactly once.
    std::vector<int> count(threads * per_thread + 1, 0);
    // at() throws on a value above the range, which nobody stored.
    for (auto& r : returned)
        for (UINT v : r) ++count.at(v);
    // The final value is still in the mode and was never handed back, so its expected count is 0
    // instead of 1.
    const UINT last = GetErrorMode();
    unsigned wrong = 0;
    for (UINT v = 0; v <= threads * per_thread; ++v) wrong += count[v] != (v == last ? 0 : 1);
    EXPECT_EQ(wrong, 0u) << "values returned other than once";
}

struct ThreadModeCase {
    DWORD mode;
    BOOL result;
    DWORD error;
};

TEST_F(ErrorMode, ThreadModeAcceptsOnlyItsThreeFlags) {
    const ThreadModeCase cases[] = {
        {0x0000, TRUE, UNTOUCHED},
        {0x0001, TRUE, UNTOUCHED},
        {0x0002, TRUE, UNTOUCHED},
        {0x8000, TRUE, UNTOUCHED},
        {0x8003, TRUE, UNTOUCHED},
        {0x0004, FALSE, ERROR_INVALID_PARAMETER},
        {0x4000, FALSE, ERROR_INVALID_PARAMETER},
        {0x8004, FALSE, ERROR_INVALID_PARAMETER},
        {0x10000, FALSE, ERROR_INVALID_PARAMETER},
        {0x80000000, FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        // A known earlier mode serves both outcomes: success must report it through old, failure
        // must leave it in force. A refused mode is refused whole, so 0x8004 does not set its
        // valid 0x8000 bit.
        SetThreadErrorMode(0x0002, nullptr);
        SetLastError(UNTOUCHED);
        DWORD old = 0xABCD;
        EXPECT_EQ(SetThreadErrorMode(c.mode, &old), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.result) {
            EXPECT_EQ(old, 0x0002u);
            EXPECT_EQ(GetThreadErrorMode(), c.mode);
        } else {
            EXPECT_EQ(old, 0xABCDu);
            EXPECT_EQ(GetThreadErrorMode(), 0x0002u);
        }
    }
}

TEST_F(ErrorMode, ThreadModeRoundTripsThroughTheNativeEncoding) {
    DWORD old = 0;
    // 0x8001 and 0x0002 share no bits, so a flag left behind or mapped to the wrong place would
    // show.
    ASSERT_TRUE(SetThreadErrorMode(0x8001, &old));
    EXPECT_EQ(GetThreadErrorMode(), 0x8001u);
    ASSERT_TRUE(SetThreadErrorMode(0x0002, &old));
    EXPECT_EQ(old, 0x8001u);
    ASSERT_TRUE(SetThreadErrorMode(0, nullptr));
    EXPECT_EQ(GetThreadErrorMode(), 0u);
}

TEST_F(ErrorMode, ThreadModeIsPerThread) {
    ASSERT_TRUE(SetThreadErrorMode(0x8000, nullptr));
    // 0xFFFF is not an accepted mode, so it cannot be mistaken for a value the other thread read.
    DWORD other_before = 0xFFFF;
    DWORD other_after = 0xFFFF;
    std::thread([&] {
        other_before = GetThreadErrorMode();
        SetThreadErrorMode(0x0001, nullptr);
        other_after = GetThreadErrorMode();
    }).join();
    // A new thread starts at 0 and does not inherit the 0x8000 of the thread that created it.
    EXPECT_EQ(other_before, 0u);
    EXPECT_EQ(other_after, 0x0001u);
    EXPECT_EQ(GetThreadErrorMode(), 0x8000u);
}

}  // namespace
}  // namespace velmora::test
