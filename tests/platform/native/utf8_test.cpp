// RtlUTF8ToUnicodeN and RtlUnicodeToUTF8N: sizes, short destinations, ill-formed input.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/native.h"
#include "base/status.h"

namespace {

// Checks conversion between UTF-8 and UTF-16 in both directions, from hand-written rows to
// generated streams. The tables fix statuses, byte counts and replacement rules, while the
// generated streams take ICU's output as the expected answer. Counts are in bytes on both sides,
// so UTF-16 lengths are doubled or halved around the calls. Destinations are filled with a marker
// character where a test checks that nothing was stored past the reported count. In a row with a
// short destination, written and expected describe the part that fits.
struct ToUnicodeCase {
    const char* what;
    std::string src;
    ULONG dst_bytes;  // 0xFFFFFFFF: null destination (size query)
    NTSTATUS status;
    ULONG written;
    std::u16string expected;
};

TEST(Utf8ToUnicode, Cases) {
    constexpr ULONG QUERY = 0xFFFFFFFF;
    // The first size query counts 2 + 2 + 4 = 8 bytes for a plain, a two-byte and a four-byte
    // character. ED A0 80 gives three replacements because A0 can't follow ED, so no byte joins
    // another; E4 B8 is a valid beginning and gives one. The literal before "b" is split because b
    // is a hex digit and would extend the escape.
    const ToUnicodeCase cases[] = {
        {"ASCII", "abc", 6, STATUS_SUCCESS, 6, u"abc"},
        {"size query", "a\xC3\xA9\xF0\x9F\x98\x80", QUERY, STATUS_SUCCESS, 8, u""},
        {"size query with ill-formed input", "a\xFF", QUERY, STATUS_SOME_NOT_MAPPED, 4, u""},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", 8, STATUS_SUCCESS, 8,
         u"\u00E9\u4E00\U0001F600"},
        {"ill-formed becomes U+FFFD", "a\x80" "b", 6, STATUS_SOME_NOT_MAPPED, 6, u"a\uFFFDb"},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", 6, STATUS_SOME_NOT_MAPPED, 6, u"\uFFFD\uFFFD\uFFFD"},
        {"overlong", "\xC0\xAF", 4, STATUS_SOME_NOT_MAPPED, 4, u"\uFFFD\uFFFD"},
        {"truncated sequence is one maximal subpart", "\xE4\xB8", 4, STATUS_SOME_NOT_MAPPED, 2, u"\uFFFD"},
        {"destination too small", "abcd", 6, STATUS_BUFFER_TOO_SMALL, 6, u"abc"},
        {"odd destination size", "abcd", 7, STATUS_BUFFER_TOO_SMALL, 6, u"abc"},
        {"pair does not fit", "a\xF0\x9F\x98\x80", 4, STATUS_BUFFER_TOO_SMALL, 2, u"a"},
        {"empty source", "", 4, STATUS_SUCCESS, 0, u""},
    };
    for (const ToUnicodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string dst(16, u'x');
        // No row expects this preset, so the count is shown to be stored even when it is 0, as for
        // the empty source.
        ULONG written = 0xABCD;
        const NTSTATUS status = RtlUTF8ToUnicodeN(c.dst_bytes == QUERY ? nullptr : dst.data(),
                                                  c.dst_bytes == QUERY ? 0 : c.dst_bytes, &written, c.src.data(),
                                                  static_cast<ULONG>(c.src.size()));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected);
        if (c.dst_bytes != QUERY) {
            // The first unit behind the count must still hold the filler. In the row whose pair
            // doesn't fit that is dst[1]: the pair needs 4 bytes, 2 are left, and half a pair must
            // not be stored.
            EXPECT_EQ(dst[c.written / 2], u'x') << "wrote past the count";
        }
    }
}

