// Control handlers: the list's rules, dispatch newest first until one
// returns TRUE, the ignore flag, the default node's exit status, and
// handlers added and removed while events are dispatched.
#include <atomic>
#include <thread>

#include "console_fixture.h"
#include "sync/sync.h"

namespace velmora::test {
namespace {

std::atomic<int> order[8];
std::atomic<int> calls{0};

void forget() {
    for (auto& o : order) o = -1;
    calls = 0;
}

BOOL WINAPI first_handler(DWORD type) {
    order[calls++] = 1;
    return FALSE;
}
BOOL WINAPI second_handler(DWORD type) {
    order[calls++] = 2;
    return TRUE;
}
BOOL WINAPI third_handler(DWORD type) {
    order[calls++] = 3;
    return FALSE;
}

// Raises an event and waits until its handlers ran.
void raise_and_wait(DWORD type) {
    const std::uint64_t raised = velmora_control_console_raise_event(type);
    while (velmora_control_console_events_done() < raised) Sleep(1);
}

class HandlerTest : public NoConsoleTest {
protected:
    void TearDown() override {
        for (PHANDLER_ROUTINE h : {first_handler, second_handler, third_handler}) {
            while (SetConsoleCtrlHandler(h, FALSE)) {
            }
        }
        SetConsoleCtrlHandler(nullptr, FALSE);
        NoConsoleTest::TearDown();
    }
};

TEST_F(HandlerTest, NewestFirstUntilOneReturnsTrue) {
    forget();
    ASSERT_TRUE(SetConsoleCtrlHandler(first_handler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(third_handler, TRUE));
    raise_and_wait(CTRL_BREAK_EVENT);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 2);
}

TEST_F(HandlerTest, AddingTwiceAndRemovingOnceLeavesOne) {
    forget();
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, FALSE));
    raise_and_wait(CTRL_C_EVENT);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, FALSE));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetConsoleCtrlHandler(second_handler, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(HandlerTest, TheIgnoreFlagDropsCtrlCButNotCtrlBreak) {
    forget();
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EQ(NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters->ConsoleFlags & 1, 1u);
    raise_and_wait(CTRL_C_EVENT);
    EXPECT_EQ(calls, 0);
    raise_and_wait(CTRL_BREAK_EVENT);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    raise_and_wait(CTRL_C_EVENT);
    EXPECT_EQ(calls, 2);
}

TEST_F(HandlerTest, TypedCtrlCIsAControlEventAndEndsTheRead) {
    forget();
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleCtrlHandler(second_handler, TRUE));
    // Typed before any read: the event runs and the key is not queued.
    const std::uint64_t before = velmora_control_console_events_done();
    ASSERT_TRUE(velmora_control_console_type(u"a\x03", 2));
    while (velmora_control_console_events_done() <= before) Sleep(1);
    EXPECT_EQ(calls, 1);
    DWORD count = 0;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(std_input(), &count));
    EXPECT_EQ(count, 2u);  // "a" down and up only
    // Typed while a line read waits: the read ends with nothing.
    std::thread typist([] {
        Sleep(50);
        velmora_control_console_type(u"b\x03", 2);
    });
    char16_t buffer[8];
    DWORD read = 9;
    ASSERT_TRUE(ReadConsoleW(std_input(), buffer, 8, &read, nullptr));
    typist.join();
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(calls, 2);
    // Without processed input Ctrl+C is a character like any other.
    ASSERT_TRUE(SetConsoleMode(std_input(), ENABLE_LINE_INPUT));
    ASSERT_TRUE(FlushConsoleInputBuffer(std_input()));
    ASSERT_TRUE(velmora_control_console_type(u"\x03\n", 2));
    ASSERT_TRUE(ReadConsoleW(std_input(), buffer, 8, &read, nullptr));
    EXPECT_EQ(std::u16string(buffer, read), u"\x03\r\n");
    EXPECT_EQ(calls, 2);
}

std::atomic<bool> handler_may_return{false};
std::atomic<bool> handler_entered{false};
BOOL WINAPI held_handler(DWORD) {
    handler_entered = true;
    while (!handler_may_return) Sleep(1);
    return TRUE;
}

// A read that Ctrl+C ended returns only once the handlers ran, even when they take their time.
TEST_F(HandlerTest, AnInterruptedReadWaitsForTheHandlers) {
    ASSERT_TRUE(AllocConsole());
    handler_may_return = false;
    handler_entered = false;
    ASSERT_TRUE(SetConsoleCtrlHandler(held_handler, TRUE));
    std::atomic<bool> returned{false};
    DWORD read = 9;
    std::thread reader([&] {
        char16_t buffer[8];
        EXPECT_TRUE(ReadConsoleW(std_input(), buffer, 8, &read, nullptr));
        returned = true;
    });
    Sleep(20);
    ASSERT_TRUE(velmora_control_console_type(u"x\x03", 2));
    while (!handler_entered) Sleep(1);
    Sleep(50);
    EXPECT_FALSE(returned);
    handler_may_return = true;
    reader.join();
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(SetConsoleCtrlHandler(held_handler, FALSE));
}

using HandlerDeathTest = HandlerTest;

TEST_F(HandlerDeathTest, TheDefaultNodeEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        DWORD type;
        int status;
    } cases[] = {{CTRL_C_EVENT, 0x3A}, {CTRL_BREAK_EVENT, 0x3A}, {CTRL_CLOSE_EVENT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.type);
        EXPECT_EXIT(
            {
                raise_and_wait(c.type);
                Sleep(1000);
                std::_Exit(99);
            },
            ::testing::ExitedWithCode(c.status), "");
    }
}

BOOL WINAPI counting_handler(DWORD) {
    ++calls;
    return FALSE;
}
BOOL WINAPI stopping_handler(DWORD) { return TRUE; }

// Threads change the list and write while events run: the copy made under the
// console lock keeps every dispatch consistent (the tsan preset checks it).
TEST_F(HandlerTest, HandlersChangeWhileEventsAreDispatched) {
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleCtrlHandler(stopping_handler, TRUE));
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        while (!stop) {
            SetConsoleCtrlHandler(counting_handler, TRUE);
            SetConsoleCtrlHandler(counting_handler, FALSE);
        }
    });
    std::thread writer([&] {
        while (!stop) WriteConsoleW(std_output(), u"tick\n", 5, nullptr, nullptr);
    });
    for (int i = 0; i < 50; ++i) raise_and_wait(CTRL_BREAK_EVENT);
    stop = true;
    changer.join();
    writer.join();
    EXPECT_TRUE(SetConsoleCtrlHandler(stopping_handler, FALSE));
}

}  // namespace
}  // namespace velmora::test
