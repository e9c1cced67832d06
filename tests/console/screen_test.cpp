// The screen buffer through the exports: processed output with wrap and
// scroll, fills stopping at the end, scrolls with clip and fill, clipped
// cell reads and writes, and the queries.
#include "console_fixture.h"

namespace velmora::test {
namespace {

// A buffer of 10 x 4 cells is small enough for short strings to reach the right edge, the last row
// and the end of the buffer.
class ScreenTest : public ConsoleTest {
protected:
    void SetUp() override {
        // The base has to run first: the size can only be set on a console that exists.
        ConsoleTest::SetUp();
        ASSERT_TRUE(velmora_control_console_set_buffer_size(10, 4));
    }
    void write(const std::u16string& text) {
        DWORD written = 0;
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after a failed write still run.
        ASSERT_TRUE(WriteConsoleW(std_output(), text.data(), DWORD(text.size()), &written, nullptr));
        EXPECT_EQ(written, text.size());
    }
    COORD cursor() {
        CONSOLE_SCREEN_BUFFER_INFO info;
        // EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(GetConsoleScreenBufferInfo(std_output(), &info));
        return info.dwCursorPosition;
    }
};

TEST_F(ScreenTest, ProcessedOutput) {
    struct Case {
        const char* name;
        // Bit 1 turns on control characters, 2 wrapping, and 8 stops a line feed from returning to
        // column 0. So 0xB puts "cd" under column 2, and 2 alone stores CR and LF as cells.
        DWORD mode;
        std::u16string text;
        // All four rows are compared, blanks included, so stray output shows. Without wrapping,
        // "9", "a" and "b" all land in column 9 and the last one stays, giving "012345678b".
        std::u16string rows[4];
        COORD cursor;
    } cases[] = {
        {"plain", 3, u"ab", {u"ab        ", u"          ", u"          ", u"          "}, {2, 0}},
        {"CR LF", 3, u"ab\r\ncd", {u"ab        ", u"cd        ", u"          ", u"          "}, {2, 1}},
        {"LF returns", 3, u"ab\ncd", {u"ab        ", u"cd        ", u"          ", u"          "}, {2, 1}},
        {"LF without return", 0xB, u"ab\ncd", {u"ab        ", u"  cd      ", u"          ", u"          "}, {4, 1}},
        {"BS moves back", 3, u"abc\b\bX", {u"aXc       ", u"          ", u"          ", u"          "}, {2, 0}},
        {"BS at column 0", 3, u"\bX", {u"X         ", u"          ", u"          ", u"          "}, {1, 0}},
        {"TAB to 8", 3, u"a\tb", {u"a       b ", u"          ", u"          ", u"          "}, {9, 0}},
        {"BEL writes nothing", 3, u"a\ab", {u"ab        ", u"          ", u"          ", u"          "}, {2, 0}},
        {"wrap", 3, u"0123456789ab", {u"0123456789", u"ab        ", u"          ", u"          "}, {2, 1}},
        {"no wrap overwrites", 1, u"0123456789ab",
         {u"012345678b", u"          ", u"          ", u"          "}, {9, 0}},
        {"scroll at bottom", 3, u"1\n2\n3\n4\n5",
         {u"2         ", u"3         ", u"4         ", u"5         "}, {1, 3}},
        {"raw output", 2, u"a\r\nb", {u"a\r\nb      ", u"          ", u"          ", u"          "}, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(velmora_control_console_set_buffer_size(10, 4));
        // 10 x 4 gives the 40 blanks that erase the row before. The count pointer may be null
        // here.
        ASSERT_TRUE(FillConsoleOutputCharacterW(std_output(), u' ', 40, COORD{0, 0}, nullptr));
        ASSERT_TRUE(SetConsoleCursorPosition(std_output(), COORD{0, 0}));
        // The mode is set last, just before the text it applies to, and replaces what the previous
        // case left.
        ASSERT_TRUE(SetConsoleMode(std_output(), c.mode));
        write(c.text);
        for (SHORT r = 0; r < 4; ++r) EXPECT_EQ(row_text(r, 10), c.rows[r]) << "row " << r;
        EXPECT_EQ(cursor().X, c.cursor.X);
        EXPECT_EQ(cursor().Y, c.cursor.Y);
    }
}

TEST_F(ScreenTest, VirtualTerminalSequences) {
    const DWORD VT = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    struct Case {
        const char* name;
        // Most cases use one string; with two, the escape sequence is cut in the middle, so its
        // state has to survive from one call to the next.
        std::vector<std::u16string> writes;
        std::u16string row0;
        std::u16string row1;
        // Columns and rows count from 0 here but from 1 in the sequences: "\x1b[2;4H" goes to
        // column 3 of row 1, and the X written there leaves the cursor at (4, 1).
        COORD cursor;
        // The two colour orders differ: 31 is red, which is 4 in an attribute, and 44 is blue,
        // which is 0x10 as a background, giving 0x14. Negative swaps the halves, so bold white
        // 0x0F becomes 0xF0.
        WORD attribute0;  // of cell (0, 0)
    } cases[] = {
        {"red on blue", {u"\x1b[31;44mA"}, u"A         ", u"          ", {1, 0}, 0x14},
        {"bright and reset", {u"\x1b[91mA\x1b[0mB"}, u"AB        ", u"          ", {2, 0}, 0x0C},
        {"bold then negative", {u"\x1b[1;7mA"}, u"A         ", u"          ", {1, 0}, 0x80 | 0x70},
        {"bright background", {u"\x1b[102mA"}, u"A         ", u"          ", {1, 0}, 0xA7},
        {"cursor position", {u"\x1b[2;4HX"}, u"          ", u"   X      ", {4, 1}, 7},
        {"moves", {u"abc\x1b[2DX\x1b[BY"}, u"aXc       ", u"  Y       ", {3, 1}, 7},
        {"moves stop at the edges", {u"\x1b[99A\x1b[99DZ"}, u"Z         ", u"          ", {1, 0}, 7},
        {"column and line", {u"\x1b[5GQ\x1b[2dR"}, u"    Q     ", u"     R    ", {6, 1}, 7},
        {"erase line to the end", {u"abcdef\x1b[3G\x1b[K"}, u"ab        ", u"          ", {2, 0}, 7},
        {"erase line to the cursor", {u"abcdef\x1b[3G\x1b[1K"}, u"   def    ", u"          ", {2, 0}, 7},
        {"erase display", {u"abc\r\ndef\x1b[2J"}, u"          ", u"          ", {3, 1}, 7},
        {"erase display to the end", {u"abc\r\ndef\x1b[1;2H\x1b[0J"}, u"a         ", u"          ", {1, 0}, 7},
        {"a sequence cut between writes", {u"\x1b[3", u"2mG"}, u"G         ", u"          ", {1, 0}, 0x02},
        {"unknown sequences are consumed", {u"\x1b[?25lA\x1b(B"}, u"A         ", u"          ", {1, 0}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Colours, mode and a half-read sequence could all leak into the next case, so the whole
        // host is reset. Console, size and mode must then be set up again.
        velmora_control_reset_host();
        ASSERT_TRUE(AllocConsole());
        ASSERT_TRUE(velmora_control_console_set_buffer_size(10, 4));
        ASSERT_TRUE(SetConsoleMode(std_output(), VT));
        for (const auto& text : c.writes) write(text);
        EXPECT_EQ(row_text(0, 10), c.row0);
        EXPECT_EQ(row_text(1, 10), c.row1);
        EXPECT_EQ(cursor().X, c.cursor.X);
        EXPECT_EQ(cursor().Y, c.cursor.Y);
        std::uint16_t attributes[1];
        // The character buffer is null because only the attributes are wanted.
        velmora_control_console_read_row(0, nullptr, attributes, 1);
        EXPECT_EQ(attributes[0], c.attribute0);
    }
    // Without the bit the sequence is text.
    velmora_control_reset_host();
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(velmora_control_console_set_buffer_size(10, 4));
    // The new console was not given the VT mode, so the escape and the three characters after it
    // take four cells and leave six blank.
    write(u"\x1b[1m");
    EXPECT_EQ(row_text(0, 10), u"\x1b[1m      ");
}

TEST_F(ScreenTest, FillsStopAtTheEndOfTheBuffer) {
    DWORD written = 0;
    // From (5, 3) only 5 of the 40 cells remain, so a request for 100 succeeds and reports 5.
    ASSERT_TRUE(FillConsoleOutputCharacterW(std_output(), u'#', 100, COORD{5, 3}, &written));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(row_text(3, 10), u"     #####");
    // A fill runs on across rows: 2 cells end row 0 and the other 10 cover row 1 exactly, which
    // leaves row 2 at attribute 7.
    ASSERT_TRUE(FillConsoleOutputAttribute(std_output(), 0x1F, 12, COORD{8, 0}, &written));
    EXPECT_EQ(written, 12u);
    std::uint16_t attributes[10];
    velmora_control_console_read_row(1, nullptr, attributes, 10);
    EXPECT_EQ(attributes[9], 0x1F);
    velmora_control_console_read_row(2, nullptr, attributes, 10);
    EXPECT_EQ(attributes[0], 7);
    // A start outside the buffer is an error, not a short fill, and it still has to clear the
    // count from 9.
    written = 9;
    EXPECT_FALSE(FillConsoleOutputAttribute(std_output(), 1, 1, COORD{-1, 0}, &written));
    EXPECT_EQ(written, 0u);
}

TEST_F(ScreenTest, ScrollMovesTheRectangleAndFillsWhatItLeft) {
    // Thirty characters fill rows 0 to 2 exactly through wrapping, one recognisable text per row.
    write(u"abcdefghij0123456789ABCDEFGHIJ");
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = u'.';
    fill.Attributes = 7;
    // Rows 1 and 2 move up by one. Source and target share row 1, so it must end up with the moved
    // text and not the fill; only row 2 is left empty.
    const SMALL_RECT up{0, 1, 9, 2};
    ASSERT_TRUE(ScrollConsoleScreenBufferW(std_output(), &up, nullptr, COORD{0, 0}, &fill));
    EXPECT_EQ(row_text(0, 10), u"0123456789");
    EXPECT_EQ(row_text(1, 10), u"ABCDEFGHIJ");
    EXPECT_EQ(row_text(2, 10), u"..........");
    // A clip keeps everything outside it as it was.
    const SMALL_RECT right{0, 0, 4, 0};
    const SMALL_RECT clip{2, 0, 9, 0};
    ASSERT_TRUE(ScrollConsoleScreenBufferW(std_output(), &right, &clip, COORD{3, 0}, &fill));
    EXPECT_EQ(row_text(0, 10), u"01.0123489");
    // A rectangle partly outside the buffer moves what is inside, as far as the cut moved it.
    ASSERT_TRUE(SetConsoleCursorPosition(std_output(), COORD{0, 3}));
    write(u"wxyz");
    // Two columns are cut off at the left, so the target moves right by the same two, from 4 to 6.
    // "wxyz" lands in 6 to 9, the fill takes 0 to 3, and 4 and 5 stay blank.
    const SMALL_RECT partly{-2, 3, 3, 3};
    ASSERT_TRUE(ScrollConsoleScreenBufferW(std_output(), &partly, nullptr, COORD{4, 3}, &fill));
    EXPECT_EQ(row_text(3, 10), u"....  wxyz");
    // With no cell inside the buffer the scroll fails, unlike the cell write in the next test,
    // which succeeds with an empty rectangle.
    const SMALL_RECT outside{20, 0, 30, 2};
    EXPECT_FALSE(ScrollConsoleScreenBufferW(std_output(), &outside, nullptr, COORD{0, 0}, &fill));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ScreenTest, CellWritesAndReadsAreClipped) {
    // Two rows of three cells, "abc" and "def", with attributes 1 to 6, so each cell can be
    // recognised when it is read back.
    CHAR_INFO cells[3 * 2];
    for (int i = 0; i < 6; ++i) {
        cells[i].Char.UnicodeChar = static_cast<char16_t>(u'a' + i);
        cells[i].Attributes = static_cast<WORD>(i + 1);
    }
    // Three columns from column 8: the buffer holds two of them.
    SMALL_RECT region{8, 1, 10, 2};
    ASSERT_TRUE(WriteConsoleOutputW(std_output(), cells, COORD{3, 2}, COORD{0, 0}, &region));
    EXPECT_EQ(region.Left, 8);
    EXPECT_EQ(region.Right, 9);
    EXPECT_EQ(region.Bottom, 2);
    EXPECT_EQ(row_text(1, 10).substr(8), u"ab");
    // Clipping shortens what is copied but not the row length of the source: the second row still
    // starts at index 3, which is "d".
    EXPECT_EQ(row_text(2, 10).substr(8), u"de");
    // Reading back into a 4 x 4 buffer at (1, 1): the region is clipped to 3 x 3 first.
    CHAR_INFO back[16] = {};
    // From (1, 1) a 4 x 4 buffer has room for 3 x 3, which cuts the region to columns 8 to 10 and
    // rows 1 to 3. The screen then ends it at column 9.
    SMALL_RECT read{8, 1, 12, 5};
    ASSERT_TRUE(ReadConsoleOutputW(std_output(), back, COORD{4, 4}, COORD{1, 1}, &read));
    EXPECT_EQ(read.Left, 8);
    EXPECT_EQ(read.Right, 9);
    EXPECT_EQ(read.Top, 1);
    EXPECT_EQ(read.Bottom, 3);
    // The index is row * 4 + column: (1, 1) is 5, and the next row starts at 2 * 4 + 1 = 9.
    EXPECT_EQ(back[5].Char.UnicodeChar, u'a');
    EXPECT_EQ(back[6].Char.UnicodeChar, u'b');
    EXPECT_EQ(back[9].Char.UnicodeChar, u'd');
    EXPECT_EQ(back[9].Attributes, 4);
    EXPECT_EQ(back[0].Char.UnicodeChar, 0);  // outside the served rectangle
    // Entirely outside the buffer: an empty rectangle.
    SMALL_RECT away{40, 0, 41, 0};
    ASSERT_TRUE(WriteConsoleOutputW(std_output(), cells, COORD{3, 2}, COORD{0, 0}, &away));
    // A right edge one below the left is how an empty inclusive rectangle is written.
    EXPECT_EQ(away.Left, 0);
    EXPECT_EQ(away.Right, -1);
    EXPECT_EQ(away.Bottom, -1);
}

TEST_F(ScreenTest, CellArgumentErrors) {
    CHAR_INFO cells[4] = {};
    struct Case {
        const char* name;
        bool read;
        COORD size;
        COORD coord;
        SMALL_RECT region;
        // Reads and writes differ on purpose of the table: an inverted rectangle gives 8 for a
        // read but 87 for a write, and missing room gives 1 or 87.
        DWORD error;
        // A failing call may still change the region. A read without room sets the right and
        // bottom edges one below the left and top, (3, 1) giving (2, 0), while the write leaves
        // them alone.
        SMALL_RECT after;
    } cases[] = {
        {"read inverted", true, {2, 2}, {0, 0}, {1, 0, 0, 0}, 8, {1, 0, 0, 0}},
        {"write inverted", false, {2, 2}, {0, 0}, {1, 0, 0, 0}, 87, {1, 0, 0, 0}},
        {"negative coordinate", true, {2, 2}, {-1, 0}, {0, 0, 1, 1}, 87, {0, 0, 1, 1}},
        {"read without room", true, {2, 2}, {2, 0}, {3, 1, 5, 4}, 1, {3, 1, 2, 0}},
        {"write without room", false, {2, 2}, {0, 2}, {3, 1, 5, 4}, 87, {3, 1, 5, 4}},
        {"too many cells", true, {0x7FFF, 0x7FFF}, {0, 0}, {0, 0, 0x7FFE, 0x7FFE}, 8, {0, 0, 0x7FFE, 0x7FFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls write to the region, so each works on a copy and the table stays constant.
        SMALL_RECT region = c.region;
        SetLastError(UNTOUCHED);
        // The array holds four cells whatever size the row claims. The last row announces more
        // than a billion, so it has to be refused before any cell is stored.
        const BOOL ok = c.read ? ReadConsoleOutputW(std_output(), cells, c.size, c.coord, &region)
                               : WriteConsoleOutputW(std_output(), cells, c.size, c.coord, &region);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(region.Right, c.after.Right);
        EXPECT_EQ(region.Bottom, c.after.Bottom);
    }
}

TEST_F(ScreenTest, QueriesReportTheBuffer) {
    ASSERT_TRUE(SetConsoleTextAttribute(std_output(), 0x2E));
    ASSERT_TRUE(SetConsoleCursorPosition(std_output(), COORD{4, 2}));
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    // The size must be filled in before the call; a wrong one is refused with error 87.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetConsoleScreenBufferInfoEx(std_output(), &info));
    EXPECT_EQ(info.cbSize, 96u);
    EXPECT_EQ(info.dwSize.X, 10);
    EXPECT_EQ(info.dwSize.Y, 4);
    EXPECT_EQ(info.dwCursorPosition.X, 4);
    EXPECT_EQ(info.wAttributes, 0x2E);
    // Window edges are inclusive, so 10 columns and 4 rows give 9 and 3.
    EXPECT_EQ(info.srWindow.Right, 9);
    EXPECT_EQ(info.srWindow.Bottom, 3);
    EXPECT_EQ(info.ColorTable[15], 0xFFFFFFu);
    // Size 0 cannot be set, so finding 60 below shows that the query filled the structure.
    CONSOLE_CURSOR_INFO cursor{0, 0};
    CONSOLE_CURSOR_INFO hidden{60, 0};
    ASSERT_TRUE(SetConsoleCursorInfo(std_output(), &hidden));
    ASSERT_TRUE(GetConsoleCursorInfo(std_output(), &cursor));
    EXPECT_EQ(cursor.dwSize, 60u);
    EXPECT_EQ(cursor.bVisible, FALSE);
    CONSOLE_FONT_INFOEX font{};
    font.cbSize = sizeof font;
    font.dwFontSize = COORD{0, 24};
    font.FontWeight = 700;
    // All 32 units are filled, leaving no terminator. Forcing the last to NUL keeps 31 letters and
    // lets the string constructor below stop inside the array.
    for (auto& unit : font.FaceName) unit = u'z';  // the last unit is forced to NUL
    ASSERT_TRUE(SetCurrentConsoleFontEx(std_output(), FALSE, &font));
    CONSOLE_FONT_INFOEX now{};
    now.cbSize = sizeof now;
    ASSERT_TRUE(GetCurrentConsoleFontEx(std_output(), FALSE, &now));
    // The font was sent with index 0 but is reported as 2, and font 0 still has height 16 below:
    // setting a font does not alter the entry it names.
    EXPECT_EQ(now.nFont, 2u);
    EXPECT_EQ(now.dwFontSize.Y, 24);
    EXPECT_EQ(now.FontWeight, 700u);
    EXPECT_EQ(std::u16string(now.FaceName), std::u16string(31, u'z'));
    CONSOLE_FONT_INFO plain{};
    ASSERT_TRUE(GetCurrentConsoleFont(std_output(), FALSE, &plain));
    EXPECT_EQ(plain.nFont, 2u);
    EXPECT_EQ(GetConsoleFontSize(std_output(), 0).Y, 16);
    EXPECT_EQ(GetConsoleWindow(), nullptr);
    // A null window is an answer, not a failure, and no query before it may have disturbed the
    // last error either.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(ScreenTest, TitleRoundTripsAndTruncates) {
    ASSERT_TRUE(SetConsoleTitleW(u"hello"));
    char16_t title[16];
    EXPECT_EQ(GetConsoleTitleW(title, 16), 5u);
    EXPECT_EQ(std::u16string(title), u"hello");
    // Room for 3 units holds two characters and the terminator; the result counts only the
    // characters copied.
    EXPECT_EQ(GetConsoleTitleW(title, 3), 2u);
    EXPECT_EQ(std::u16string(title), u"he");
    // The marker shows that a size of 1 still stores the terminator, although the call returns 0.
    title[0] = u'x';
    EXPECT_EQ(GetConsoleTitleW(title, 1), 0u);
    EXPECT_EQ(title[0], 0);
}

TEST_F(ScreenTest, RedirectedHandlesAreNotScreenBuffers) {
    velmora_control_reset_host();  // no console: the standard handles are redirected
    CONSOLE_SCREEN_BUFFER_INFO info;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetConsoleScreenBufferInfo(std_output(), &info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    DWORD mode = 0;
    // The mode query does work on a redirected handle and answers 3, so its success does not mean
    // that the handle has a screen buffer.
    ASSERT_TRUE(GetConsoleMode(std_output(), &mode));
    EXPECT_EQ(mode, 3u);
}

}  // namespace
}  // namespace velmora::test
