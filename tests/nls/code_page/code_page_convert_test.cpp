// MultiByteToWideChar and WideCharToMultiByte: argument and flag checks in
// their order, counting, short destinations, validation, best fit and defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using velmora::test::UNTOUCHED;

// One call that must be refused. `with_dst` and `dst_length` are separate so that a row can pass a
// length with a null destination; `dst_at` overrides `with_dst` when it is set.
struct MbCase {
    const char* what;
    UINT cp;
    DWORD flags;
    const char* src;
    int src_length;
    bool with_dst;
    int dst_length;
    DWORD error;
    int dst_at = -1;  // >= 0: the destination lies at this byte of a Shared buffer
};

// A source copied to byte 8 of a writable buffer, for destinations that overlap it.
struct Shared {
    // The eight bytes ahead of the source hold a destination that ends exactly where the source
    // begins: four WCHARs or eight chars.
    static constexpr int SOURCE_AT = 8;
    // The alignment lets WCHARs be read and written at even offsets. A source may take at most 32
    // bytes, since it starts at byte 8 of 40; the longest one used here, u"abcd" with its NUL,
    // takes 10 and ends at byte 17.
    alignas(8) unsigned char bytes[40];
    Shared(const void* source, std::size_t size) {
        std::memset(bytes, 'x', sizeof bytes);
        // Rows with a null source pass size 0 and keep the plain filler, as memcpy must not be
        // given a null pointer.
        if (source) std::memcpy(bytes + SOURCE_AT, source, size);
    }
    template <typename T>
    const T* source() const {
        return reinterpret_cast<const T*>(bytes + SOURCE_AT);
    }
};

