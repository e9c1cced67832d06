// The native layer's _vsnwprintf: the integer conversions against glibc's
// snprintf where the rules agree, and a table of the platform's own rules where
// they differ (string and character widths, size prefixes, %p, %Z, null
// strings, %n, floating conversions, the truncation result).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/native.h"
#include "base/records.h"
#include "support/support.h"

namespace {

using velmora::test::narrow;
using velmora::test::w;

// Checks wide-character formatting by running format strings through the native formatter and
// narrowing the results for comparison. This wrapper turns variable arguments into the va_list the
// formatter takes, and formatted adds a buffer and three 64-bit arguments on top of it. Integer
// conversions must match what snprintf prints for the same value, the rest a table of expected
// texts. The truncation test looks at the raw buffer, because the returned number doesn't show
// which units were touched.
int format(char16_t* buffer, size_t count, const char16_t* f, ...) {
    va_list list;
    va_start(list, f);
    const int n = velmora::ntdll::vsnwprintf(buffer, count, f, list);
    va_end(list);
    return n;
}

// The text is cut by the returned length, not by a terminator. A result of -1 becomes a visible
// marker, so a truncated result can't pass for an empty one. Arguments the format doesn't use are
// ignored.
std::string formatted(const char16_t* f, ULONGLONG a = 0, ULONGLONG b = 0, ULONGLONG c = 0) {
    char16_t buffer[256];
    const int n = format(buffer, 256, f, a, b, c);
    return n < 0 ? "<-1>" : narrow(std::u16string(buffer, n));
}

TEST(Vsnwprintf, IntegersAgreeWithSnprintf) {
    const char* conversions[] = {"%d",   "%i",    "%u",    "%x",    "%X",   "%o",    "%5d",  "%-5d|", "%05d", "%+d",
                           "% d",  "%.3d",  "%8.3d", "%-8.3x|", "%#x", "%#X",   "%#o",  "%.0d",  "%#.0o", "%+.0d",
                           "%*d",  "%-*d|", "%.*d",  "%0*x",  "%hd",  "%hu",   "%hx",  "%lld",  "%llx", "%llu"};
    // 65535 and 65536 test the h size: %hd prints them as -1 and 0. The last two values need more
    // than 32 bits.
    const long long values[] = {0, 1, -1, 42, -42, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x12345, 65535, 65536,
                                0x123456789ALL, -0x123456789ALL};
    for (const char* conversion : conversions) {
        for (long long v : values) {
            SCOPED_TRACE(std::string(conversion) + " " + std::to_string(v));
            const std::string s = conversion;
            const bool star = s.find('*') != std::string::npos;
            const bool wide64 = s.find("ll") != std::string::npos;
            char expected[256];
            char16_t buffer[256];
            int n;
            // The 7 serves as width or precision. snprintf needs it as an int, while the native
            // call gets it as a 64-bit argument.
            if (star) {
                std::snprintf(expected, sizeof expected, conversion, 7, static_cast<int>(v));
                n = format(buffer, 256, w(s).c_str(), 7ULL, static_cast<ULONGLONG>(v));
            } else if (wide64) {
                std::snprintf(expected, sizeof expected, conversion, v);
                n = format(buffer, 256, w(s).c_str(), static_cast<ULONGLONG>(v));
            } else if (s.find('h') != std::string::npos) {
                std::snprintf(expected, sizeof expected, conversion, static_cast<int>(v));
                n = format(buffer, 256, w(s).c_str(), static_cast<ULONGLONG>(v));
            } else {
                // snprintf gets the value already cut to int and the native call gets all 64 bits,
                // so the formatter has to do the cutting: 0x123456789A must print under %x as
                // 3456789a.
                std::snprintf(expected, sizeof expected, conversion, static_cast<int>(v));
                n = format(buffer, 256, w(s).c_str(), static_cast<ULONGLONG>(v));
            }
            ASSERT_GE(n, 0);
            EXPECT_EQ(narrow(std::u16string(buffer, n)), expected);
        }
    }
}

const char NARROW[] = "narrow";
const char16_t WIDE[] = u"wide";
const char CP950[] = "\xA4\xA4!";  // U+4E2D then '!'

// a, b and c are passed in this order. A 0 serves both as an unused argument and as the null
// pointer the null string rows need.
struct Rule {
    const char* why;
    const char16_t* format;
    ULONGLONG a, b, c;
    const char* expected;
};

ULONGLONG p(const void* pointer) { return reinterpret_cast<ULONGLONG>(pointer); }

TEST(Vsnwprintf, PlatformRules) {
    // The counted lengths are in bytes and shorter than the text: 3 gives abc, and 4 bytes of
    // UTF-16 give wx. Reading on to a terminator would print more.
    const ANSI_STRING counted_ansi{3, 7, const_cast<char*>("abcdefg")};
    const UNICODE_STRING counted_wide{4, 8, const_cast<char16_t*>(u"wxyz")};
    const UNICODE_STRING counted_null{4, 8, nullptr};
    // Characters take the low bits of their argument: 0x10041 prints as A, and 0x142 under %C as
    // B. The first two bytes of CP950 come out as a single question mark, so they were read as one
    // character. The %n row prints ab7 because %n uses up 0x1234 and leaves 7 for %d.
    const Rule rules[] = {
        {"%s is UTF-16", u"%s", p(WIDE), 0, 0, "wide"},
        {"%S is ANSI", u"%S", p(NARROW), 0, 0, "narrow"},
        {"%hs is ANSI", u"%hs", p(NARROW), 0, 0, "narrow"},
        {"%ls and %ws are UTF-16", u"%ls%wS", p(WIDE), p(WIDE), 0, "widewide"},
        {"%hS stays ANSI", u"%hS", p(NARROW), 0, 0, "narrow"},
        {"ANSI text is code page 950", u"%S", p(CP950), 0, 0, "?!"},
        {"precision cuts strings", u"%.3s|%.2S", p(WIDE), p(NARROW), 0, "wid|na"},
        {"width pads strings", u"%6s|%-6S|", p(WIDE), p(NARROW), 0, "  wide|narrow|"},
        {"null strings", u"%s %S %.3s", 0, 0, 0, "(null) (null) (nu"},
        {"%c is UTF-16", u"%c%c", 0x41, 0x10041, 0, "AA"},
        {"%C is ANSI", u"%C%hc", 0x142, 0x43, 0, "BC"},
        {"%lc and %wc are UTF-16", u"%lC%wC", 0x44, 0x45, 0, "DE"},
        {"l is 32 bits", u"%ld %lx", 0x1FFFFFFFFULL, 0x1FFFFFFFFULL, 0, "-1 ffffffff"},
        {"I64, I and ll are 64 bits", u"%I64x %Ix %llx", 0x1FFFFFFFFULL, 0x1FFFFFFFFULL, 0x1FFFFFFFFULL,
         "1ffffffff 1ffffffff 1ffffffff"},
        {"I32 is 32 bits", u"%I32u", 0x100000002ULL, 0, 0, "2"},
        {"I64d is signed", u"%I64d", static_cast<ULONGLONG>(-5), 0, 0, "-5"},
        {"%p is 16 upper-case digits", u"%p", 0xABCDEF, 0, 0, "0000000000ABCDEF"},
        {"%Z is a counted ANSI string", u"[%Z]", p(&counted_ansi), 0, 0, "[abc]"},
        {"%wZ is a counted UTF-16 string", u"[%wZ]", p(&counted_wide), 0, 0, "[wx]"},
        {"null counted strings", u"%Z %wZ", 0, p(&counted_null), 0, "(null) (null)"},
        {"%n writes nothing and consumes", u"a%nb%d", 0x1234, 7, 0, "ab7"},
        {"floating conversions are copied", u"%5.2f|%e|%d", 0, 0, 0, "%5.2f|%e|0"},
        {"unknown conversions print the letter", u"%y%k", 0, 0, 0, "yk"},
        {"negative star width left-justifies", u"%*d|", static_cast<ULONGLONG>(-4), 1, 0, "1   |"},
        {"negative star precision is none", u"%.*d", static_cast<ULONGLONG>(-1), 5, 0, "5"},
        {"%% is a percent", u"100%%", 0, 0, 0, "100%"},
        {"a trailing % prints nothing", u"ab%", 0, 0, 0, "ab"},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(formatted(r.format, r.a, r.b, r.c), r.expected);
    }
    // %n with a pointer argument: the pointee is left alone.
    int target = 99;
    char16_t buffer[16];
    EXPECT_EQ(format(buffer, 16, u"x%n", &target), 1);
    EXPECT_EQ(target, 99);
}

TEST(Vsnwprintf, TruncationResult) {
    struct Case {
        size_t count;
        int result;
        const char* written;  // the units written, with '#' for untouched
    } cases[] = {
        {8, 5, "hello"},    // fits: terminated
        {6, 5, "hello"},
        {5, 5, "hello#"},   // exactly count: no terminator
        {4, -1, "hell#"},   // longer: count units, -1
        {0, -1, "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        char16_t buffer[10];
        std::fill(buffer, buffer + 10, u'#');
        EXPECT_EQ(format(buffer, c.count, u"%s", u"hello"), c.result);
        // A result below the count means a terminator must be there, so the text is read up to it.
        // Otherwise the units are compared raw, and the trailing # proves the next one was left
        // alone: for count 4, buffer[4] must still be #.
        const std::string written = c.result >= 0 && static_cast<size_t>(c.result) < c.count
                                        ? narrow(std::u16string(buffer))
                                        : narrow(std::u16string(buffer, buffer + std::strlen(c.written)));
        EXPECT_EQ(written, c.written);
    }
    // A huge width is bounded by the count.
    char16_t small[4];
    // The padding alone would be about two billion units, so the formatter has to stop at the 4
    // the buffer holds. The second call takes its width from an argument.
    EXPECT_EQ(format(small, 4, u"%2147483647d", 1), -1);
    EXPECT_EQ(format(small, 4, u"%*s", 0x7FFFFFFF, u"x"), -1);
}

TEST(Vsnwprintf, SlotEntryReadsZeroPastItsSlots) {
    const ULONGLONG slots[] = {3, 4};
    char16_t buffer[32];
    // Two slots serve four conversions: the third finds 0 and prints it, the fourth finds 0 as a
    // null string pointer.
    const int n = velmora_vsnwprintf_slots(buffer, 32, u"%d %d %d %s", slots, 2);
    EXPECT_EQ(narrow(std::u16string(buffer, n)), "3 4 0 (null)");
}

}  // namespace
