// Publish-once: the first value published stays, every later publisher gets it
// back and discards its own, also when many threads race for the slot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/publish_once.h"

namespace {

using velmora::base::publish_once;

TEST(PublishOnce, FirstPublisherWinsAndLaterOnesDiscard) {
    std::atomic<int*> slot{nullptr};
    // The slot and the discard callback work on addresses, so the two ints only need to be
    // distinct objects that outlive the calls.
    int first = 1, second = 2;
    int* discarded = nullptr;
    auto discard = [&discarded](int* lost) { discarded = lost; };

    EXPECT_EQ(publish_once(slot, &first, discard), &first);
    EXPECT_EQ(discarded, nullptr);
    // The slot is no longer empty, so the call returns the stored &first and hands &second to the
    // callback; a publisher must go on with the returned value, not its own.
    EXPECT_EQ(publish_once(slot, &second, discard), &first);
    EXPECT_EQ(discarded, &second);
    EXPECT_EQ(slot.load(), &first);
}

TEST(PublishOnce, EmptyValueMayBeOtherThanZero) {
    std::atomic<int> state{-1};
    int discarded = 0;
    auto discard = [&discarded](int lost) { discarded = lost; };
    EXPECT_EQ(publish_once(state, 0, discard, -1), 0);  // 0 is a value here, not "empty"
    EXPECT_EQ(publish_once(state, 5, discard, -1), 0);
    EXPECT_EQ(discarded, 5);
}

TEST(PublishOnce, RacingThreadsAllSeeOneValueAndDiscardTheRest) {
    constexpr int THREADS = 16;
    std::atomic<int*> slot{nullptr};
    std::atomic<int> discards{0};
    std::vector<int> values(THREADS);
    std::vector<int*> seen(THREADS);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The index is captured by value because the loop changes i while earlier threads already
        // run.
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = publish_once(slot, &values[i], [&discards](int*) { discards.fetch_add(1); });
        });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    for (int* p : seen) EXPECT_EQ(p, slot.load());
    // One of the 16 threads wins, so 15 discards are expected: 16 would mean the winner's value
    // was discarded too, fewer that a loser's was leaked.
    EXPECT_EQ(discards.load(), THREADS - 1);
}

}  // namespace
