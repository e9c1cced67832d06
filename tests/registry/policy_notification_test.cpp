// Policy change notification: each change under "Software\Policies" of the chosen root
// sets the caller's event once, the watch re-armed before the signal; unregistration waits
// for a running callback, so nothing follows its return; every failure releases what the
// registration had made.
#include <chrono>
#include <thread>

#include <velmora/file.h>
#include <velmora/frame.h>
#include <velmora/sync.h>

#include "host/services.h"
#include "platform/control.h"
#include "registry_fixture.h"

namespace velmora::test {
namespace {

const HKEY ROOTS[2] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};  // by the machine flag
constexpr DWORD SIGNAL_TIMEOUT_MS = 10000;
constexpr DWORD QUIET_MS = 50;  // how long a signal that must not come is waited for

// Native handles in use, found by asking for each value's flags.
std::size_t open_handles() {
    std::size_t count = 0;
    for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

class PolicyNotification : public testing::Test {
protected:
    void SetUp() override {
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event_, nullptr);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(RegCreateKeyExW(ROOTS[i], u"Software\\Policies\\VelmoraTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &policies_[i], nullptr),
                      0);
        }
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            RegCloseKey(policies_[i]);
            EXPECT_EQ(RegDeleteTreeW(ROOTS[i], u"Software\\Policies\\VelmoraTest"), 0);
        }
        CloseHandle(event_);
    }

    void change(int root) {
        ++counter_;
        ASSERT_EQ(RegSetValueExW(policies_[root], u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter_), 4),
                  0);
    }
    bool signalled(DWORD milliseconds, HANDLE event = nullptr) {
        return WaitForSingleObject(event ? event : event_, milliseconds) == WAIT_OBJECT_0;
    }

    HANDLE event_ = nullptr;  // auto-reset: each wait takes one signal
    HKEY policies_[2] = {};
    DWORD counter_ = 0;
};

TEST_F(PolicyNotification, EachChangeUnderTheChosenRootSignalsOnce) {
    for (BOOL machine : {FALSE, TRUE}) {
        SCOPED_TRACE(machine ? "machine policies" : "user policies");
        const int mine = machine ? 1 : 0;
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(RegisterGPNotificationInternal(event_, machine));
        EXPECT_EQ(GetLastError(), 0u);  // the internal event's creation reports success
        EXPECT_FALSE(signalled(0));
        for (int i = 0; i < 3; ++i) {
            change(mine);
            EXPECT_TRUE(signalled(SIGNAL_TIMEOUT_MS));
            EXPECT_FALSE(signalled(QUIET_MS));
        }
        // A change made as soon as the signal arrives is seen too: the watch is re-armed first.
        for (int i = 0; i < 20; ++i) {
            change(mine);
            ASSERT_TRUE(signalled(SIGNAL_TIMEOUT_MS)) << "change " << i;
        }
        // A new subkey is a change of names.
        HKEY deeper = nullptr;
        ASSERT_EQ(RegCreateKeyExW(policies_[mine], u"deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper,
                                  nullptr),
                  0);
        RegCloseKey(deeper);
        EXPECT_TRUE(signalled(SIGNAL_TIMEOUT_MS));
        change(1 - mine);
        EXPECT_FALSE(signalled(QUIET_MS));
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(UnregisterGPNotificationInternal(event_));
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        change(mine);
        EXPECT_FALSE(signalled(QUIET_MS));
        EXPECT_FALSE(UnregisterGPNotificationInternal(event_));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST_F(PolicyNotification, RegistrationsAreFoundByTheirEvent) {
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(RegisterGPNotificationInternal(event_, FALSE));
    ASSERT_TRUE(RegisterGPNotificationInternal(second, FALSE));
    change(0);
    EXPECT_TRUE(signalled(SIGNAL_TIMEOUT_MS));
    EXPECT_TRUE(signalled(SIGNAL_TIMEOUT_MS, second));
    EXPECT_TRUE(UnregisterGPNotificationInternal(event_));
    change(0);
    EXPECT_TRUE(signalled(SIGNAL_TIMEOUT_MS, second));
    EXPECT_FALSE(signalled(QUIET_MS));
    for (HANDLE unknown : {event_, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(ULONG_PTR{0x1230})}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(UnregisterGPNotificationInternal(unknown));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(UnregisterGPNotificationInternal(second));
    CloseHandle(second);
}

// Unregistering while a change's callback may be running: once the call returns, the
// callback has finished, so no re-arming notification reaches the host and no signal
// comes afterwards (and, under the sanitizers, the freed record is never touched).
TEST_F(PolicyNotification, UnregistrationWaitsForARunningCallback) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(RegisterGPNotificationInternal(event_, FALSE));
        change(0);
        std::this_thread::sleep_for(std::chrono::microseconds(25 * (round % 8)));
        ASSERT_TRUE(UnregisterGPNotificationInternal(event_));
        const std::uint64_t watches = velmora_control_host_call_count(host::SERVICE_KEY_NOTIFY);
        signalled(0);  // the callback may have run before unregistration
        EXPECT_FALSE(signalled(QUIET_MS / 5));
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_KEY_NOTIFY), watches);
    }
}

