// Input: line reads with echo, initial characters and the wake-up mask, raw
// reads, record reads and peeks, and blocking reads woken by typed input.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "sync/sync.h"

namespace velmora::test {
namespace {

// A failed ASSERT leaves only this helper, not the test that called it. Each ordinary character
// queues two records, key down and key up, which the record counts below rely on.
void type(const std::u16string& text) { ASSERT_TRUE(velmora_control_console_type(text.data(), text.size())); }

// Returns just the units the read reported. The initial text is placed in the buffer beforehand,
// but the read takes it into account only if the control block gives its length.
std::u16string read_line(DWORD capacity, CONSOLE_READCONSOLE_CONTROL* control = nullptr,
                         const std::u16string& initial = u"") {
    std::u16string buffer(capacity, u'\0');
    // Replaces as many units as it inserts, so the buffer keeps its capacity as long as the
    // initial text is no longer than that.
    buffer.replace(0, initial.size(), initial);
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleW(std_input(), buffer.data(), capacity, &read, control));
    return buffer.substr(0, read);
}

TEST_F(ConsoleTest, LineReadsEchoAndEditing) {
    struct Case {
        const char* name;
        std::u16string typed;
        std::u16string line;
        std::u16string echoed;
    } cases[] = {
        {"a line", u"abc\n", u"abc\r\n", u"abc       "},
        {"backspace edits", u"abx\bc\n", u"abc\r\n", u"abc       "},
        {"backspace on empty", u"\b\bok\n", u"ok\r\n", u"ok        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh host: echoed text and the cursor position of the row before would
        // otherwise spoil the check of screen row 0.
        velmora_control_reset_host();
        ASSERT_TRUE(AllocConsole());
        // With 10 columns, the 10 units compared below are the whole row, so a character that
        // backspace failed to wipe from the screen would show.
        ASSERT_TRUE(velmora_control_console_set_buffer_size(10, 4));
        type(c.typed);
        EXPECT_EQ(read_line(16), c.line);
        EXPECT_EQ(row_text(0, 10), c.echoed);
    }
}

TEST_F(ConsoleTest, EchoOffKeepsTheScreen) {
    // The mode leaves out ENABLE_ECHO_INPUT but keeps line input, so the line is still edited and
    // ended by Enter.
    ASSERT_TRUE(SetConsoleMode(std_input(), ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT));
    type(u"secret\n");
    EXPECT_EQ(read_line(16), u"secret\r\n");
    EXPECT_EQ(row_text(0, 6), u"      ");
}

TEST_F(ConsoleTest, InitialCharactersStartTheLine) {
    type(u"cd\n");
    // The 2 says that the first two units of the buffer count as already typed, so typing "cd"
    // completes "abcd".
    CONSOLE_READCONSOLE_CONTROL control{sizeof control, 2, 0, 0};
    EXPECT_EQ(read_line(16, &control, u"ab"), u"abcd\r\n");
    // Backspace reaches into the initial characters as well: two of them remove "ab" and only "x"
    // is left.
    type(u"\b\bx\n");
    CONSOLE_READCONSOLE_CONTROL erase{sizeof erase, 2, 0, 0};
    EXPECT_EQ(read_line(16, &erase, u"ab"), u"x\r\n");
}

TEST_F(ConsoleTest, TheWakeUpMaskEndsTheReadAtItsCharacter) {
    type(u"ab\tcd\n");
    // Bit n of the mask stands for control character n, so tab, which is 9, sets bit 9, or 0x200.
    CONSOLE_READCONSOLE_CONTROL control{sizeof control, 0, 1u << u'\t', 0};
    // The waking character is stored as the last unit and no line end follows it; what was typed
    // after it stays for the next read.
    EXPECT_EQ(read_line(16, &control), u"ab\t");
    EXPECT_EQ(control.dwControlKeyState, LEFT_CTRL_PRESSED);
    EXPECT_EQ(read_line(16), u"cd\r\n");
}

TEST_F(ConsoleTest, ALongLineIsHandedOutAcrossReads) {
    type(u"abcdef\n");
    // The finished line is 8 units long with its "\r\n", so two reads of 4 empty it. The second
    // read is served from the kept rest, without new typing.
    EXPECT_EQ(read_line(4), u"abcd");
    EXPECT_EQ(read_line(4), u"ef\r\n");
}

TEST_F(ConsoleTest, RawReadsReturnWhatIsTyped) {
    // Without line input a read needs no Enter and does not wait to fill its 16 units; it returns
    // the two that are there.
    ASSERT_TRUE(SetConsoleMode(std_input(), ENABLE_PROCESSED_INPUT));
    type(u"xy");
    EXPECT_EQ(read_line(16), u"xy");
    EXPECT_EQ(row_text(0, 2), u"  ");
}

TEST_F(ConsoleTest, RecordReadsPeeksAndCounts) {
    type(u"q");
    DWORD count = 0;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(std_input(), &count));
    EXPECT_EQ(count, 2u);  // down and up
    INPUT_RECORD records[4];
    DWORD n = 0;
    ASSERT_TRUE(PeekConsoleInputW(std_input(), records, 4, &n));
    EXPECT_EQ(n, 2u);
    // The peek left both records queued, so this read still finds the key down and takes only that
    // one. The flush below drops the key up.
    ASSERT_TRUE(ReadConsoleInputA(std_input(), records, 1, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(records[0].EventType, KEY_EVENT);
    EXPECT_TRUE(records[0].Event.KeyEvent.bKeyDown);
    EXPECT_EQ(records[0].Event.KeyEvent.uChar.AsciiChar, 'q');
    EXPECT_EQ(records[0].Event.KeyEvent.wVirtualKeyCode, 'Q');
    ASSERT_TRUE(FlushConsoleInputBuffer(std_input()));
    // With an empty queue an ordinary record read would block; the no-wait flag makes it succeed
    // with a count of 0.
    ASSERT_TRUE(ReadConsoleInputExW(std_input(), records, 4, &n, CONSOLE_READ_NOWAIT));
    EXPECT_EQ(n, 0u);
    INPUT_RECORD resize{};
    resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
    resize.Event.WindowBufferSizeEvent.dwSize = COORD{100, 30};
    ASSERT_TRUE(velmora_control_console_queue_records(&resize, 1));
    ASSERT_TRUE(ReadConsoleInputW(std_input(), records, 4, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(records[0].Event.WindowBufferSizeEvent.dwSize.X, 100);
}

// Mouse, focus and menu records pass through record reads untouched (the ANSI
// form changes only key records) and a line read passes over them.
TEST_F(ConsoleTest, MouseFocusAndMenuRecords) {
    INPUT_RECORD queued[3] = {};
    queued[0].EventType = MOUSE_EVENT;
    queued[0].Event.MouseEvent = MOUSE_EVENT_RECORD{COORD{3, 4}, FROM_LEFT_1ST_BUTTON_PRESSED, LEFT_CTRL_PRESSED, 0};
    queued[1].EventType = FOCUS_EVENT;
    queued[1].Event.FocusEvent.bSetFocus = TRUE;
    queued[2].EventType = MENU_EVENT;
    queued[2].Event.MenuEvent.dwCommandId = 0x1234;
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "ReadConsoleInputW" : "ReadConsoleInputA");
        ASSERT_TRUE(velmora_control_console_queue_records(queued, 3));
        INPUT_RECORD records[4];
        DWORD n = 0;
        ASSERT_TRUE(wide ? ReadConsoleInputW(std_input(), records, 4, &n) : ReadConsoleInputA(std_input(), records, 4, &n));
        ASSERT_EQ(n, 3u);
        // The comparison covers the full records, including union bytes that the event type does
        // not use.
        EXPECT_EQ(std::memcmp(records, queued, sizeof queued), 0);
    }
    ASSERT_TRUE(velmora_control_console_queue_records(queued, 3));
    type(u"ok\n");
    EXPECT_EQ(read_line(16), u"ok\r\n");
    INPUT_RECORD left[4];
    DWORD n = 0;
    // The three records queued ahead of the text were consumed by the line read; had it put them
    // back, the count here would be 4.
    ASSERT_TRUE(ReadConsoleInputExW(std_input(), left, 4, &n, CONSOLE_READ_NOWAIT));
    ASSERT_EQ(n, 1u);  // only Enter's key-up, which came after the line ended
    EXPECT_EQ(left[0].EventType, KEY_EVENT);
    EXPECT_FALSE(left[0].Event.KeyEvent.bKeyDown);
}

TEST_F(ConsoleTest, BlockingReadsWaitInTheWaitEngineUntilInputComes) {
    HANDLE in = std_input();
    EXPECT_EQ(kernel32::WaitForSingleObject(in, 0), 0x102u);  // nothing queued: not signalled
    // The delay lets the main thread enter its read first, so the typing has to wake a blocked
    // reader and not just fill the queue early.
    std::thread typist([] {
        Sleep(50);
        type(u"late\n");
    });
    EXPECT_EQ(read_line(16), u"late\r\n");
    typist.join();
    type(u"z");
    EXPECT_EQ(kernel32::WaitForSingleObject(in, 0), 0u);
    INPUT_RECORD records[2];
    DWORD n;
    std::thread second([] {
        Sleep(20);
        type(u"k");
    });
    ASSERT_TRUE(ReadConsoleInputW(in, records, 2, &n));
    ASSERT_TRUE(ReadConsoleInputW(in, records, 2, &n));  // the second key comes from the thread
    second.join();
}

// Returns the bytes of one successful read; an empty string therefore means success with a count
// of 0, which is how the end of input appears.
std::string read_file(HANDLE handle, DWORD capacity) {
    std::string bytes(capacity, '\0');
    DWORD read = 99;
    EXPECT_TRUE(kernel32::ReadFile(handle, bytes.data(), capacity, &read, nullptr));
    return bytes.substr(0, read);
}

TEST_F(ConsoleTest, ReadFileTakesALineInTheInputCodePage) {
    struct Case {
        const char* name;
        UINT code_page;
        std::u16string typed;
        DWORD capacity;
        std::vector<std::string> reads;
    } cases[] = {
        {"a line", 65001, u"abc\n", 64, {"abc\r\n"}},
        {"UTF-8", 65001, u"\u00E9\u4E2D\U0001F600\n", 64, {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\r\n"}},
        {"the ANSI code page", 950, u"a\u4E2D\n", 64, {"a\xA4\xA4\r\n"}},
        {"a code page without a table", 437, u"a\u00E9\n", 64, {"a?\r\n"}},
        {"a line across small reads", 65001, u"ab\u00E9def\n", 3, {"ab\xC3", "\xA9" "de", "f\r\n"}},
        {"Ctrl+Z first is the end", 65001, u"\x1A\nmore\n", 64, {"", "more\r\n"}},
        {"Ctrl+Z later is a character", 65001, u"a\x1A\n", 64, {"a\x1A\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also drops the input code page and any unread input of the row before.
        velmora_control_reset_host();
        ASSERT_TRUE(AllocConsole());
        ASSERT_TRUE(SetConsoleCP(c.code_page));
        type(c.typed);
        // The order of the expected reads matters: a leading Ctrl+Z gives one empty read and uses
        // up its own line, after which the next line is read normally.
        for (const std::string& expected : c.reads) EXPECT_EQ(read_file(std_input(), c.capacity), expected);
    }
}

TEST_F(ConsoleTest, ReadFileOnOtherConsoleHandles) {
    char byte;
    DWORD read = 99;
    // An output handle is refused, and the count is set to 0 even though the call fails.
    EXPECT_FALSE(kernel32::ReadFile(std_output(), &byte, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(read, 0u);
    // A redirected handle reads its descriptor.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "piped", 5), 5);
    // The write end has to be closed before reading: otherwise the second read below would block
    // instead of reporting the end with 0 bytes.
    close(fds[1]);
    HANDLE redirected = velmora_control_console_redirected_handle(fds[0]);
    EXPECT_EQ(read_file(redirected, 64), "piped");
    EXPECT_EQ(read_file(redirected, 64), "");
    kernel32::CloseHandle(redirected);
    close(fds[0]);
}

TEST_F(ConsoleTest, AReadOnTheWrongKindOfHandleFails) {
    char16_t buffer[4];
    DWORD n;
    // The handle is a live console handle of the wrong kind, and it is refused with the same error
    // as one that is not valid at all.
    EXPECT_FALSE(ReadConsoleW(std_output(), buffer, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace velmora::test
