// Counted strings wrapped around NUL-terminated text, their limits, and freeing.
#include <gtest/gtest.h>

#include <string>

#include "base/native.h"
#include "base/status.h"
#include "support/support.h"

namespace {

// Checks how counted strings are laid over terminated text, what happens to lengths a USHORT can't
// hold, and how heap-backed strings are freed. The plain and Ex forms run on the same text: they
// agree while it fits, but past the limit the plain form clamps the length and the Ex form fails
// with an empty string. Lengths count bytes without the terminator, maximums include it.
// Presetting both fields to this marker shows that a call has written them.
constexpr USHORT UNTOUCHED_LENGTH = 0xABCD;  // a length no call writes

TEST(UnicodeStrings, InitDescribesTheText) {
    struct Case {
        const char16_t* text;
        USHORT length, maximum;
    };
    // Ten units of path give 20 bytes, and 22 with the terminator. Empty text still has room for
    // its terminator, while null text gives 0 for both.
    const Case cases[] = {{u"", 0, 2}, {u"a", 2, 4}, {u"C:\\windows", 20, 22}, {nullptr, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.text));
        UNICODE_STRING s{UNTOUCHED_LENGTH, UNTOUCHED_LENGTH, nullptr};
        RtlInitUnicodeString(&s, c.text);
        EXPECT_EQ(s.Length, c.length);
        EXPECT_EQ(s.MaximumLength, c.maximum);
        // The string points at the caller's text and not at a copy, so the text has to outlive it.
        EXPECT_EQ(s.Buffer, c.text);
        UNICODE_STRING e{UNTOUCHED_LENGTH, UNTOUCHED_LENGTH, nullptr};
        EXPECT_EQ(RtlInitUnicodeStringEx(&e, c.text), STATUS_SUCCESS);
        EXPECT_EQ(e.Length, c.length);
        EXPECT_EQ(e.MaximumLength, c.maximum);
        EXPECT_EQ(e.Buffer, c.text);
    }
}

TEST(UnicodeStrings, LengthLimit) {
    struct Case {
        size_t units;
        NTSTATUS ex_status;
        USHORT plain_length;
    };
    // 0x7FFE units take 0xFFFC bytes, and 0xFFFE with the terminator. One more unit needs 0x10000
    // bytes in total, which a USHORT can't hold.
    const Case cases[] = {
        {0x7FFE, STATUS_SUCCESS, 0xFFFC},
        {0x7FFF, STATUS_NAME_TOO_LONG, 0xFFFC},
        {0x8000, STATUS_NAME_TOO_LONG, 0xFFFC},
        {0x12345, STATUS_NAME_TOO_LONG, 0xFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " units");
        std::u16string text(c.units, u'x');
        UNICODE_STRING e{UNTOUCHED_LENGTH, UNTOUCHED_LENGTH, nullptr};
        EXPECT_EQ(RtlInitUnicodeStringEx(&e, text.c_str()), c.ex_status) << c.units;
        if (c.ex_status == STATUS_SUCCESS) {
            EXPECT_EQ(e.Length, 0xFFFC);
            EXPECT_EQ(e.MaximumLength, 0xFFFE);
        } else {
            EXPECT_EQ(e.Length, 0);
            EXPECT_EQ(e.Buffer, nullptr);
        }
        UNICODE_STRING s{};
        RtlInitUnicodeString(&s, text.c_str());
        EXPECT_EQ(s.Length, c.plain_length) << "a longer string is described up to the limit";
        EXPECT_EQ(s.MaximumLength, c.plain_length + 2);
    }
}

TEST(AnsiStrings, InitAndLengthLimit) {
    struct Case {
        size_t bytes;
        NTSTATUS ex_status;
        USHORT length, maximum;
    };
    // The terminator is one byte here, which moves the limit: 0xFFFE plus 1 is 0xFFFF and fits,
    // 0xFFFF plus 1 doesn't.
    const Case cases[] = {
        {0, STATUS_SUCCESS, 0, 1},
        {5, STATUS_SUCCESS, 5, 6},
        {0xFFFE, STATUS_SUCCESS, 0xFFFE, 0xFFFF},
        {0xFFFF, STATUS_NAME_TOO_LONG, 0xFFFE, 0xFFFF},
        {0x20000, STATUS_NAME_TOO_LONG, 0xFFFE, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
        std::string text(c.bytes, 'y');
        ANSI_STRING e{UNTOUCHED_LENGTH, UNTOUCHED_LENGTH, nullptr};
        EXPECT_EQ(RtlInitAnsiStringEx(&e, text.c_str()), c.ex_status) << c.bytes;
        if (c.ex_status == STATUS_SUCCESS) {
            EXPECT_EQ(e.Length, c.length);
            EXPECT_EQ(e.MaximumLength, c.maximum);
            EXPECT_EQ(e.Buffer, text.c_str());
        } else {
            EXPECT_EQ(e.Length, 0);
            EXPECT_EQ(e.Buffer, nullptr);
        }
        ANSI_STRING s{};
        RtlInitAnsiString(&s, text.c_str());
        EXPECT_EQ(s.Length, c.length);
        EXPECT_EQ(s.MaximumLength, c.maximum);
    }
    ANSI_STRING none{UNTOUCHED_LENGTH, UNTOUCHED_LENGTH, nullptr};
    RtlInitAnsiString(&none, nullptr);
    EXPECT_EQ(none.Length, 0);
    EXPECT_EQ(none.MaximumLength, 0);
    EXPECT_EQ(RtlInitAnsiStringEx(&none, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(none.Buffer, nullptr);
}

TEST(CountedStrings, FreeReleasesTheProcessHeapBlockAndEmptiesTheString) {
    PVOID heap = RtlGetCurrentPeb()->ProcessHeap;
    ASSERT_NE(heap, nullptr);
    // The buffer has to come from the process heap, since the free call gives it back there.
    // Length 4 and maximum 6 describe two units and a terminator in a 6-byte block.
    UNICODE_STRING u{4, 6, static_cast<PWSTR>(RtlAllocateHeap(heap, 0, 6))};
    ASSERT_NE(u.Buffer, nullptr);
    RtlFreeUnicodeString(&u);
    EXPECT_EQ(u.Buffer, nullptr);
    EXPECT_EQ(u.Length, 0);
    EXPECT_EQ(u.MaximumLength, 0);
    RtlFreeUnicodeString(&u);  // an empty string is left alone

    ANSI_STRING a{2, 3, static_cast<PSTR>(RtlAllocateHeap(heap, 0, 3))};
    ASSERT_NE(a.Buffer, nullptr);
    RtlFreeAnsiString(&a);
    EXPECT_EQ(a.Buffer, nullptr);
    EXPECT_EQ(a.MaximumLength, 0);
}

}  // namespace