TEST(Utf8ToUnicode, Arguments) {
    WCHAR dst[4];
    ULONG written;
    // With neither a destination nor a count there is nowhere to put a result, so the call is
    // refused.
    EXPECT_EQ(RtlUTF8ToUnicodeN(nullptr, 0, nullptr, "a", 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlUTF8ToUnicodeN(dst, 8, &written, nullptr, 1), STATUS_INVALID_PARAMETER_4);
    EXPECT_EQ(RtlUTF8ToUnicodeN(dst, 8, nullptr, "ab", 2), STATUS_SUCCESS);  // the count is optional
    EXPECT_EQ(dst[1], u'b');
    EXPECT_EQ(RtlUnicodeToUTF8N(nullptr, 0, nullptr, u"a", 2), STATUS_INVALID_PARAMETER);
    char bytes[4];
    EXPECT_EQ(RtlUnicodeToUTF8N(bytes, 4, &written, nullptr, 2), STATUS_INVALID_PARAMETER_4);
}

// Every lead byte with every second byte and sample continuations, against ICU.
TEST(Utf8ToUnicode, IllFormedMatchesIcu) {
    // Edges of the continuation range 0x80 to 0xBF and of its sub-ranges, with NUL, ASCII and
    // bytes above the range.
    const unsigned char probes[] = {0x00, 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xFF};
    // A failed ASSERT returns from this lambda alone, so the loops go on to the next string. The
    // size is passed explicitly because s may hold zero bytes. Four input bytes give at most four
    // units, well inside 16.
    auto check = [](const std::string& s) {
        UChar icu[16];
        int32_t icu_length = 0, subs = 0;
        UErrorCode e = U_ZERO_ERROR;
        u_strFromUTF8WithSub(icu, 16, &icu_length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, &subs, &e);
        WCHAR ours[16];
        ULONG written = 0;
        const NTSTATUS status = RtlUTF8ToUnicodeN(ours, sizeof ours, &written, s.data(), static_cast<ULONG>(s.size()));
        ASSERT_EQ(status, subs ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS);
        ASSERT_EQ(std::u16string(ours, written / 2),
                  std::u16string(reinterpret_cast<char16_t*>(icu), static_cast<std::size_t>(icu_length)));
    };
    for (int b0 = 0x80; b0 < 0x100; ++b0) {
        for (int b1 = 0; b1 < 0x100; ++b1) {
            const std::string s{static_cast<char>(b0), static_cast<char>(b1)};
            check(s);
            for (unsigned char b2 : probes) {
                check(s + static_cast<char>(b2));
                // Four-byte forms start at 0xF0, so a fourth byte is tried for those leads alone:
                // 16 * 256 * 11 * 11 = 495616 strings, an eighth of what the full lead range would
                // take.
                if (b0 >= 0xF0)
                    for (unsigned char b3 : probes) check(s + static_cast<char>(b2) + static_cast<char>(b3));
            }
        }
    }
}

// The source is held in units but passed as bytes. In short rows written is what fits, not what
// the whole text needs.
struct ToUtf8Case {
    const char* what;
    std::u16string src;
    ULONG dst_bytes;
    NTSTATUS status;
    ULONG written;
    std::string expected;
};

TEST(UnicodeToUtf8, Cases) {
    // The first row needs 1 + 2 + 3 + 4 = 10 bytes. Each lone surrogate becomes the three bytes EF
    // BF BD, and a reversed pair counts as two lone ones. A character that doesn't fit whole is
    // left out.
    const ToUtf8Case cases[] = {
        {"all lengths", u"a\u00E9\u4E00\U0001F600", 16, STATUS_SUCCESS, 10, "a\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80"},
        {"lone high surrogate", u"\xD800" "a", 16, STATUS_SOME_NOT_MAPPED, 4, "\xEF\xBF\xBD" "a"},
        {"lone low surrogate", u"\xDC00", 16, STATUS_SOME_NOT_MAPPED, 3, "\xEF\xBF\xBD"},
        {"reversed pair", u"\xDC00\xD800", 16, STATUS_SOME_NOT_MAPPED, 6, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"three bytes do not fit", u"a\u4E00", 3, STATUS_BUFFER_TOO_SMALL, 1, "a"},
        {"four bytes do not fit", u"\U0001F600", 3, STATUS_BUFFER_TOO_SMALL, 0, ""},
        {"exact fit", u"ab", 2, STATUS_SUCCESS, 2, "ab"},
    };
    for (const ToUtf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dst(16, 'x');
        ULONG written = 0xABCD;
        EXPECT_EQ(RtlUnicodeToUTF8N(dst.data(), c.dst_bytes, &written, c.src.data(),
                                    static_cast<ULONG>(2 * c.src.size())),
                  c.status)
            << c.what;
        EXPECT_EQ(written, c.written) << c.what;
        EXPECT_EQ(dst.substr(0, c.written), c.expected) << c.what;
        EXPECT_EQ(dst[c.written], 'x') << c.what;
        written = 0;
        const NTSTATUS query =
            RtlUnicodeToUTF8N(nullptr, 0, &written, c.src.data(), static_cast<ULONG>(2 * c.src.size()));
        // Short rows hold a partial count, which can't be compared with the result of a size
        // query.
        if (c.status != STATUS_BUFFER_TOO_SMALL) {
            EXPECT_EQ(query, c.status) << c.what;
            EXPECT_EQ(written, c.written) << c.what;
        }
    }
}

// Round trips long enough to take the vector paths, with one non-ASCII character at every offset.
TEST(Utf8, VectorPathsRoundTrip) {
    const std::u16string others[] = {u"\u00E9", u"\u4E00", u"\U0001F600"};
    for (const std::u16string& other : others) {
        for (std::size_t at = 0; at < 80; ++at) {
            std::u16string text(80, u'q');
            text.replace(at, 1, other);
            std::string bytes(400, '\0');
            ULONG n = 0;
            ASSERT_EQ(RtlUnicodeToUTF8N(bytes.data(), 400, &n, text.data(), static_cast<ULONG>(2 * text.size())),
                      STATUS_SUCCESS);
            std::u16string back(200, u'\0');
            ULONG m = 0;
            ASSERT_EQ(RtlUTF8ToUnicodeN(back.data(), 400, &m, bytes.data(), n), STATUS_SUCCESS);
            EXPECT_EQ(back.substr(0, m / 2), text) << at;
            // A destination ending inside the ASCII run stops exactly there.
            ULONG short_count = 0;
            EXPECT_EQ(RtlUTF8ToUnicodeN(back.data(), 2 * 40, &short_count, bytes.data(), n),
                      STATUS_BUFFER_TOO_SMALL);
            // With the pair at offset 39 its halves are units 39 and 40, across the end of the
            // 40-unit room, so the count may stop at 78 bytes.
            EXPECT_LE(short_count, 80u);
        }
    }
}

// Long streams of mixed pieces, valid and not, so the vector paths meet every
// boundary; converted into exact, larger and short destinations.
TEST(Utf8, LongMixedStreamsMatchIcu) {
    const std::string pieces[] = {"a", "hello world, ", "\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80", "\xFF",
                                  "\xE4\xB8", "\xED\xA0\x80", "\xC0\xAF", "0123456789abcdefghijklmnopqrstuvwxyz"};
    std::uint32_t seed = 777;
    // The fixed seed and wrapping 32-bit arithmetic repeat the same streams in each run. The shift
    // drops the low bits, which have short cycles in this kind of generator.
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int round = 0; round < 200; ++round) {
        std::string s;
        const std::size_t length = 64 + next() % 600;
        while (s.size() < length) s += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        std::vector<UChar> icu(s.size() + 1);
        int32_t icu_length = 0, subs = 0;
        UErrorCode e = U_ZERO_ERROR;
        u_strFromUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &icu_length, s.data(),
                             static_cast<int32_t>(s.size()), 0xFFFD, &subs, &e);
        const std::u16string expected(reinterpret_cast<char16_t*>(icu.data()), static_cast<std::size_t>(icu_length));
        const ULONG n = static_cast<ULONG>(s.size());
        ULONG needed = 0;
        ASSERT_EQ(RtlUTF8ToUnicodeN(nullptr, 0, &needed, s.data(), n), subs ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS);
        ASSERT_EQ(needed, 2u * expected.size());
        for (std::size_t room : {expected.size(), expected.size() + 50, expected.size() - 1, expected.size() / 2}) {
            std::u16string dst(expected.size() + 50, u'#');
            ULONG written = 0;
            const NTSTATUS status = RtlUTF8ToUnicodeN(dst.data(), static_cast<ULONG>(2 * room), &written, s.data(), n);
            const std::size_t units = written / 2;
            if (room >= expected.size()) {
                ASSERT_EQ(status, subs ? STATUS_SOME_NOT_MAPPED : STATUS_SUCCESS);
                ASSERT_EQ(units, expected.size());
            } else {
                ASSERT_EQ(status, STATUS_BUFFER_TOO_SMALL);
                // A pair that misses the end by one unit leaves that one unit of room unused.
                ASSERT_GE(units + 1, room);
            }
            ASSERT_EQ(dst.substr(0, units), expected.substr(0, units)) << round;
            ASSERT_EQ(dst.substr(units), std::u16string(dst.size() - units, u'#')) << "wrote past the count";
        }

        std::u16string wide = expected;
        // Starts at index 0, so each stream gets at least one extra surrogate. Inside a pair, the
        // new unit joins one half and strands the other: D83D DC00 DE00 reads as a pair and a lone
        // low surrogate.
        for (std::size_t k = 0; k < wide.size(); k += 1 + next() % 40) wide.insert(k, 1, next() % 2 ? 0xD800 : 0xDC00);
        // Three bytes for each unit is enough, since a pair takes four bytes for its two units.
        std::vector<char> icu8(3 * wide.size() + 1);
        // ICU calls return at once when handed a failure code, so the code is cleared before it is
        // used again.
        e = U_ZERO_ERROR;
        u_strToUTF8WithSub(icu8.data(), static_cast<int32_t>(icu8.size()), &icu_length,
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), 0xFFFD,
                           &subs, &e);
        const std::string expected8(icu8.data(), static_cast<std::size_t>(icu_length));
        const ULONG wide_bytes = static_cast<ULONG>(2 * wide.size());
        for (std::size_t room : {expected8.size(), expected8.size() + 50, expected8.size() - 1, expected8.size() / 2}) {
            std::string dst(expected8.size() + 50, '#');
            ULONG written = 0;
            const NTSTATUS status =
                RtlUnicodeToUTF8N(dst.data(), static_cast<ULONG>(room), &written, wide.data(), wide_bytes);
            if (room >= expected8.size()) {
                ASSERT_EQ(status, STATUS_SOME_NOT_MAPPED);
                ASSERT_EQ(written, expected8.size());
            } else {
                ASSERT_EQ(status, STATUS_BUFFER_TOO_SMALL);
                // A four-byte character that just misses the end leaves 3 bytes of room unused.
                ASSERT_GE(written + 3, room);
            }
            ASSERT_EQ(dst.substr(0, written), expected8.substr(0, written)) << round;
            ASSERT_EQ(dst.substr(written), std::string(dst.size() - written, '#')) << "wrote past the count";
        }
    }
}

}  // namespace
