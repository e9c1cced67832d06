/*
 * Checks three ways of turning ANSI text into a counted UTF-16 string: a per-thread form that
 * fills the static string in the TEB, and two owning forms whose string and get() are inspected
 * after convert(). The tests compare the text, its terminator and the thread's last error, which a
 * successful conversion leaves alone. Injected allocation failures separate the forms that need
 * the heap from the one that must work without it.
 */
#include <string>

#include "frame_fixture.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "frame/ansi.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

// Length counts bytes without the terminator, so it is divided down to units; the NUL past the
// text needs its own check.
std::u16string text_of(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }

class AnsiArgument : public FrameTest {
protected:
    // Runs even when an ASSERT leaves a test early, so an injected failure cannot spill into the
    // next test.
    void TearDown() override { velmora_control_fail_allocations(0, 0); }
};

struct ThreadStringCase {
    const char* what;
    std::string ansi;
    bool ok;
    std::u16string wide;
    DWORD error;
};

TEST_F(AnsiArgument, PerThreadFormConvertsIntoTheStaticString) {
    // The limit is 260 units because the static buffer's 261 must also hold the NUL. Further up,
    // 40000 characters need 80000 bytes of UTF-16, more than a 16-bit Length can count.
    const ThreadStringCase cases[] = {
        {"empty", "", true, u"", UNTOUCHED},
        {"plain", "C:\\dir\\file.txt", true, u"C:\\dir\\file.txt", UNTOUCHED},
        {"double-byte text", "\xA4\xA4\xA4\xE5.txt", true, u"\u4E2D\u6587.txt", UNTOUCHED},
        {"a full path", std::string(260, 'a'), true, std::u16string(260, u'a'), UNTOUCHED},
        {"one unit too long", std::string(261, 'a'), false, u"", ERROR_FILENAME_EXCED_RANGE},
        {"longest UTF-16 counted string", std::string(32766, 'a'), false, u"", ERROR_FILENAME_EXCED_RANGE},
        // Past that the native layer refuses the conversion itself; its status is translated as it is.
        {"UTF-16 form too long to count", std::string(40000, 'a'), false, u"", ERROR_INVALID_PARAMETER},
        {"too long for an ANSI counted string", std::string(70000, 'a'), false, u"", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        const UNICODE_STRING* result = frame::ansi_to_thread_string(c.ansi.c_str());
        EXPECT_EQ(GetLastError(), c.error);
        if (!c.ok) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_EQ(result, &NtCurrentTeb()->StaticUnicodeString);
        EXPECT_EQ(result->Buffer, NtCurrentTeb()->StaticUnicodeBuffer);
        EXPECT_EQ(text_of(*result), c.wide);
        EXPECT_EQ(result->Buffer[result->Length / sizeof(WCHAR)], u'\0');
    }
}

TEST_F(AnsiArgument, PerThreadFormNeedsNoAllocation) {
    // Arms far more failures than one conversion could use up, so a success means no allocation
    // was attempted.
    velmora_control_fail_allocations(0, 1000);
    const UNICODE_STRING* result = frame::ansi_to_thread_string("no heap needed");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(text_of(*result), u"no heap needed");
}

TEST_F(AnsiArgument, SecondStringHasItsOwnBuffer) {
    const UNICODE_STRING* first = frame::ansi_to_thread_string("from");
    ASSERT_NE(first, nullptr);
    frame::heap_unicode_string second;
    ASSERT_TRUE(second.convert("to \xA4\xA4"));
    EXPECT_NE(second.get(), first->Buffer);
    // Read again after the second conversion, which would have overwritten this text had both
    // shared the per-thread buffer.
    EXPECT_EQ(text_of(*first), u"from");
    EXPECT_EQ(text_of(second.string), u"to \u4E2D");
    EXPECT_EQ(second.get()[second.string.Length / sizeof(WCHAR)], u'\0');
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    // The second string is not bound by the static string's room.
    const std::string long_path(1000, 'b');
    ASSERT_TRUE(second.convert(long_path.c_str()));
    EXPECT_EQ(text_of(second.string), std::u16string(1000, u'b'));
}

TEST_F(AnsiArgument, SecondStringFailures) {
    frame::heap_unicode_string second;
    velmora_control_fail_allocations(0, 1);
    EXPECT_FALSE(second.convert("needs the heap"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(second.get(), nullptr);

    SetLastError(UNTOUCHED);
    const std::string too_long(70000, 'a');
    EXPECT_FALSE(second.convert(too_long.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(second.get(), nullptr);
}

TEST_F(AnsiArgument, AllocatingForm) {
    frame::created_unicode_string s;
    ASSERT_TRUE(s.convert("name \xA4\xE5"));
    EXPECT_EQ(text_of(s.string), u"name \u6587");
    EXPECT_EQ(s.get()[s.string.Length / sizeof(WCHAR)], u'\0');
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    // s still holds the earlier text here; the failed convert must leave get() null rather than
    // pointing at the old string.
    velmora_control_fail_allocations(0, 1);
    EXPECT_FALSE(s.convert("value"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(s.get(), nullptr);
}

}  // namespace
}  // namespace velmora::test