// Rows with two faults fix the order of the checks: code page 1250 with MB_COMPOSITE reports the
// parameter, not the flag, and so do a null source and an overlap combined with bad flags. A new
// check has to keep argument errors ahead of flag errors.
TEST(MultiByteToWideChar, RefusesArgumentsAndFlags) {
    const MbCase cases[] = {
        {"UTF-7", CP_UTF7, 0, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"1250 is valid but not converted", 1250, 0, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"CP_MACCP", CP_MACCP, 0, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"CP_THREAD_ACP", CP_THREAD_ACP, 0, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"unknown code page", 12345, 0, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"negative destination length", 1252, 0, "a", 1, true, -1, ERROR_INVALID_PARAMETER},
        {"source length -2", 1252, 0, "a", -2, true, 4, ERROR_INVALID_PARAMETER},
        {"source length 0", 1252, 0, "a", 0, true, 4, ERROR_INVALID_PARAMETER},
        {"null source", 1252, 0, nullptr, 1, true, 4, ERROR_INVALID_PARAMETER},
        {"null source with -1", CP_UTF8, 0, nullptr, -1, false, 0, ERROR_INVALID_PARAMETER},
        {"length without destination", 950, 0, "a", 1, false, 4, ERROR_INVALID_PARAMETER},
        {"arguments before flags", 1250, MB_COMPOSITE, "a", 1, true, 4, ERROR_INVALID_PARAMETER},
        {"null source before flags", 1252, 0x100, nullptr, 1, true, 4, ERROR_INVALID_PARAMETER},
        {"MB_COMPOSITE", 1252, MB_COMPOSITE, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        {"MB_USEGLYPHCHARS", 950, MB_USEGLYPHCHARS, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        {"unknown flag", CP_ACP, 0x10, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        {"UTF-8 and MB_PRECOMPOSED", CP_UTF8, MB_PRECOMPOSED, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        {"UTF-8 and MB_COMPOSITE", CP_UTF8, MB_COMPOSITE, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        {"UTF-8 and WC_ERR_INVALID_CHARS", CP_UTF8, WC_ERR_INVALID_CHARS, "a", 1, true, 4, ERROR_INVALID_FLAGS},
        // The source lies at bytes 8 to 11 (12 with its NUL) of the shared buffer.
        {"destination at the source", 1252, 0, "abcd", 4, true, 4, ERROR_INVALID_PARAMETER, 8},
        {"destination inside the source", CP_UTF8, 0, "abcd", 4, true, 1, ERROR_INVALID_PARAMETER, 10},
        {"destination ending in the source", 950, 0, "abcd", 4, true, 5, ERROR_INVALID_PARAMETER, 0},
        {"destination at the counted NUL", CP_ACP, 0, "abcd", -1, true, 1, ERROR_INVALID_PARAMETER, 12},
        {"overlap before flags", 1252, MB_COMPOSITE, "abcd", 4, true, 4, ERROR_INVALID_PARAMETER, 8},
    };
    for (const MbCase& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR dst[4] = {u'x', u'x', u'x', u'x'};
        // The terminator is copied too, because a source length of -1 reads up to it and counts it
        // as part of the source: "abcd" then covers bytes 8 to 12, and a destination at byte 12
        // overlaps.
        Shared shared(c.src, c.src ? std::strlen(c.src) + 1 : 0);
        // This snapshot shows whether a refused call wrote anywhere in the buffer, source
        // included.
        const Shared before = shared;
        const char* src = c.dst_at >= 0 ? shared.source<char>() : c.src;
        // Destination lengths count WCHARs, so the byte range is twice as long: five units at byte
        // 0 cover bytes 0 to 9 and run into the source at 8, while one unit at byte 10 covers 10
        // and 11, inside it.
        WCHAR* to = c.dst_at >= 0 ? reinterpret_cast<WCHAR*>(shared.bytes + c.dst_at) : c.with_dst ? dst : nullptr;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, src, c.src_length, to, c.dst_length), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // This covers the rows that write to `dst`; for the overlap rows, which never pass it, the
        // comparison of the shared buffer below does the work.
        EXPECT_EQ(dst[0], u'x') << c.what;
        EXPECT_EQ(std::memcmp(shared.bytes, before.bytes, sizeof shared.bytes), 0) << c.what;
    }
}

// A destination that only touches the source, or has no length, is no overlap.
TEST(CodePageConversion, DestinationsBesideTheSource) {
    // All three converters are tried, so that the overlap check has the same limits whichever code
    // page is chosen.
    for (UINT cp : {UINT{1252}, UINT{950}, UINT{CP_UTF8}}) {
        Shared mb("abcd", 4);
        // Four WCHARs at byte 0 end with byte 7 and the source starts at byte 8, so the ranges
        // touch without sharing a byte. A check that was off by one would refuse this call.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, mb.source<char>(), 4, reinterpret_cast<WCHAR*>(mb.bytes), 4), 4) << cp;
        // With length 0 this is a counting call. The pointer equals the source, yet no byte would
        // be written, so the count comes back instead of an error.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, mb.source<char>(), 4,
                                      reinterpret_cast<WCHAR*>(mb.bytes + Shared::SOURCE_AT), 0),
                  4)
            << cp;
        Shared wc(u"abcd", 8);
        // Here the source fills bytes 8 to 15 and the destination starts at 16, the first byte
        // after it. The later call tests the other side, with eight chars that end at byte 7.
        EXPECT_EQ(WideCharToMultiByte(cp, 0, wc.source<WCHAR>(), 4, reinterpret_cast<char*>(wc.bytes + 16), 4, nullptr,
                                      nullptr),
                  4)
            << cp;
        EXPECT_EQ(std::memcmp(wc.bytes + 16, "abcd", 4), 0) << cp;
        EXPECT_EQ(WideCharToMultiByte(cp, 0, wc.source<WCHAR>(), 4, reinterpret_cast<char*>(wc.bytes), 8, nullptr,
                                      nullptr),
                  4)
            << cp;
    }
}

// The counterpart of the refused flags: MB_PRECOMPOSED passes on 1252 and 950, though the refusal
// table has UTF-8 reject it, and MB_ERR_INVALID_CHARS passes on 950, UTF-8 and CP_ACP.
TEST(MultiByteToWideChar, AcceptedFlags) {
    const struct {
        UINT cp;
        DWORD flags;
    } cases[] = {{1252, MB_PRECOMPOSED}, {950, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS}, {CP_OEMCP, 0},
                 {CP_UTF8, MB_ERR_INVALID_CHARS}, {CP_ACP, MB_ERR_INVALID_CHARS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.cp << ", flags " << std::hex << c.flags);
        WCHAR dst[2] = {};
        EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, "a", 1, dst, 2), 1) << c.cp << " " << c.flags;
        EXPECT_EQ(dst[0], u'a');
    }
}

