/*
 * Checks the ANSI forms that convert an argument into a heap block, and those that bring a wide
 * result back to the caller's byte buffer. Results follow the Windows convention: the length
 * without the terminator when the text fits, otherwise the size needed with it. Wide lengths count
 * UTF-16 units and ANSI sizes count bytes, so double-byte characters are used to tell the two
 * apart. Buffers are filled with '#' where a test must see what was left unwritten, and UNTOUCHED
 * does the same for the last error.
 */
#include <cstring>
#include <string>

#include "frame_fixture.h"
#include "frame/ansi.h"
#include "nls/nls.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

const char ZHONG[] = "\xA4\xA4";  // U+4E2D in the ANSI code page
const char WEN[] = "\xA4\xE5";    // U+6587

class AnsiHeapForm : public FrameTest {
protected:
    // Without this, failures injected by one test could reach the allocations of the next if it
    // stopped early.
    void TearDown() override { velmora_control_fail_allocations(0, 0); }
};

struct HeapCase {
    const char* what;
    std::string ansi;
    std::u16string wide;
};

TEST_F(AnsiHeapForm, ConvertsIntoAHeapBlockOfItsOwn) {
    const HeapCase cases[] = {
        {"empty", "", u""},
        {"plain", "C:\\dir\\file.txt", u"C:\\dir\\file.txt"},
        {"double-byte", std::string("a") + ZHONG + WEN, u"a\u4E2D\u6587"},
        {"longer than a path", std::string(2000, 'x'), std::u16string(2000, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case keeps a block from an earlier conversion out of the result.
        frame::heap_wide_string s;
        ASSERT_TRUE(s.convert(c.ansi.c_str()));
        EXPECT_EQ(std::u16string(s.get()), c.wide);
        // units includes the terminator, so empty text still gives 1. It counts UTF-16 units and
        // not bytes: "a" with two double-byte characters is 5 bytes but 4 units here.
        EXPECT_EQ(s.units, c.wide.size() + 1);
        EXPECT_NE(s.get(), NtCurrentTeb()->StaticUnicodeBuffer);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(AnsiHeapForm, AllocationFailureIsNotEnoughMemory) {
    frame::heap_wide_string s;
    // The first conversion gives the object a block, so the failure below also has to clear the
    // pointer and the count and not merely leave them at their starting values.
    ASSERT_TRUE(s.convert("first"));
    velmora_control_fail_allocations(0, 1);
    EXPECT_FALSE(s.convert("second"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_EQ(s.units, 0u);
}

TEST_F(AnsiHeapForm, ConverterFailureKeepsTheConvertersError) {
    frame::heap_wide_string s;
    // The converter itself refuses a null source. Its error must come through as it is and not
    // turn into ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_FALSE(s.convert(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(s.get(), nullptr);
}

using WideResult = FrameTest;

// size is in bytes and includes room for the terminator. With null_buffer set, the call gets no
// buffer and the local one must keep its markers.
struct ResultCase {
    const char* what;
    std::u16string wide;
    DWORD size;
    bool null_buffer;
    DWORD result;
    const char* buffer_after;  // null: untouched
};

TEST_F(WideResult, ReturnsTheLengthOrTheSizeNeeded) {
    // The table keeps a pointer into this string, so it has to live as long as the cases.
    const std::string both = std::string(ZHONG) + WEN;
    const ResultCase cases[] = {
        {"fits", u"abc", 4, false, 3, "abc"},
        {"fits with room", u"abc", 100, false, 3, "abc"},
        {"no room for the terminator", u"abc", 3, false, 4, nullptr},
        {"size query", u"abc", 0, true, 4, nullptr},
        {"null buffer with a size", u"abc", 100, true, 4, nullptr},
        {"double-byte fits", u"\u4E2D\u6587", 5, false, 4, both.c_str()},
        {"double-byte counted in bytes", u"\u4E2D\u6587", 4, false, 5, nullptr},
        {"empty", u"", 1, false, 0, ""},
        {"empty, size 0", u"", 0, false, 1, nullptr},
    };
    // "abc" needs 4 bytes: size 4 returns the length 3, and size 3 returns the needed 4. The two
    // double-byte characters take 4 bytes, so size 5 returns 4 and size 4 returns 5. A short
    // buffer is not an error here, so the last error stays as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(frame::wide_result_to_ansi(c.wide.c_str(), c.null_buffer ? nullptr : buffer, c.size), c.result);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        if (c.buffer_after != nullptr) {
            EXPECT_STREQ(buffer, c.buffer_after);
        } else {
            // A buffer that is too small must not receive even part of the text.
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

// wide_length is what the wide call reported and limit is the size of its buffer in units.
struct LimitCase {
    const char* what;
    DWORD wide_length;
    DWORD limit;
    DWORD result;
    DWORD error;
};

TEST_F(WideResult, LocalBufferLimitIsANameTooLong) {
    const std::u16string wide(260, u'p');
    const LimitCase cases[] = {
        {"wide call failed", 0, 260, 0, UNTOUCHED},
        {"longest that fits", 259, 260, 259, UNTOUCHED},
        {"filled the local buffer", 260, 260, 0, ERROR_FILENAME_EXCED_RANGE},
        {"needs a larger buffer", 300, 260, 0, ERROR_FILENAME_EXCED_RANGE},
        {"buffer with room for the terminator", 260, 261, 260, UNTOUCHED},
        {"filled that buffer", 261, 261, 0, ERROR_FILENAME_EXCED_RANGE},
    };
    // A length below the limit means that the text and its terminator fitted. At or above the
    // limit the local buffer was too small, which becomes a name too long: 259 of 260 passes, 260
    // of 260 does not, and 260 of 261 passes again. A length of 0 is a failed wide call, whose
    // error is left alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        // The reported length can be larger than the text at hand, as with a real buffer that was
        // too small: 300 still supplies 260 units.
        const std::u16string text = wide.substr(0, c.wide_length < 260 ? c.wide_length : 260);
        char buffer[300];
        EXPECT_EQ(frame::ansi_result(c.wide_length, c.limit, text.c_str(), buffer, sizeof buffer), c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(WideResult, ConvertsWhenTheCallerHasRoom) {
    char buffer[8];
    EXPECT_EQ(frame::ansi_result(3, frame::WIDE_RESULT_UNITS, u"C:\\", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "C:\\");
}

// A wide export that reports `length` and writes that many 'q' units, as many as fit.
struct FakeWideCall {
    DWORD length;
    // A pointer lets the const call operator report the buffer size it was given back to the test.
    DWORD* seen_units;
    DWORD operator()(WCHAR* wide, DWORD units) const {
        *seen_units = units;
        // One unit is kept for the terminator, so units must be at least 1. With 261 units a
        // length of 260 is written whole; a length of units or more is cut to units - 1, yet the
        // full length is still returned.
        const DWORD written = length < units ? length : units - 1;
        for (DWORD i = 0; i < written; ++i) wide[i] = u'q';
        wide[written] = u'\0';
        return length;
    }
};

TEST_F(WideResult, ResultOfAWideCallUsesItsBufferAsTheLimit) {
    char buffer[300];
    DWORD units = 0;
    EXPECT_EQ(frame::ansi_result_of(buffer, sizeof buffer, FakeWideCall{12, &units}), 12u);
    EXPECT_EQ(units, frame::WIDE_RESULT_UNITS);
    EXPECT_EQ(std::string(buffer), std::string(12, 'q'));
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    // Here it is the caller's 5 bytes that are too few for 12 characters. That returns the needed
    // 13 and sets no error, unlike a local buffer that was too small.
    EXPECT_EQ(frame::ansi_result_of(buffer, 5, FakeWideCall{12, &units}), 13u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    // The caller has 300 bytes to spare, so this failure comes from the local wide buffer alone.
    EXPECT_EQ(frame::ansi_result_of(buffer, sizeof buffer, FakeWideCall{260, &units}), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

    SetLastError(UNTOUCHED);
    // The template argument sets the size of the local buffer. One unit more than 260 leaves room
    // for the terminator, so the length refused above now passes.
    EXPECT_EQ(frame::ansi_result_of<261>(buffer, sizeof buffer, FakeWideCall{260, &units}), 260u);
    EXPECT_EQ(units, 261u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    SetLastError(ERROR_PATH_NOT_FOUND);  // as the failing wide call left it
    // A reported 0 is returned unconverted, and the wide call's error survives for the caller.
    EXPECT_EQ(frame::ansi_result_of(buffer, sizeof buffer, FakeWideCall{0, &units}), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

struct TruncateCase {
    const char* what;
    std::u16string wide;
    DWORD size;
    std::string written;  // without the terminator
};

TEST_F(WideResult, TruncatingVariantKeepsTheLongestWholePrefix) {
    // A size of 260 leaves 259 bytes for text. With 257 letters a double-byte character just fits,
    // 257 + 2 = 259. With 258 it would need byte 260, so it is dropped whole and one byte stays
    // unused.
    const TruncateCase cases[] = {
        {"short", u"abc", 260, "abc"},
        {"exactly the room", std::u16string(259, u'a'), 260, std::string(259, 'a')},
        {"one too many", std::u16string(260, u'a'), 260, std::string(259, 'a')},
        {"far too long", std::u16string(1000, u'a'), 260, std::string(259, 'a')},
        {"double-byte fits the last two bytes", std::u16string(257, u'a') + u"\u4E2D", 260,
         std::string(257, 'a') + ZHONG},
        {"double-byte not split", std::u16string(258, u'a') + u"\u4E2D", 260, std::string(258, 'a')},
        {"small output", u"\u4E2D\u6587", 3, ZHONG},
        {"only the terminator fits", u"abc", 1, ""},
        {"empty", u"", 260, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer(300, '#');
        // Unlike the other forms, the result counts the terminator, so empty text gives 1.
        EXPECT_EQ(frame::wide_to_ansi_truncated(c.wide.c_str(), buffer.data(), c.size), c.written.size() + 1);
        EXPECT_EQ(std::string(buffer.c_str()), c.written);
        // The bytes used include the terminator, so this index is the first one behind it and must
        // still hold the marker.
        EXPECT_EQ(buffer[c.written.size() + 1], '#') << "wrote past the terminator";
    }
}

TEST_F(WideResult, TruncatingVariantNeverSplitsASurrogatePair) {
    const std::u16string pair = u"\U0001F600";
    // How many bytes the pair takes depends on the ANSI code page, so it is asked for and not
    // assumed.
    const int pair_bytes = WideCharToMultiByte(CP_ACP, 0, pair.c_str(), 2, nullptr, 0, nullptr, nullptr);
    ASSERT_GT(pair_bytes, 0);
    // Room for everything but the last byte of the pair's ANSI form.
    const std::u16string wide = std::u16string(10, u'a') + pair;
    std::string buffer(64, '#');
    // If the pair took 2 bytes, size would be 12 and leave 11 for text: the ten letters and one
    // spare byte. The pair must then be left out whole, which gives 10 + 1 = 11.
    const DWORD size = 10 + static_cast<DWORD>(pair_bytes);  // 10 + pair_bytes - 1 bytes of room
    EXPECT_EQ(frame::wide_to_ansi_truncated(wide.c_str(), buffer.data(), size), 11u);
    EXPECT_EQ(std::string(buffer.c_str()), std::string(10, 'a'));
}

}  // namespace
}  // namespace velmora::test