TEST_F(PolicyNotification, FailuresReleaseEverything) {
    enum class fault { none, no_policies_key, notify_refused, no_thread };
    struct Case {
        const char* row;
        HANDLE event;  // null: the fixture's event, unless `null_event`
        bool null_event;
        fault injected;
        DWORD error;
    };
    const Case cases[] = {
        {"event not a handle", reinterpret_cast<HANDLE>(ULONG_PTR{0x1230}), false, fault::none, ERROR_INVALID_HANDLE},
        {"null event", nullptr, true, fault::none, ERROR_INVALID_HANDLE},
        {"no Software\\Policies under the user", nullptr, false, fault::no_policies_key, ERROR_FILE_NOT_FOUND},
        // The host refuses the watch with STATUS_INSUFFICIENT_RESOURCES.
        {"notification refused", nullptr, false, fault::notify_refused, ERROR_NO_SYSTEM_RESOURCES},
        // The registered wait's thread cannot start; its error is the registration's.
        {"wait thread not started", nullptr, false, fault::no_thread, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const HANDLE event = c.null_event ? nullptr : c.event != nullptr ? c.event : event_;
        if (c.injected == fault::no_policies_key) {
            // The test subkey goes first; the fixture's handle stays open on the deleted key.
            ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Policies\\VelmoraTest"), 0);
            ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Policies"), 0);
        }
        const std::size_t handles = open_handles();
        if (c.injected == fault::notify_refused) {
            velmora_control_force_host_result(host::SERVICE_KEY_NOTIFY, 0xC000009A, 1);
        }
        if (c.injected == fault::no_thread) velmora_control_fail_thread_creation(0, 1, ERROR_ACCESS_DENIED);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(RegisterGPNotificationInternal(event, FALSE));
        EXPECT_EQ(GetLastError(), c.error);
        velmora_control_force_host_result(host::SERVICE_KEY_NOTIFY, 0, 0);
        velmora_control_fail_thread_creation(0, 0, 0);
        EXPECT_EQ(open_handles(), handles);
        EXPECT_FALSE(UnregisterGPNotificationInternal(event));  // nothing was listed
        if (c.injected == fault::no_policies_key) {
            RegCloseKey(policies_[0]);
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Policies\\VelmoraTest", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &policies_[0], nullptr),
                      0);
        }
    }
    // Every heap allocation a registration makes, failed in turn: 8, and nothing kept.
    for (std::uint32_t skip = 0;; ++skip) {
        SCOPED_TRACE("allocation " + std::to_string(skip) + " fails");
        ASSERT_LT(skip, 64u);
        const std::size_t handles = open_handles();
        SetLastError(UNTOUCHED);
        velmora_control_fail_allocations(skip, 1);
        const BOOL made = RegisterGPNotificationInternal(event_, FALSE);
        velmora_control_fail_allocations(0, 0);
        if (made) {
            EXPECT_GT(skip, 0u);
            EXPECT_TRUE(UnregisterGPNotificationInternal(event_));
            break;
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(open_handles(), handles);
    }
}

}  // namespace
}  // namespace velmora::test