// One conversion and what it must leave behind. Sources and results are string objects rather than
// pointers so that they can hold a NUL inside. An `error` of 0 means the call must succeed and
// leave the last error alone.
struct MbResult {
    const char* what;
    UINT cp;
    DWORD flags;
    std::string src;
    int result;  // also the destination length given, except where `dst_length` is set
    std::u16string expected;
    DWORD error;
    // Rows that expect failure have to set this: their result is 0, and a destination length of 0
    // would turn the call into a count.
    int dst_length = -1;
};

TEST(MultiByteToWideChar, Converts) {
    // Literals such as "\xA4\x40" "a" are split because a hex escape takes in every hex digit that
    // follows, and a plain "a" would become part of it. The short-destination rows differ by code
    // page: 1252 and 950 leave the filler as it was, while UTF-8 writes the characters that fit,
    // and stops before a surrogate pair that has only one unit of room.
    const MbResult cases[] = {
        {"-1 counts the terminator", 1252, 0, std::string("abc\0", 4), 4, std::u16string(u"abc\0", 4), 0},
        {"1252 euro and unassigned 0x81", 1252, 0, "\x80\x81\xFF", 3, u"\u20AC\u0081\u00FF", 0},
        {"1252 has no invalid byte", 1252, MB_ERR_INVALID_CHARS, "\x81\x8D\x8F\x90\x9D?", 6,
         u"\u0081\u008D\u008F\u0090\u009D?", 0},
        {"950 pair", 950, 0, "\xA4\x40" "a", 2, u"\u4E00a", 0},
        {"950 0x80 and 0xFF", CP_ACP, 0, "\x80\xFF", 2, u"\u0080\uF8F8", 0},
        {"950 private use pair", 950, MB_ERR_INVALID_CHARS, "\xFA\x40", 1, u"\uE000", 0},
        {"950 final lone lead gives U+0000", 950, 0, "\x81", 1, std::u16string(1, u'\0'), 0},
        {"950 lead then ASCII byte", 950, 0, "a\xA4", 2, std::u16string(u"a\0", 2), 0},
        {"950 final lone lead is invalid", 950, MB_ERR_INVALID_CHARS, "a\x81", 0, u"", ERROR_NO_UNICODE_TRANSLATION,
         8},
        {"950 0xFF is private use", 950, MB_ERR_INVALID_CHARS, "\xFF", 0, u"", ERROR_NO_UNICODE_TRANSLATION, 8},
        {"950 unmapped pair is invalid", 950, MB_ERR_INVALID_CHARS, "\xA3\xC0", 0, u"",
         ERROR_NO_UNICODE_TRANSLATION, 8},
        {"950 unmapped pair without the flag", 950, 0, "\xA3\xC0", 1, u"?", 0},
        {"950 question mark is valid", 950, MB_ERR_INVALID_CHARS, "?", 1, u"?", 0},
        {"UTF-8 two and four bytes", CP_UTF8, 0, "\xC3\xA9\xF0\x9F\x98\x80", 3, u"\u00E9\U0001F600", 0},
        {"UTF-8 ill-formed becomes U+FFFD", CP_UTF8, 0, "a\xFF" "b", 3, u"a\uFFFDb", 0},
        {"UTF-8 ill-formed with the flag", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF" "b", 0, u"",
         ERROR_NO_UNICODE_TRANSLATION, 8},
        {"1252 destination too small", 1252, 0, "abcdef", 0, u"xxx", ERROR_INSUFFICIENT_BUFFER, 3},
        {"950 destination too small", 950, 0, "\xA4\x40\xA4\x40" "a", 0, u"xx", ERROR_INSUFFICIENT_BUFFER, 2},
        {"UTF-8 destination too small", CP_UTF8, 0, "abc", 0, u"ab", ERROR_INSUFFICIENT_BUFFER, 2},
        {"UTF-8 does not split a pair", CP_UTF8, 0, "a\xF0\x9F\x98\x80", 0, u"a", ERROR_INSUFFICIENT_BUFFER, 2},
    };
    for (const MbResult& c : cases) {
        SCOPED_TRACE(c.what);
        const int dst_length = c.dst_length >= 0 ? c.dst_length : c.result;
        // A source of four bytes whose last is NUL is passed as -1, which is how the first row
        // tests the counted terminator. Any new row of that shape is passed the same way, whatever
        // its name says.
        const int src_length = c.src.size() == 4 && c.src[3] == '\0' ? -1 : static_cast<int>(c.src.size());
        // For rows without `dst_length` the destination has exactly the expected number of units,
        // so a converter that asks for spare room fails here.
        std::u16string dst(static_cast<std::size_t>(dst_length), u'x');
        SetLastError(UNTOUCHED);
        EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.src.data(), src_length, dst.data(), dst_length), c.result)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error ? c.error : UNTOUCHED) << c.what;
        // After a short destination the contents are compared as well, since they are part of the
        // expected behaviour. After a translation error they are not; ValidatesBeforeWriting
        // checks that case for 950.
        if (c.result != 0 || c.error == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected) << c.what;
        }
        // A counting call must report the same number as the conversion did, as callers size their
        // buffers by it. Failing rows are left out: without a destination there is no room to run
        // out of.
        if (c.result != 0) {
            SetLastError(UNTOUCHED);
            EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.src.data(), src_length, nullptr, 0), c.result)
                << c.what << " (count)";
            EXPECT_EQ(GetLastError(), UNTOUCHED);
        }
    }
}

