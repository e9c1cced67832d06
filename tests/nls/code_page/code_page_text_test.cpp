// IsTextUnicode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "nls/nls.h"

namespace {

// Runs IsTextUnicode over a table of byte strings, then over a null buffer and a buffer longer
// than the part it examines. The tests argument works both ways: it goes in as the mask of wanted
// checks and comes back holding the flags found, so the code sets it anew before each call that
// passes it. A row therefore pairs the input bytes and mask with both the expected return value
// and the expected flags, which can differ: a reversed signature is reported and the result is
// still FALSE.
struct TextCase {
    const char* what;
    std::string bytes;
    bool with_tests;
    INT tests;
    BOOL result;
    INT found;  // what the tests argument holds afterwards
};

TEST(IsTextUnicode, Tests) {
    // The explicit length keeps the embedded zero bytes; built from the bare literal, the string
    // would end after the first letter.
    const std::string ascii16("a\0b\0c\0d\0", 8);
    const TextCase cases[] = {
        {"reverse signature, all tests", std::string("\xFE\xFF", 2), false, 0, FALSE, 0},
        {"reverse signature reported", std::string("\xFE\xFF", 2), true, 0xFFFF, FALSE,
         IS_TEXT_UNICODE_REVERSE_SIGNATURE},
        {"final zero byte dropped", std::string("a\0b\0", 4), true, 0xFFFF, TRUE,
         IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_NULL_BYTES},
        {"signature", std::string("\xFF\xFE" "a\0", 4), true, 0xFFFF, TRUE, IS_TEXT_UNICODE_SIGNATURE},
        {"signature and statistics", std::string("\xFF\xFE" "a\0b\0c\0", 8), true, 0xFFFF, TRUE,
         IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_NULL_BYTES},
        {"found flags are masked", std::string("\xFF\xFE" "a\0b\0c\0", 8), true, IS_TEXT_UNICODE_STATISTICS,
         TRUE, IS_TEXT_UNICODE_STATISTICS},
        {"unrequested signature is masked out", std::string("\xFF\xFE" "a\0", 4), true,
         IS_TEXT_UNICODE_STATISTICS, FALSE, 0},
        {"odd length fails", std::string("a\0b\0c", 5), true, 0xFFFF, FALSE,
         IS_TEXT_UNICODE_ODD_LENGTH | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_NULL_BYTES},
        {"controls", std::string(" \0a\0", 4), true, IS_TEXT_UNICODE_CONTROLS, TRUE, IS_TEXT_UNICODE_CONTROLS},
        {"ideographic space is a control", std::string("\x00\x30\x01\x4E", 4), true, IS_TEXT_UNICODE_CONTROLS,
         TRUE, IS_TEXT_UNICODE_CONTROLS},
        {"reverse controls fail", std::string("\x00 a\x01", 4), true, IS_TEXT_UNICODE_REVERSE_CONTROLS, FALSE,
         IS_TEXT_UNICODE_REVERSE_CONTROLS},
        {"ANSI text", "abcdefgh", true, 0xFFFF, FALSE, 0},
        {"statistics need more than half", std::string("a\0\x01\x4E\x02\x4E\x03\x4E", 8), true,
         IS_TEXT_UNICODE_STATISTICS, FALSE, 0},
        {"statistics with half plus one", std::string("a\0b\0\x02\x4E", 6), true, IS_TEXT_UNICODE_STATISTICS, TRUE,
         IS_TEXT_UNICODE_STATISTICS},
        {"nothing requested", ascii16, true, 0, FALSE, 0},
        {"one byte", "a", true, 0xFFFF, FALSE, 0},
        {"two bytes, the second zero", std::string("a\0", 2), true, 0xFFFF, FALSE, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The call overwrites its argument, so it gets a copy and the row stays constant.
        INT tests = c.tests;
        // The size is in bytes, not units, which is what lets a row pass an odd length such as 5.
        EXPECT_EQ(IsTextUnicode(c.bytes.data(), static_cast<int>(c.bytes.size()), c.with_tests ? &tests : nullptr),
                  c.result)
            << c.what;
        if (c.with_tests) {
            EXPECT_EQ(tests, c.found) << c.what;
        }
    }
}

TEST(IsTextUnicode, NullBufferIsNoText) {
    // Starts nonzero so that the 0 expected below proves the call cleared it.
    INT tests = 0xFFFF;
    EXPECT_FALSE(IsTextUnicode(nullptr, 16, &tests));
    EXPECT_EQ(tests, 0);
}

// Only the first 256 units are examined.
TEST(IsTextUnicode, LooksAtTheFirst256Units) {
    std::vector<char16_t> text(300, 0x4E01);
    // Index 280 lies past the examined units, so this only space must go unseen.
    text[280] = u' ';
    INT tests = IS_TEXT_UNICODE_CONTROLS;
    EXPECT_FALSE(IsTextUnicode(text.data(), 600, &tests));
    EXPECT_EQ(tests, 0);
    text[200] = u' ';
    // The first call left 0 here, and a mask of 0 requests nothing and gives FALSE, as the table
    // shows.
    tests = IS_TEXT_UNICODE_CONTROLS;
    EXPECT_TRUE(IsTextUnicode(text.data(), 600, &tests));
}

}  // namespace
