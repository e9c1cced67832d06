// What each export sends the host (the operation code, the handle and the
// bytes of its blocks) and how it reads the host's replies.
#include "console_fixture.h"

namespace velmora::test {
namespace {

// Each row makes one call, then fetches the last request with that operation code and compares its
// handle and its bytes. A changed field order, width or padding in a block shows up here.
TEST_F(ConsoleTest, SimpleRequestsCarryTheirBlocksByteForByte) {
    HANDLE out = std_output();
    HANDLE in = std_input();
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer, which is why both handles are
        // passed in and each row uses the one it needs.
        bool (*call)(HANDLE in, HANDLE out);
        ULONG_PTR operation;
        bool with_handle_of_output;  // else the input handle, or 0 for console-wide requests
        bool console_wide;
        // Bytes are in little-endian order. Code page 65001 is 0xFDE9, so its block starts E9 FD
        // 00 00; the next four bytes are 0 for the input page and 1 for the output page.
        std::vector<std::uint8_t> block;
    } cases[] = {
        {"SetConsoleCP", [](HANDLE, HANDLE) { return SetConsoleCP(65001) != 0; }, host::CONSOLE_SET_CP, false, true,
         {0xE9, 0xFD, 0, 0, 0, 0, 0, 0}},
        {"SetConsoleOutputCP", [](HANDLE, HANDLE) { return SetConsoleOutputCP(1252) != 0; }, host::CONSOLE_SET_CP,
         false, true, {0xE4, 0x04, 0, 0, 1, 0, 0, 0}},
        {"SetConsoleMode", [](HANDLE i, HANDLE) { return SetConsoleMode(i, 0x1F7) != 0; }, host::CONSOLE_SET_MODE,
         false, false, {0xF7, 0x01, 0, 0}},
        {"SetConsoleTextAttribute", [](HANDLE, HANDLE o) { return SetConsoleTextAttribute(o, 0x1E) != 0; },
         host::CONSOLE_SET_TEXT_ATTRIBUTE, true, false, {0x1E, 0}},
        {"SetConsoleCursorPosition",
         [](HANDLE, HANDLE o) { return SetConsoleCursorPosition(o, COORD{3, 2}) != 0; },
         host::CONSOLE_SET_CURSOR_POSITION, true, false, {3, 0, 2, 0}},
        {"SetConsoleCursorInfo visible 7 -> 1",
         [](HANDLE, HANDLE o) {
             // The visible flag goes in as 7 and must leave as 1: any non-zero BOOL is reduced
             // before it is sent.
             CONSOLE_CURSOR_INFO info{50, 7};
             return SetConsoleCursorInfo(o, &info) != 0;
         },
         host::CONSOLE_SET_CURSOR_INFO, true, false, {50, 0, 0, 0, 1, 0, 0, 0}},
        {"FillConsoleOutputCharacterW",
         [](HANDLE, HANDLE o) {
             // The count is only a place for the result; this test looks at the request and never
             // reads it.
             DWORD n;
             // The block holds the start cell (1, 2), then 2 for a character fill, the character,
             // and the length 5.
             return FillConsoleOutputCharacterW(o, u'x', 5, COORD{1, 2}, &n) != 0;
         },
         host::CONSOLE_FILL_OUTPUT, true, false, {1, 0, 2, 0, 2, 0, 0, 0, 'x', 0, 0, 0, 5, 0, 0, 0}},
        {"FillConsoleOutputAttribute",
         [](HANDLE, HANDLE o) {
             DWORD n;
             // The same operation and layout serve attributes; the third field is 3 instead of 2,
             // and the value is the attribute 0x4F.
             return FillConsoleOutputAttribute(o, 0x4F, 6, COORD{0, 1}, &n) != 0;
         },
         host::CONSOLE_FILL_OUTPUT, true, false, {0, 0, 1, 0, 3, 0, 0, 0, 0x4F, 0, 0, 0, 6, 0, 0, 0}},
        {"ScrollConsoleScreenBufferW without clip",
         [](HANDLE, HANDLE o) {
             // The rectangle fills the first 8 bytes as left, top, right, bottom. The clip's 8
             // bytes follow and stay zero here, with byte 16 being 0 to say that there is none.
             SMALL_RECT r{0, 1, 9, 3};
             CHAR_INFO fill{};
             fill.Char.UnicodeChar = u'.';
             fill.Attributes = 7;
             return ScrollConsoleScreenBufferW(o, &r, nullptr, COORD{2, 0}, &fill) != 0;
         },
         host::CONSOLE_SCROLL, true, false,
         {0, 0, 1, 0, 9, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, '.', 0, 7, 0}},
        {"ScrollConsoleScreenBufferW with clip",
         [](HANDLE, HANDLE o) {
             SMALL_RECT r{0, 1, 9, 3};
             // With a clip, its four edges fill bytes 8 to 15 and byte 16 turns 1. That byte, not
             // the zero edges, separates "no clip" from a clip of the single cell (0, 0).
             SMALL_RECT clip{1, 1, 5, 5};
             CHAR_INFO fill{};
             return ScrollConsoleScreenBufferW(o, &r, &clip, COORD{0, 0}, &fill) != 0;
         },
         host::CONSOLE_SCROLL, true, false,
         {0, 0, 1, 0, 9, 0, 3, 0, 1, 0, 1, 0, 5, 0, 5, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"GetConsoleFontSize", [](HANDLE, HANDLE o) { return GetConsoleFontSize(o, 1).Y != 0; },
         host::CONSOLE_GET_FONT_SIZE, true, false, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"FlushConsoleInputBuffer", [](HANDLE i, HANDLE) { return FlushConsoleInputBuffer(i) != 0; },
         host::CONSOLE_FLUSH_INPUT, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.call(in, out));
        // The request is looked up by operation, right after the call, because several rows share
        // a code and a later row would replace it.
        const velmora_console_request request = last_request(c.operation);
        // Console-wide requests carry handle 0, as code pages belong to the console and not to one
        // buffer. The other rows must pass on exactly the handle they were given.
        const HANDLE expected = c.console_wide ? nullptr : c.with_handle_of_output ? out : in;
        EXPECT_EQ(request.handle, reinterpret_cast<ULONG_PTR>(expected));
        // A wrong length stops the test before the bytes are compared. The flush row has an empty
        // block, so its length must be 0.
        ASSERT_EQ(request.input_length, c.block.size());
        EXPECT_EQ(std::vector<std::uint8_t>(request.input, request.input + request.input_length), c.block);
        // None of these calls has variable-length data, so the second block must stay unused.
        EXPECT_EQ(request.second_input_length, 0u);
    }
}

TEST_F(ConsoleTest, ReadRequestsCarryFlagsAndCapacity) {
    // Room for four records with an empty input queue: each call below must succeed at once and
    // report 0 records.
    INPUT_RECORD records[4];
    DWORD n = 99;
    struct Case {
        const char* name;
        // The W and A exports share this signature, so one loop can compare them; only the unicode
        // byte of the block should differ.
        BOOL(WINAPI* call)(HANDLE, PINPUT_RECORD, DWORD, LPDWORD);
        std::uint16_t flags;
        std::uint8_t unicode;
    } cases[] = {
        {"PeekConsoleInputW", PeekConsoleInputW, 3, 1},
        {"PeekConsoleInputA", PeekConsoleInputA, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.call(std_input(), records, 4, &n));
        // The count starts at 99, so a 0 here was stored by the call.
        EXPECT_EQ(n, 0u);
        const auto block = first_input_of<host::console_read_input_block>(host::CONSOLE_READ_INPUT);
        EXPECT_EQ(block.flags, c.flags);
        EXPECT_EQ(block.unicode, c.unicode);
        // Four records of 20 bytes each make the 80 bytes offered for output.
        EXPECT_EQ(last_request(host::CONSOLE_READ_INPUT).output_capacity, 80u);
    }
    // Peeking sends 3, which is "do not remove" (1) plus "do not wait" (2). This read sends 2
    // alone: it would remove records, but returns at once when there are none.
    ASSERT_TRUE(ReadConsoleInputExW(std_input(), records, 4, &n, CONSOLE_READ_NOWAIT));
    EXPECT_EQ(first_input_of<host::console_read_input_block>(host::CONSOLE_READ_INPUT).flags, 2);
}

TEST_F(ConsoleTest, ReadConsoleSendsTheExeNameThenTheInitialCharacters) {
    ASSERT_TRUE(SetConsoleInputExeNameW(u"tool.exe"));
    // The line end is typed ahead so that ReadConsoleW finds a finished line and does not wait for
    // input.
    velmora_control_console_type(u"\n", 1);
    char16_t buffer[16] = u"abc";
    // Two initial characters are announced although the buffer holds three, so "c" must not be
    // sent. Bit 9 of the wakeup mask stands for the tab key.
    CONSOLE_READCONSOLE_CONTROL control{sizeof control, 2, 1u << 9, 0};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleW(std_input(), buffer, 16, &read, &control));
    const velmora_console_request request = last_request(host::CONSOLE_READ);
    host::console_read_block block;
    // Copying the bytes into a real block avoids reading the struct through a pointer into a byte
    // array.
    std::memcpy(&block, request.input, sizeof block);
    EXPECT_EQ(block.unicode, 1);
    EXPECT_EQ(block.exe_name_length, 8);
    // Initial characters are counted in bytes, 2 units making 4, while the exe name above is
    // counted in units.
    EXPECT_EQ(block.initial_bytes, 4u);
    EXPECT_EQ(block.wakeup_mask, 1u << 9);
    // 8 units of name and 2 initial units make 10 units, or 20 bytes.
    EXPECT_EQ(request.second_input_length, 20u);
    // The two texts follow each other without a terminator, so the receiver can only split them by
    // the lengths in the first block.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(request.second_input), 10), u"tool.exeab");
    // The capacity is in bytes too: 16 units of buffer make 32.
    EXPECT_EQ(request.output_capacity, 32u);
    EXPECT_EQ(read, 4u);  // "ab\r\n"
    // The result starts with the initial characters, and the typed "\n" comes back as CR LF.
    EXPECT_EQ(std::u16string(buffer, 4), u"ab\r\n");
}

TEST_F(ConsoleTest, WriteAndTitleSendTheTextAsSecondInput) {
    // The pointer for the written count may be null; the call must still succeed.
    ASSERT_TRUE(WriteConsoleW(std_output(), u"hi", 2, nullptr, nullptr));
    velmora_console_request request = last_request(host::CONSOLE_WRITE);
    EXPECT_EQ(request.input_length, 8u);
    EXPECT_EQ(request.input[4], 1);
    // Two units make 4 bytes; the text travels beside the 8-byte block, not in it.
    EXPECT_EQ(request.second_input_length, 4u);
    ASSERT_TRUE(SetConsoleTitleW(u"abc"));
    request = last_request(host::CONSOLE_SET_TITLE);
    // The title belongs to the console, so unlike the write above it names no handle.
    EXPECT_EQ(request.handle, 0u);
    EXPECT_EQ(request.input_length, 1u);
    EXPECT_EQ(request.input[0], 1);
    // Three units make 6 bytes: the terminator is not sent, and the length alone marks the end.
    EXPECT_EQ(request.second_input_length, 6u);
}

// Replies of the host: 0 succeeds, a negative status is translated, a
// positive value is the error itself; the same for every service.
TEST_F(ConsoleTest, ReplyConventionForEachService) {
    struct Case {
        const char* name;
        // Held unsigned, but the sign of its 32 bits decides: 0xC0000008 is negative and becomes
        // error 6, while 5 is positive and passes through unchanged.
        std::uint32_t reply;
        DWORD error;
    } replies[] = {
        {"positive error", 5, 5},
        {"negative status", 0xC0000008, ERROR_INVALID_HANDLE},
        {"negative status", 0xC000009A, 1450},
    };
    for (const Case& r : replies) {
        SCOPED_TRACE(r.name);
        velmora_control_console_force_reply(host::CONSOLE_SET_MODE, r.reply, nullptr, 0, 0, 1);
        // Reset before each call, because the call before it left the same error code behind and
        // could hide one that sets nothing.
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetConsoleMode(std_input(), 1));
        EXPECT_EQ(GetLastError(), r.error);

        // GetConsoleMode is made to fail through the access check, a service of its own, so this
        // covers a second path for the same convention.
        velmora_control_force_host_result(host::SERVICE_CONSOLE_ACCESS_CHECK, r.reply, 1);
        SetLastError(UNTOUCHED);
        DWORD mode;
        EXPECT_FALSE(GetConsoleMode(std_input(), &mode));
        EXPECT_EQ(GetLastError(), r.error);

        // FreeConsole goes through the attach service, the third path. The next row starts with
        // std_input() again, so a refused detach must leave the console in place.
        velmora_control_force_host_result(host::SERVICE_CONSOLE_ATTACH, r.reply, 1);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(FreeConsole());
        EXPECT_EQ(GetLastError(), r.error);
    }
}