// Validation runs over the whole source first: nothing is written before the failure.
TEST(MultiByteToWideChar, ValidatesBeforeWriting) {
    // The hundred valid bytes ahead of the bad one would show up in the destination if conversion
    // began before validation had finished. The destination has 200 units for 101 bytes, so lack
    // of room cannot be the cause of the failure.
    std::string src(100, 'a');
    src += '\xFF';
    std::u16string dst(200, u'x');
    EXPECT_EQ(MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, src.data(), static_cast<int>(src.size()), dst.data(),
                                  200),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(dst, std::u16string(200, u'x'));
}

// One refused call, built like MbCase, with the two extra arguments of this direction: the default
// character, and `with_used`, which decides whether a pointer for the used-default result is
// passed.
struct WcCase {
    const char* what;
    UINT cp;
    DWORD flags;
    const WCHAR* src;
    int src_length;
    bool with_dst;
    int dst_length;
    const char* default_char;
    bool with_used;
    DWORD error;
    int dst_at = -1;  // >= 0: the destination lies at this byte of a Shared buffer
};

// UTF-8 takes neither a default character nor a used-default pointer, and that counts as an
// argument error: with WC_COMPOSITECHECK added, the parameter error still comes first. The other
// rows with two faults put overlap ahead of flags in the same way.
TEST(WideCharToMultiByte, RefusesArgumentsAndFlags) {
    const WcCase cases[] = {
        {"UTF-7", CP_UTF7, 0, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"1250", 1250, 0, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"CP_MACCP", CP_MACCP, 0, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"negative destination length", 1252, 0, u"a", 1, true, -5, nullptr, false, ERROR_INVALID_PARAMETER},
        {"source length -2", 1252, 0, u"a", -2, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"source length 0", 950, 0, u"a", 0, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"null source", 950, 0, nullptr, 1, true, 4, nullptr, false, ERROR_INVALID_PARAMETER},
        {"length without destination", 1252, 0, u"a", 1, false, 1, nullptr, false, ERROR_INVALID_PARAMETER},
        {"UTF-8 with a default char", CP_UTF8, 0, u"a", 1, true, 4, "?", false, ERROR_INVALID_PARAMETER},
        {"UTF-8 with a used-default flag", CP_UTF8, 0, u"a", 1, true, 4, nullptr, true, ERROR_INVALID_PARAMETER},
        {"UTF-8 default char before flags", CP_UTF8, WC_COMPOSITECHECK, u"a", 1, true, 4, "?", false,
         ERROR_INVALID_PARAMETER},
        {"WC_COMPOSITECHECK", 1252, WC_COMPOSITECHECK, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_FLAGS},
        {"WC_DEFAULTCHAR", 1252, WC_DEFAULTCHAR, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_FLAGS},
        {"WC_DISCARDNS", 950, WC_DISCARDNS, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_FLAGS},
        {"WC_SEPCHARS", 950, WC_SEPCHARS, u"a", 1, true, 4, nullptr, false, ERROR_INVALID_FLAGS},
        {"WC_ERR_INVALID_CHARS on 1252", 1252, WC_ERR_INVALID_CHARS, u"a", 1, true, 4, nullptr, false,
         ERROR_INVALID_FLAGS},
        {"WC_NO_BEST_FIT_CHARS on UTF-8", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, true, 4, nullptr, false,
         ERROR_INVALID_FLAGS},
        // The source lies at bytes 8 to 15 (17 with its NUL) of the shared buffer.
        {"destination at the source", CP_UTF8, 0, u"abcd", 4, true, 4, nullptr, false, ERROR_INVALID_PARAMETER, 8},
        {"destination on the last byte", 1252, 0, u"abcd", 4, true, 1, nullptr, false, ERROR_INVALID_PARAMETER, 15},
        {"destination ending in the source", 950, 0, u"abcd", 4, true, 9, nullptr, false, ERROR_INVALID_PARAMETER, 0},
        {"destination at the counted NUL", 1252, 0, u"abcd", -1, true, 1, nullptr, false, ERROR_INVALID_PARAMETER,
         17},
        {"overlap with a default char", 950, 0, u"abcd", 4, true, 4, "?", true, ERROR_INVALID_PARAMETER, 12},
        {"overlap before flags", 1252, WC_COMPOSITECHECK, u"abcd", 4, true, 4, nullptr, false,
         ERROR_INVALID_PARAMETER, 8},
    };
    for (const WcCase& c : cases) {
        SCOPED_TRACE(c.what);
        char dst[4] = {'x', 'x', 'x', 'x'};
        // 7 is neither TRUE nor FALSE, so a write of either value by a refused call would be
        // noticed.
        BOOL used = 7;
        // Shared takes a size in bytes, hence the factor of two: u"abcd" and its NUL make 10
        // bytes.
        Shared shared(c.src, c.src ? 2 * (std::char_traits<char16_t>::length(c.src) + 1) : 0);
        const Shared before = shared;
        const WCHAR* src = c.dst_at >= 0 ? shared.source<WCHAR>() : c.src;
        // Destination lengths are bytes in this direction. Nine bytes at byte 0 reach byte 8, the
        // first of the source; one byte at 15 hits the high half of the last unit; and one at 17
        // hits the NUL, which belongs to the source only when the length is -1.
        char* to = c.dst_at >= 0 ? reinterpret_cast<char*>(shared.bytes + c.dst_at) : c.with_dst ? dst : nullptr;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(WideCharToMultiByte(c.cp, c.flags, src, c.src_length, to, c.dst_length, c.default_char,
                                      c.with_used ? &used : nullptr),
                  0)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(dst[0], 'x') << c.what;
        EXPECT_EQ(used, 7) << c.what;
        EXPECT_EQ(std::memcmp(shared.bytes, before.bytes, sizeof shared.bytes), 0) << c.what;
    }
}

