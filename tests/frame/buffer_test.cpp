/*
 * Checks the helpers that hand a string back through a caller's buffer: a short or absent buffer
 * makes them report the length plus the terminator, a finished copy the length alone. One helper
 * answers through its return value and leaves the last error alone; the other rewrites the
 * caller's size and sets an error when the copy does not fit. The copy tests fill the buffer with
 * '#' first, so a stray write shows.
 */
#include <cstring>
#include <string>

#include "frame_fixture.h"
#include "frame/buffer.h"

namespace velmora::test {
namespace {

using BufferSize = FrameTest;

// The failing call comes last because the sentinel from SetUp can only be checked while no call
// has failed.
TEST_F(BufferSize, NullBufferIsOnlyASizeQueryWithSizeZero) {
    char one[1];
    EXPECT_TRUE(frame::check_buffer(nullptr, 0));
    EXPECT_TRUE(frame::check_buffer(one, 0));
    EXPECT_TRUE(frame::check_buffer(one, 1));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(frame::check_buffer(nullptr, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

struct CopyCase {
    const char16_t* text;
    DWORD size;
    bool null_buffer;
    DWORD result;
    const char16_t* buffer_after;  // null: untouched
};

TEST_F(BufferSize, CopyReturnsTheLengthOrTheSizeNeeded) {
    const CopyCase cases[] = {
        {u"hello", 6, false, 5, u"hello"},
        {u"hello", 100, false, 5, u"hello"},
        {u"hello", 5, false, 6, nullptr},  // no room for the terminator
        {u"hello", 1, false, 6, nullptr},
        {u"hello", 0, false, 6, nullptr},
        {u"hello", 0, true, 6, nullptr},
        {u"", 1, false, 0, u""},
        {u"", 0, false, 1, nullptr},
        {u"", 0, true, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.null_buffer ? " null" : ""));
        SetLastError(UNTOUCHED);
        WCHAR buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const DWORD length = static_cast<DWORD>(std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(frame::copy_string_out(c.null_buffer ? nullptr : buffer, c.size, c.text, length), c.result);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        if (c.buffer_after != nullptr) {
            EXPECT_EQ(std::u16string(buffer), std::u16string(c.buffer_after));
        } else {
            EXPECT_EQ(buffer[0], u'#');
        }
    }
}

TEST_F(BufferSize, CopyOfAnUnterminatedPrefix) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The source goes on past the given length, so the helper has to stop at 3 and add the
    // terminator itself: it lands at index 3, and index 4 keeps its fill.
    EXPECT_EQ(frame::copy_string_out(buffer, sizeof buffer, "abcdef", 3), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
}

TEST_F(BufferSize, SizedVariantFailsWith122AndReportsTheNeed) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD size = 5;
    EXPECT_FALSE(frame::copy_string_sized(buffer, &size, u"hello", 5));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer[0], u'#');

    // The failure above replaced both the sentinel and the size, so both are set again.
    SetLastError(UNTOUCHED);
    size = 6;
    EXPECT_TRUE(frame::copy_string_sized(buffer, &size, u"hello", 5));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::u16string(buffer), u"hello");
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    size = 100;
    // A null buffer counts as too small whatever size it claims: 100 goes in, 6 comes out. The
    // template argument is spelled out because nullptr gives no character type to deduce.
    EXPECT_FALSE(frame::copy_string_sized<WCHAR>(nullptr, &size, u"hello", 5));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
}  // namespace velmora::test
