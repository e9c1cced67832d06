// The fixture of the thread pool tests: a sentinel last error, bounded polling,
// the stand-in's count of live workers, the process heap's live blocks, and a
// gate that holds callbacks until a test opens it.
#pragma once

#include <gtest/gtest.h>

#include <velmora/memory.h>
#include <velmora/sync.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/frame.h"
#include "platform/control.h"
#include "threadpool/threadpool.h"

namespace velmora::test {

inline constexpr DWORD UNTOUCHED = 0xE0E0E0E0;

// Polls `condition` every millisecond for up to `limit`; true once it holds.
// The limits are generous: a test waits only as long as the behaviour needs.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Worker threads of `pool` that are alive (the workers' parameter is their pool).
inline std::size_t live_workers(PTP_POOL pool) { return velmora_control_live_threads(nullptr, pool); }

// Busy blocks of the process heap; called while no pool of the test is active.
// The walk's closing error (259) is not left behind.
inline std::size_t heap_blocks() {
    const DWORD error = GetLastError();
    HANDLE heap = GetProcessHeap();
    std::size_t n = 0;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++n;
    }
    SetLastError(error);
    return n;
}

// Callbacks pass through `enter`: they count themselves, then wait until the
// gate is open. `peak` is the most that were inside at once.
struct gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int inside = 0;
    int entered = 0;
    int left = 0;
    int peak = 0;

    void enter() {
        std::unique_lock lock(m);
        ++entered;
        peak = std::max(peak, ++inside);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --inside;
        ++left;
        cv.notify_all();
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // Waits (bounded) until `n` callbacks have entered, or left.
    bool wait_entered(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= n; });
    }
    bool wait_left(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return left >= n; });
    }
    int count_entered() {
        std::lock_guard lock(m);
        return entered;
    }
};

inline void CALLBACK gate_work(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    static_cast<gate*>(context)->enter();
}
inline void CALLBACK gate_simple(PTP_CALLBACK_INSTANCE, PVOID context) { static_cast<gate*>(context)->enter(); }

inline void CALLBACK count_work(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// Due times and time-outs as the timer and wait functions take them.
inline FILETIME relative(std::chrono::milliseconds ms) {
    const LONGLONG due = -LONGLONG(ms.count()) * 10000;
    FILETIME f;
    std::memcpy(&f, &due, sizeof f);
    return f;
}
inline FILETIME absolute(LONGLONG system_time) {
    FILETIME f;
    std::memcpy(&f, &system_time, sizeof f);
    return f;
}
inline LONGLONG system_now() {
    LARGE_INTEGER now;
    NtQuerySystemTime(&now);
    return now.QuadPart;
}

// A version-3 environment naming `pool` and `group`.
inline TP_CALLBACK_ENVIRON environment_for(PTP_POOL pool, PTP_CLEANUP_GROUP group = nullptr,
                                           PTP_CLEANUP_GROUP_CANCEL_CALLBACK cancel = nullptr) {
    TP_CALLBACK_ENVIRON e{};
    e.Version = 3;
    e.Pool = pool;
    e.CleanupGroup = group;
    e.CleanupGroupCancelCallback = cancel;
    e.CallbackPriority = TP_CALLBACK_PRIORITY_NORMAL;
    e.Size = sizeof(e);
    return e;
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override { velmora_control_reset_host(); }
};

// The same with an auto-reset event, unsignalled, for the waits to wait on.
class EventTest : public PoolTest {
protected:
    HANDLE event = nullptr;
    void SetUp() override {
        PoolTest::SetUp();
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        kernel32::CloseHandle(event);
        PoolTest::TearDown();
    }
};

}  // namespace velmora::test