// One conversion and its outcome. `used` both chooses the call and gives the expected value: 0 or
// 1 passes a pointer and must be stored there, -1 passes null.
struct WcResult {
    const char* what;
    UINT cp;
    DWORD flags;
    std::u16string src;
    int dst_length;
    const char* default_char;
    int result;
    std::string expected;  // bytes in the destination afterwards
    DWORD error;
    int used;  // -1: no used-default argument
};

TEST(WideCharToMultiByte, Converts) {
    // Some characters appear in several rows to separate the paths. U+0100 becomes "A" on 1252 and
    // does not count as a default, but with WC_NO_BEST_FIT_CHARS it becomes "?" and does. On 950 a
    // default of "\xA1\x40" is written as a pair and needs two bytes: after "a" in a two-byte
    // destination it fails, with the used flag already set. On 1252 only the first byte of "*#" is
    // taken.
    const WcResult cases[] = {
        {"1252 best fit kept", 1252, 0, u"\u0100\uFF21\u3000", 3, nullptr, 3, "AA ", 0, -1},
        {"1252 best fit kept, checked path", 1252, 0, u"\u0100", 1, nullptr, 1, "A", 0, 0},
        {"1252 no best fit", 1252, WC_NO_BEST_FIT_CHARS, u"\u0100", 1, nullptr, 1, "?", 0, 1},
        {"1252 no best fit, round trip kept", 1252, WC_NO_BEST_FIT_CHARS, u"\u20ACa", 2, nullptr, 2, "\x80" "a", 0,
         0},
        {"1252 unmapped", 1252, 0, u"\u4E00", 1, nullptr, 1, "?", 0, 1},
        {"1252 question mark is not a default", 1252, 0, u"?", 1, nullptr, 1, "?", 0, 0},
        {"1252 default char argument", 1252, 0, u"\u4E00b", 2, "*#", 2, "*b", 0, 1},
        {"1252 lone surrogate", 1252, 0, u"\xD800", 1, nullptr, 1, "?", 0, -1},
        {"1252 short destination still written", 1252, 0, u"abcdef", 3, nullptr, 0, "abc",
         ERROR_INSUFFICIENT_BUFFER, -1},
        {"1252 checked path short destination", 1252, WC_NO_BEST_FIT_CHARS, u"abcdef", 3, nullptr, 0, "abc",
         ERROR_INSUFFICIENT_BUFFER, 0},
        {"950 pair and byte", 950, 0, u"\u4E00a\uE000", 5, nullptr, 5, "\xA4\x40" "a\xFA\x40", 0, -1},
        {"950 0x80 and 0xFF", CP_ACP, 0, u"\u0080\uF8F8", 2, nullptr, 2, "\x80\xFF", 0, -1},
        {"950 pair does not fit", 950, 0, u"a\u4E00", 2, nullptr, 0, "a", ERROR_INSUFFICIENT_BUFFER, -1},
        {"950 full destination", 950, 0, u"\u4E00ab", 3, nullptr, 0, "\xA4\x40" "a", ERROR_INSUFFICIENT_BUFFER,
         -1},
        {"950 unmapped with default pair", 950, 0, u"\u0E01", 2, "\xA1\x40", 2, "\xA1\x40", 0, 1},
        {"950 default pair needs its room", 950, 0, u"a\u0E01", 2, "\xA1\x40", 0, "a", ERROR_INSUFFICIENT_BUFFER,
         1},
        {"950 default single byte", 950, 0, u"\u0E01", 1, "*\0", 1, "*", 0, 1},
        {"950 unmapped", 950, 0, u"\u0E01", 1, nullptr, 1, "?", 0, 1},
        {"950 best fit from the decomposition", 950, 0, u"\u00E9", 1, nullptr, 1, "e", 0, 0},
        {"950 no best fit", 950, WC_NO_BEST_FIT_CHARS, u"\u00E9", 1, nullptr, 1, "?", 0, 1},
        {"950 fullwidth form round trips", 950, WC_NO_BEST_FIT_CHARS, u"\uFF21", 2, nullptr, 2, "\xA2\xCF", 0, 0},
        {"UTF-8", CP_UTF8, 0, u"a\u00E9\u4E00\U0001F600", 10, nullptr, 10,
         "a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", 0, -1},
        {"UTF-8 lone surrogate", CP_UTF8, 0, u"\xDC00", 3, nullptr, 3, "\xEF\xBF\xBD", 0, -1},
        {"UTF-8 lone surrogate with the flag", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 8, nullptr, 0, "",
         ERROR_NO_UNICODE_TRANSLATION, -1},
        {"UTF-8 destination too small", CP_UTF8, 0, u"a\u00E9", 2, nullptr, 0, "a", ERROR_INSUFFICIENT_BUFFER,
         -1},
    };
    for (const WcResult& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dst(static_cast<std::size_t>(c.dst_length), 'x');
        BOOL used = 7;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(WideCharToMultiByte(c.cp, c.flags, c.src.data(), static_cast<int>(c.src.size()), dst.data(),
                                      c.dst_length, c.default_char, c.used >= 0 ? &used : nullptr),
                  c.result)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error ? c.error : UNTOUCHED) << c.what;
        EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected) << c.what;
        if (c.used >= 0) {
            EXPECT_EQ(used, c.used) << c.what;
        }
        // Rows that fail for lack of room would succeed as a count, so the second call is made
        // only for rows that converted.
        if (c.result == 0) continue;
        SetLastError(UNTOUCHED);
        // The default character is passed again because it affects the count: an unmapped
        // character with a default pair counts as 2 on 950, not 1.
        EXPECT_EQ(WideCharToMultiByte(c.cp, c.flags, c.src.data(), static_cast<int>(c.src.size()), nullptr, 0,
                                      c.default_char, c.used >= 0 ? &used : nullptr),
                  c.result)
            << c.what << " (count)";
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

