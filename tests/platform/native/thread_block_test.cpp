// Thread blocks: made lazily for any thread, one per thread, freed at thread exit.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/native.h"
#include "platform/native/thread_registry.h"

namespace {

using velmora::platform::thread_record;

bool registered(TEB* teb) {
    velmora::platform::threads_lock lock;
    for (thread_record* r = velmora::platform::first_thread(); r != nullptr; r = r->next) {
        if (r->teb == teb) return true;
    }
    return false;
}

// Written on the observed thread and read by the test only after the join, which supplies the
// ordering. After that, teb serves only as an address.
struct Observed {
    TEB* teb = nullptr;
    TEB* second_call = nullptr;
    DWORD tid = 0;
    bool stack_holds_local = false;
};

void* observe(void* arg) {
    auto* out = static_cast<Observed*>(arg);
    int local = 0;
    out->teb = NtCurrentTeb();
    // A second call must find the block made by the first; a different pointer would mean one
    // block per call.
    out->second_call = NtCurrentTeb();
    out->tid = static_cast<DWORD>(gettid());
    auto* here = reinterpret_cast<char*>(&local);
    // The stack grows down, so StackBase is the exclusive upper end and DeallocationStack the
    // inclusive lower end.
    out->stack_holds_local = here < static_cast<char*>(out->teb->NtTib.StackBase) &&
                             here >= static_cast<char*>(out->teb->DeallocationStack);
    // This has to run here, while the thread is alive, because the entry is expected to be gone
    // after the join.
    EXPECT_TRUE(registered(out->teb));
    return nullptr;
}

// A raw pthread: the stand-in never saw it start.
TEST(ThreadBlock, ForeignThreadGetsAFilledBlock) {
    Observed seen;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, observe, &seen), 0);
    pthread_join(thread, nullptr);

    ASSERT_NE(seen.teb, nullptr);
    EXPECT_EQ(seen.teb, seen.second_call);
    EXPECT_TRUE(seen.stack_holds_local);
    EXPECT_FALSE(registered(seen.teb)) << "the block outlived its thread";
}

TEST(ThreadBlock, MainThreadFields) {
    TEB* teb = NtCurrentTeb();
    EXPECT_EQ(teb->NtTib.Self, &teb->NtTib);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(teb->ClientId.UniqueProcess), static_cast<ULONG_PTR>(getpid()));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(teb->ClientId.UniqueThread), static_cast<ULONG_PTR>(gettid()));
    EXPECT_EQ(teb->ProcessEnvironmentBlock, RtlGetCurrentPeb());
    EXPECT_EQ(teb->CurrentLocale, 0x409u);
    EXPECT_EQ(teb->StaticUnicodeString.Length, 0);
    // Counted in bytes: 261 UTF-16 units of two bytes each make 522.
    EXPECT_EQ(teb->StaticUnicodeString.MaximumLength, 522);
    EXPECT_EQ(teb->StaticUnicodeString.Buffer, teb->StaticUnicodeBuffer);
    int local = 0;
    EXPECT_LT(reinterpret_cast<char*>(&local), static_cast<char*>(teb->NtTib.StackBase));
    EXPECT_GE(reinterpret_cast<char*>(&local), static_cast<char*>(teb->NtTib.StackLimit));
}

TEST(ThreadBlock, EachThreadHasItsOwnBlockAndLastError) {
    constexpr int threads = 8;
    TEB* blocks[threads] = {};
    DWORD tids[threads] = {};
    std::atomic<int> ready{0};
    std::thread workers[threads];
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs.
        workers[i] = std::thread([&, i] {
            blocks[i] = NtCurrentTeb();
            tids[i] = velmora::platform::current_thread()->tid;
            blocks[i]->LastErrorValue = 100 + i;
            // Announced only after the write, and followed by a spin until all eight have arrived.
            // That keeps every thread alive at once, so no thread id can be reused, and makes the
            // next check run after all the writes: thread 3 must still read 103.
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            EXPECT_EQ(NtCurrentTeb()->LastErrorValue, static_cast<ULONG>(100 + i));
            EXPECT_EQ(reinterpret_cast<ULONG_PTR>(NtCurrentTeb()->ClientId.UniqueThread), tids[i]);
        });
    }
    for (auto& w : workers) w.join();
    for (int i = 0; i < threads; ++i) {
        EXPECT_NE(blocks[i], NtCurrentTeb());
        for (int j = i + 1; j < threads; ++j) EXPECT_NE(tids[i], tids[j]);
    }
}

std::atomic<int> exit_hook_calls{0};
thread_local bool hook_marker = false;
void count_exit(thread_record* record) {
    if (record->extra[0] == &hook_marker) exit_hook_calls.fetch_add(1);
}

TEST(ThreadBlock, ExitHookSeesTheRecordOnItsThread) {
    ASSERT_TRUE(velmora::platform::register_thread_exit_hook(count_exit));
    exit_hook_calls = 0;  // the hook stays registered across repeats of this test
    std::thread([] { velmora::platform::current_thread()->extra[0] = &hook_marker; }).join();
    EXPECT_EQ(exit_hook_calls.load(), 1);
    // This thread gets a record but leaves no marker, so the count must stay at 1.
    std::thread([] { velmora::platform::current_thread(); }).join();
    EXPECT_EQ(exit_hook_calls.load(), 1);
}

}  // namespace
