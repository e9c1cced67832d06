// Change notification: asynchronous watches fire once and are re-armed,
// synchronous ones block until another thread changes the key, filters and the
// subtree select changes, closing the handle, deleting the key and the end of
// the watching thread end a watch.
#include <thread>

#include <velmora/file.h>
#include <velmora/sync.h>

#include "registry_fixture.h"

namespace velmora::test {
namespace {

// Each test arms a watch with watch(), changes the key with touch() or a direct call, and reads
// the outcome with signalled(). All of them share the one event, so it must be reset between two
// watches or the second would seem to have fired already.
class Notify : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The event is manual-reset and starts unsignalled. A signal therefore stays visible
        // however often signalled() looks at it, until ResetEvent clears it.
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(event_, nullptr);
    }
    void TearDown() override {
        CloseHandle(event_);
        RegistryTest::TearDown();
    }
    // A timeout of 0 only polls, so the tests rely on the signal being set by the time the
    // changing call returns.
    bool signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
    void touch(const char16_t* name = u"v", HKEY key = nullptr) {
        // Counting up first gives each write new data: 1, then 2, and so on.
        DWORD number = ++counter_;
        set(name, REG_DWORD, &number, 4, key);
    }
    LONG watch(DWORD filter, BOOL subtree = FALSE, HKEY key = nullptr) {
        // Clearing the event before arming means that a signal seen later belongs to this watch
        // and not to an earlier one.
        ResetEvent(event_);
        return RegNotifyChangeKeyValue(key ? key : key_, subtree, filter, event_, TRUE);
    }

    HANDLE event_ = nullptr;
    DWORD counter_ = 0;
};

TEST_F(Notify, Arguments) {
    EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 0, event_, TRUE), ERROR_INVALID_PARAMETER);
    // 0x10000000 is REG_NOTIFY_THREAD_AGNOSTIC, which alone names no kind of change to wait for.
    // The next line shows that one unknown bit, 0x20, spoils an otherwise valid filter.
    EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 0x10000000, event_, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 0x20 | 4, event_, TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(nullptr, FALSE, 4, event_, TRUE), ERROR_INVALID_HANDLE);
    // An asynchronous watch has no other way to report, so it needs an event; the synchronous test
    // below passes null.
    EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, 4, nullptr, TRUE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegNotifyChangeKeyValue(reinterpret_cast<HKEY>(std::uintptr_t{0x1230}), FALSE, 4, event_, TRUE),
              ERROR_INVALID_HANDLE);
}

TEST_F(Notify, AsynchronousFiresOnceAndIsRearmed) {
    ASSERT_EQ(watch(REG_NOTIFY_CHANGE_LAST_SET), 0);
    EXPECT_FALSE(signalled());
    touch();
    EXPECT_TRUE(signalled());
    ResetEvent(event_);
    touch();
    EXPECT_FALSE(signalled());  // the watch ended with its first change
    ASSERT_EQ(watch(REG_NOTIFY_CHANGE_LAST_SET), 0);
    // Deleting a value counts as a last-set change too. The value exists because touch() wrote it
    // above.
    EXPECT_EQ(RegDeleteValueW(key_, u"v"), 0);
    EXPECT_TRUE(signalled());
}

TEST_F(Notify, FilterAndSubtree) {
    // The child is made before any watch is armed, so its own creation cannot fire one.
    HKEY child = create(u"child");
    struct Case {
        const char* row;
        DWORD filter;
        BOOL subtree;
        int change;  // 0 a value of the key, 1 a value of the child, 2 a new subkey of the child
        bool fires;
    };
    const Case cases[] = {
        {"value change, last-set filter", REG_NOTIFY_CHANGE_LAST_SET, FALSE, 0, true},
        {"value change, name filter", REG_NOTIFY_CHANGE_NAME, FALSE, 0, false},
        {"child's value, no subtree", REG_NOTIFY_CHANGE_LAST_SET, FALSE, 1, false},
        {"child's value, subtree", REG_NOTIFY_CHANGE_LAST_SET, TRUE, 1, true},
        {"grandchild made, subtree", REG_NOTIFY_CHANGE_NAME, TRUE, 2, true},
        {"grandchild made, no subtree", REG_NOTIFY_CHANGE_NAME, FALSE, 2, false},
        {"thread agnostic", REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_THREAD_AGNOSTIC, FALSE, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        HKEY watched = nullptr;
        // Each row opens its own handle, and KEY_NOTIFY alone is enough access. Closing it ends a
        // watch that did not fire, so nothing carries over to the next row.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_NOTIFY, &watched), 0);
        ASSERT_EQ(watch(c.filter, c.subtree, watched), 0);
        if (c.change == 0) touch();
        if (c.change == 1) touch(u"v", child);
        if (c.change == 2) {
            // Deleting the grandchild lets the later row create it again; otherwise the call would
            // merely open an existing key and change no names.
            RegCloseKey(create(u"grandchild", child));
            RegDeleteKeyW(child, u"grandchild");
        }
        // This is read before the handle is closed, because closing it would signal a pending
        // watch as well.
        EXPECT_EQ(signalled(), c.fires);
        RegCloseKey(watched);
    }
    RegCloseKey(child);
}

TEST_F(Notify, ClosingTheHandleOrDeletingTheKeyEndsTheWatch) {
    HKEY watched = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_NOTIFY, &watched), 0);
    ASSERT_EQ(watch(REG_NOTIFY_CHANGE_LAST_SET, FALSE, watched), 0);
    EXPECT_FALSE(signalled());
    // No value was changed, so the signal can come only from the close.
    RegCloseKey(watched);
    EXPECT_TRUE(signalled());

    HKEY child = create(u"doomed");
    ASSERT_EQ(watch(REG_NOTIFY_CHANGE_LAST_SET, FALSE, child), 0);
    // The key is deleted through its parent while the watched handle is still open, so the
    // deletion and not a close ends the watch.
    EXPECT_EQ(RegDeleteKeyW(key_, u"doomed"), 0);
    EXPECT_TRUE(signalled());
    RegCloseKey(child);
}

TEST_F(Notify, TheWatchingThreadsEnd) {
    for (DWORD extra : {0u, REG_NOTIFY_THREAD_AGNOSTIC}) {
        SCOPED_TRACE(extra ? "thread agnostic: outlives the thread" : "ends with the thread");
        ResetEvent(event_);
        std::thread([&] {
            EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET | extra, event_, TRUE), 0);
        }).join();
        // join() has returned, so the thread is over: the plain watch has signalled, the agnostic
        // one is still pending.
        EXPECT_EQ(signalled(), extra == 0);
        touch();
        // In the second pass this signal comes from touch(); in the first the event is still set
        // from the thread's end.
        EXPECT_TRUE(signalled());
    }
}

TEST_F(Notify, SynchronousBlocksUntilAnotherThreadChangesTheKey) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(RegNotifyChangeKeyValue(key_, TRUE, REG_NOTIFY_CHANGE_NAME, nullptr, FALSE), 0);
        returned = true;
    });
    // The pause gives the waiter time to enter the blocking call, so the check finds it waiting
    // rather than not yet started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    touch();  // a value: not a name change
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // A new subkey is a change of names, which the filter selects, so the waiter returns and
    // join() can finish.
    RegCloseKey(create(u"new"));
    waiter.join();
    EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace velmora::test