// Three characters and the terminator give 4 in both directions. The destinations start
// uninitialised, so the string comparisons rely on the terminator having been converted along with
// the text.
TEST(WideCharToMultiByte, MinusOneCountsTheTerminator) {
    for (UINT cp : {UINT{1252}, UINT{950}, CP_UTF8, CP_ACP}) {
        char dst[8];
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4) << cp;
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"abc", -1, dst, 8, nullptr, nullptr), 4) << cp;
        EXPECT_STREQ(dst, "abc");
        WCHAR wide[8];
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "abc", -1, wide, 8), 4) << cp;
        EXPECT_EQ(std::u16string(wide), u"abc");
    }
}

// Long inputs cross the vector blocks of every path, with a non-ASCII unit at each offset.
TEST(CodePageConversion, LongMixedText) {
    for (UINT cp : {UINT{1252}, UINT{950}, CP_UTF8}) {
        // Seventy units reach past a 64-byte block, so the odd character falls inside a block, on
        // its edges and in the remainder behind it.
        for (int at = 0; at < 70; ++at) {
            std::u16string wide(70, u'a');
            // The character must survive a round trip in its code page. U+4E00 has no mapping in
            // 1252, and U+00E9 would come back from 950 as a plain "e". The byte counts are
            // therefore 70 for 1252, 71 for 950 and 72 for UTF-8.
            wide[static_cast<std::size_t>(at)] = cp == 1252 ? u'\u00E9' : u'\u4E00';
            const int n = WideCharToMultiByte(cp, 0, wide.data(), 70, nullptr, 0, nullptr, nullptr);
            std::string bytes(static_cast<std::size_t>(n), '\0');
            ASSERT_EQ(WideCharToMultiByte(cp, 0, wide.data(), 70, bytes.data(), n, nullptr, nullptr), n);
            ASSERT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), n, nullptr, 0), 70) << cp << " " << at;
            std::u16string back(70, u'x');
            // The strict flag makes the way back fail if the first conversion produced an invalid
            // byte, and the destination has exactly the 70 units needed.
            ASSERT_EQ(MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, back.data(), 70), 70);
            EXPECT_EQ(back, wide) << cp << " " << at;
        }
    }
}