TEST_F(ConsoleTest, RepliesThatContradictTheRequestAreInvalidData) {
    INPUT_RECORD records[2];
    DWORD n = 7;
    // More records than asked for.
    const std::uint8_t three[8] = {3, 0, 0, 0, 0, 0, 1, 0};
    // Three records of 20 bytes agree with the 60 bytes of output, so only the comparison with the
    // 2 records asked for can reject this reply.
    velmora_control_console_force_reply(host::CONSOLE_READ_INPUT, 0, three, sizeof three, 60, 1);
    EXPECT_FALSE(ReadConsoleInputW(std_input(), records, 2, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // The count is cleared from 7 to 0 on failure, so a caller cannot take the refused records for
    // real ones.
    EXPECT_EQ(n, 0u);
    // A count that the output length does not match.
    const std::uint8_t one[8] = {1, 0, 0, 0, 0, 0, 1, 0};
    // Here the count of 1 is within the request, but one record needs 20 bytes and the reply
    // claims 40.
    velmora_control_console_force_reply(host::CONSOLE_READ_INPUT, 0, one, sizeof one, 40, 1);
    EXPECT_FALSE(ReadConsoleInputW(std_input(), records, 2, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // A served rectangle larger than the one sent.
    CHAR_INFO cells[4] = {};
    SMALL_RECT region{0, 0, 1, 1};
    // The right edge is 5 where 1 was sent. The 16 bytes of output match the 2 x 2 cells
    // requested, leaving the rectangle as the only contradiction.
    const std::int16_t wide[5] = {0, 0, 5, 1, 1};
    velmora_control_console_force_reply(host::CONSOLE_READ_OUTPUT, 0, wide, sizeof wide, 16, 1);
    EXPECT_FALSE(ReadConsoleOutputW(std_output(), cells, COORD{2, 2}, COORD{0, 0}, &region));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // A read reply with more cells than the output holds.
    region = SMALL_RECT{0, 0, 1, 1};
    // This rectangle equals the one sent, but its four cells need 16 bytes and the output has 8.
    const std::int16_t fits[5] = {0, 0, 1, 1, 1};
    velmora_control_console_force_reply(host::CONSOLE_READ_OUTPUT, 0, fits, sizeof fits, 8, 1);
    EXPECT_FALSE(ReadConsoleOutputW(std_output(), cells, COORD{2, 2}, COORD{0, 0}, &region));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(ConsoleTest, ArgumentErrorsAreFoundBeforeTheHost) {
    // These are static because the lambdas below capture nothing and could not use locals of the
    // test.
    static INPUT_RECORD record;
    static DWORD n;
    static char16_t text[4];
    // Two rows sit on size limits: 0x0CCCCCCD records of 20 bytes are 0x100000004 bytes, which
    // would wrap to 4 in 32 bits, and 0x80000000 units of 2 bytes are exactly 2^32, which would
    // wrap to 0.
    struct Case {
        const char* name;
        // True means the call failed. Each lambda tests this itself, since some exports return a
        // BOOL and others a length or a COORD.
        bool (*failed)();
        // The code depends on the export: a null result pointer gives 12 from GetConsoleMode but
        // 87 from GetNumberOfConsoleInputEvents. Making them uniform would break callers that tell
        // them apart.
        DWORD error;
    } cases[] = {
        {"ReadConsoleInputW null count", [] { return !ReadConsoleInputW(std_input(), &record, 1, nullptr); }, 87},
        {"ReadConsoleInputW 0x0CCCCCCD", [] { return !ReadConsoleInputW(std_input(), &record, 0x0CCCCCCD, &n); }, 87},
        {"ReadConsoleInputW null buffer", [] { return !ReadConsoleInputW(std_input(), nullptr, 1, &n); }, 87},
        {"ReadConsoleInputExW flags 4", [] { return !ReadConsoleInputExW(std_input(), &record, 1, &n, 4); }, 87},
        {"GetNumberOfConsoleInputEvents null", [] { return !GetNumberOfConsoleInputEvents(std_input(), nullptr); },
         87},
        {"ReadConsoleW control length 12",
         [] {
             // The structure has four 4-byte fields, 16 bytes in all, so a length of 12 is
             // refused.
             CONSOLE_READCONSOLE_CONTROL control{12, 0, 0, 0};
             return !ReadConsoleW(std_input(), text, 4, &n, &control);
         },
         87},
        {"ReadConsoleW more initial characters than room",
         [] {
             // Five initial characters cannot be in a buffer of four; accepting them would read
             // past its end.
             CONSOLE_READCONSOLE_CONTROL control{16, 5, 0, 0};
             return !ReadConsoleW(std_input(), text, 4, &n, &control);
         },
         87},
        {"ReadConsoleW count 2^31", [] { return !ReadConsoleW(std_input(), text, 0x80000000u, &n, nullptr); }, 87},
        {"WriteConsoleW null text", [] { return !WriteConsoleW(std_output(), nullptr, 1, &n, nullptr); }, 87},
        {"WriteConsoleW native handle",
         [] { return !WriteConsoleW(reinterpret_cast<HANDLE>(8), u"x", 1, &n, nullptr); }, 6},
        {"GetConsoleMode console bit 0 clear",
         [] { return !GetConsoleMode(reinterpret_cast<HANDLE>(0x40000002), &n); }, 6},
        {"GetConsoleMode upper bits set",
         [] { return !GetConsoleMode(reinterpret_cast<HANDLE>(0x140000003), &n); }, 6},
        {"GetConsoleMode null", [] { return !GetConsoleMode(std_input(), nullptr); }, 12},
        {"GetConsoleScreenBufferInfoEx size 92",
         [] {
             CONSOLE_SCREEN_BUFFER_INFOEX info{};
             // The full structure is 96 bytes; a size that is merely close is refused like any
             // other.
             info.cbSize = 92;
             return !GetConsoleScreenBufferInfoEx(std_output(), &info);
         },
         87},
        {"GetConsoleScreenBufferInfo null after the query",
         [] { return !GetConsoleScreenBufferInfo(std_output(), nullptr); }, 12},
        {"GetCurrentConsoleFontEx size 80",
         [] {
             CONSOLE_FONT_INFOEX font{};
             // The full structure is 84 bytes, so 80 falls one field short.
             font.cbSize = 80;
             return !GetCurrentConsoleFontEx(std_output(), FALSE, &font);
         },
         87},
        {"SetCurrentConsoleFontEx null", [] { return !SetCurrentConsoleFontEx(std_output(), FALSE, nullptr); }, 87},
        {"GetCurrentConsoleFont null", [] { return !GetCurrentConsoleFont(std_output(), FALSE, nullptr); }, 12},
        {"GetConsoleCursorInfo null", [] { return !GetConsoleCursorInfo(std_output(), nullptr); }, 12},
        {"SetConsoleCursorInfo null", [] { return !SetConsoleCursorInfo(std_output(), nullptr); }, 12},
        {"ScrollConsoleScreenBufferW null rectangle",
         [] {
             // The fill is valid, leaving the null rectangle as the only reason to fail. The next
             // scroll row swaps the two.
             const CHAR_INFO fill{};
             return !ScrollConsoleScreenBufferW(std_output(), nullptr, nullptr, COORD{0, 0}, &fill);
         },
         87},
        {"ScrollConsoleScreenBufferW null fill",
         [] {
             const SMALL_RECT r{0, 0, 1, 1};
             return !ScrollConsoleScreenBufferW(std_output(), &r, nullptr, COORD{0, 0}, nullptr);
         },
         87},
        {"SetConsoleTextAttribute on the input handle", [] { return !SetConsoleTextAttribute(std_input(), 7); }, 6},
        {"GetConsoleTitleW size 0", [] { return GetConsoleTitleW(text, 0) == 0; }, 87},
        {"GetConsoleTitleW null", [] { return GetConsoleTitleW(nullptr, 4) == 0; }, 87},
        {"SetConsoleTitleW null", [] { return !SetConsoleTitleW(nullptr); }, 87},
        {"SetConsoleMode invalid bits", [] { return !SetConsoleMode(std_input(), 0x400); }, 87},
        {"SetConsoleCP 1234", [] { return !SetConsoleCP(1234); }, 87},
        {"SetConsoleCursorPosition outside", [] { return !SetConsoleCursorPosition(std_output(), COORD{80, 0}); }, 87},
        {"SetConsoleCursorInfo size 0",
         [] {
             // The visible flag is fine here; only the size of 0 is out of range.
             CONSOLE_CURSOR_INFO info{0, 1};
             return !SetConsoleCursorInfo(std_output(), &info);
         },
         87},
        {"FillConsoleOutputCharacterW outside",
         [] { return !FillConsoleOutputCharacterW(std_output(), u'x', 1, COORD{0, 25}, &n); }, 87},
        {"GetConsoleFontSize unknown font", [] { return GetConsoleFontSize(std_output(), 99).X == 0; }, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, a row that sets no error could pass on the same code left by the row
        // before.
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(c.failed());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ConsoleTest, AHandleIsAConsoleHandleByItsBitsAlone) {
    // Any multiple of 4 above the base passes the local check; the host then
    // finds no such handle.
    for (ULONG_PTR value : {ULONG_PTR{0x40000003} + 4 * 1000, ULONG_PTR{0x4FFFFFFF}}) {
        SetLastError(UNTOUCHED);
        DWORD mode;
        EXPECT_FALSE(GetConsoleMode(reinterpret_cast<HANDLE>(value), &mode));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The count proves that the refusal came after a question to the host, which the error
        // code alone cannot show.
        EXPECT_GT(velmora_control_host_call_count(host::SERVICE_CONSOLE_ACCESS_CHECK), 0u);
    }
    // The reset clears the call counts but takes the console with it, so a new one is allocated
    // before the count is compared with 0.
    velmora_control_reset_host();
    ASSERT_TRUE(AllocConsole());
    DWORD mode;
    // With the lowest bit clear this is no console handle, so it must fail without a call to the
    // host.
    EXPECT_FALSE(GetConsoleMode(reinterpret_cast<HANDLE>(0x40000002), &mode));
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_CONSOLE_ACCESS_CHECK), 0u);
}

// Every screen-buffer operation checks its handle before its other arguments.
TEST_F(ConsoleTest, ScreenBufferOperationsCheckTheHandleFirst) {
    // Each row combines a bad handle with a second bad argument. The error tells which check ran
    // first: these arguments give 87 or 12 when the handle is good.
    static const HANDLE native = reinterpret_cast<HANDLE>(8);
    static CONSOLE_SCREEN_BUFFER_INFOEX short_info{};  // cbSize 0
    static CONSOLE_FONT_INFOEX short_font{};
    struct Case {
        const char* name;
        bool (*failed)(HANDLE);
    } cases[] = {
        {"GetConsoleScreenBufferInfoEx size 0", [](HANDLE h) { return !GetConsoleScreenBufferInfoEx(h, &short_info); }},
        {"GetConsoleScreenBufferInfo null", [](HANDLE h) { return !GetConsoleScreenBufferInfo(h, nullptr); }},
        {"GetCurrentConsoleFont null", [](HANDLE h) { return !GetCurrentConsoleFont(h, FALSE, nullptr); }},
        {"GetCurrentConsoleFontEx size 0", [](HANDLE h) { return !GetCurrentConsoleFontEx(h, FALSE, &short_font); }},
        {"SetCurrentConsoleFontEx null", [](HANDLE h) { return !SetCurrentConsoleFontEx(h, FALSE, nullptr); }},
        {"GetConsoleCursorInfo null", [](HANDLE h) { return !GetConsoleCursorInfo(h, nullptr); }},
        {"ScrollConsoleScreenBufferW null rectangle",
         [](HANDLE h) { return !ScrollConsoleScreenBufferW(h, nullptr, nullptr, COORD{0, 0}, nullptr); }},
    };
    // A redirected handle is a valid handle of the wrong kind, so it must give "not supported"
    // where the native one gives "invalid handle".
    const HANDLE redirected = velmora_control_console_redirected_handle(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(c.failed(native));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(c.failed(redirected));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    kernel32::CloseHandle(redirected);
}

TEST_F(ConsoleTest, NullPointerWithALengthIsRefusedBeforeTheHost) {
    // Peek with a null buffer and count 0 is fine; the sender refuses what it cannot send.
    DWORD n = 5;
    EXPECT_TRUE(PeekConsoleInputW(std_input(), nullptr, 0, &n));
    // Taken after the peek, which may reach the host, so that the comparison below covers the
    // title query alone.
    const std::uint64_t calls = velmora_control_host_call_count(host::SERVICE_CONSOLE);
    EXPECT_EQ(GetConsoleTitleW(nullptr, 4), 0u);
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_CONSOLE), calls);
}

}  // namespace
}  // namespace velmora::test