// 950 streams of ASCII runs of every length up to past 64 bytes, pairs with any
// second byte, the single bytes 0x80 and 0xFF and sometimes a final lone lead
// byte: one call over the whole stream gives what each character gives alone,
// whether the destination is as long as the source, longer or exactly the count.
TEST(CodePageConversion, Streams950MatchCharacterByCharacter) {
    // The fixed seed makes each run build the same streams, so the round printed by a failure is
    // enough to find its input again.
    std::uint32_t state = 12345;
    // A linear congruential generator that relies on unsigned wraparound. The lowest bits of such
    // a generator repeat after short periods, so eight are shifted out before callers take a
    // remainder.
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    // Gets the expected unit from the converter itself, one character at a time. The test thus
    // proves that long calls agree with short ones; the mappings themselves are pinned by the
    // Converts table. Flags are 0, so an unmapped pair still gives one unit instead of an error.
    auto alone = [](const char* bytes, int n) {
        WCHAR unit[2];
        EXPECT_EQ(MultiByteToWideChar(950, 0, bytes, n, unit, 2), 1);
        return unit[0];
    };
    for (int round = 0; round < 600; ++round) {
        std::string bytes;
        std::u16string expected;
        // Every fourth stream: ASCII up to byte 64 after a pair at a varying
        // offset, then pairs only, which give fewer units than the bytes left.
        const bool tail_of_pairs = round % 4 == 1;
        const std::size_t length = tail_of_pairs ? 64 : 80 + next() % 320;
        if (tail_of_pairs) {
            // The pair starts at byte 0 to 59 and ends by byte 61, so it fits before byte 64 and
            // is followed by some ASCII. From there on the output is one unit behind the input.
            const std::size_t at = next() % 60;
            bytes.assign(at, 'a'), expected.assign(at, u'a');
            bytes += "\xA4\x40", expected += u'\u4E00';
        }
        while (bytes.size() < length) {
            if (tail_of_pairs) {
                bytes += 'b', expected += u'b';
                continue;
            }
            const unsigned kind = next() % 8;
            if (kind < 3) {
                // Kind 0 gives runs of up to 99 bytes, long enough to cross a 64-byte block; kinds
                // 1 and 2 stay below 20. A run may be empty, and the last piece may carry the
                // stream past `length`.
                const std::size_t run = next() % (kind == 0 ? 100 : 20);
                for (std::size_t k = 0; k < run; ++k) {
                    bytes += static_cast<char>(0x20 + next() % 0x5F);
                    expected += static_cast<char16_t>(bytes.back());
                }
            } else if (kind < 7) {
                // Lead bytes range from 0x81 to 0xFE, the second from 0 to 0xFF. Even a second
                // byte that forms no mapped pair must be consumed with its lead, or everything
                // after it would shift. Braced initialisers run left to right, which keeps the
                // random sequence fixed.
                const char pair[2] = {static_cast<char>(0x81 + next() % 0x7E), static_cast<char>(next() % 0x100)};
                bytes.append(pair, 2);
                expected += alone(pair, 2);
            } else {
                bytes += next() % 2 ? '\x80' : '\xFF';
                expected += alone(&bytes.back(), 1);
            }
        }
        // Adds 8 to 23 pairs after byte 64. With 23, there are 46 bytes left but 23 units to come,
        // so code that takes the bytes left for the room needed goes wrong when the destination is
        // exactly the count. The comma keeps both appends inside the loop.
        for (std::size_t k = tail_of_pairs ? 8 + next() % 16 : 0; k != 0; --k)
            bytes += "\xA4\x41", expected += u'\u4E59';
        // This has to come last, since any byte added after the lone lead would be taken as its
        // second byte.
        if (round % 3 == 0) {
            bytes += static_cast<char>(0x81 + next() % 0x7E);
            expected += u'\0';
        }
        const int n = static_cast<int>(bytes.size());
        const int count = static_cast<int>(expected.size());
        ASSERT_EQ(MultiByteToWideChar(950, 0, bytes.data(), n, nullptr, 0), count) << round;
        // No character gives more units than it has bytes, so `n` is enough room; `count` leaves
        // no slack at all.
        for (int room : {n, n + 20, count}) {
            std::u16string wide(static_cast<std::size_t>(room), u'#');
            ASSERT_EQ(MultiByteToWideChar(950, 0, bytes.data(), n, wide.data(), room), count) << round << " " << room;
            ASSERT_EQ(wide.substr(0, expected.size()), expected) << round << " " << room;
            // The units past the result must still hold the filler: a block store that runs over
            // the end would fit inside a roomy destination and go unnoticed otherwise.
            EXPECT_EQ(wide.substr(expected.size()), std::u16string(static_cast<std::size_t>(room - count), u'#'))
                << round << " " << room;
        }
    }
}

}  // namespace
