// Sort keys through LCMapStringEx, LCMapStringW and LCMapStringA: the entry checks, the key
// layout, short destinations, byte reversal, the heap and the host copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "host/gateway.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

using velmora::test::UNTOUCHED;

std::vector<BYTE> key_of(const char16_t* locale, DWORD flags, const char16_t* s, int n) {
    int size = LCMapStringEx(locale, flags | LCMAP_SORTKEY, s, n, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    std::vector<BYTE> key(size > 0 ? size : 0);
    EXPECT_EQ(LCMapStringEx(locale, flags | LCMAP_SORTKEY, s, n, reinterpret_cast<LPWSTR>(key.data()), size,
                            nullptr, nullptr, 0),
              size);
    return key;
}

struct MapCase {
    const char* what;
    const char16_t* locale;
    DWORD flags;
    const char16_t* source;
    int source_length;
    bool in_place;
    bool with_destination;
    int destination_length;
    int expected;
    DWORD error;
};

TEST(LCMapStringEx, EntryChecks) {
    const MapCase cases[] = {
        {"size of a key", u"en-US", LCMAP_SORTKEY, u"a", 1, false, false, 0, 7, UNTOUCHED},
        {"negative destination length", u"en-US", LCMAP_SORTKEY, u"a", 1, false, true, -1, 0,
         ERROR_INVALID_PARAMETER},
        {"source length 0", u"en-US", LCMAP_SORTKEY, u"a", 0, false, true, 8, 0, ERROR_INVALID_PARAMETER},
        {"null source", u"en-US", LCMAP_SORTKEY, nullptr, 1, false, true, 8, 0, ERROR_INVALID_PARAMETER},
        {"null destination with a length", u"en-US", LCMAP_SORTKEY, u"a", 1, false, false, 8, 0,
         ERROR_INVALID_PARAMETER},
        {"in place", u"en-US", LCMAP_SORTKEY, u"a", 1, true, true, 8, 0, ERROR_INVALID_FLAGS},
        {"unknown locale", u"xx-bogus", LCMAP_SORTKEY, u"a", 1, false, true, 8, 0, ERROR_INVALID_PARAMETER},
        {"LCMAP_HASH", u"en-US", LCMAP_HASH, u"a", 1, false, true, 8, 0, UNTOUCHED},
        {"LCMAP_SORTHANDLE", u"en-US", LCMAP_SORTHANDLE, u"a", 1, false, true, 8, 0, UNTOUCHED},
        {"hash after the locale", u"xx-bogus", LCMAP_SORTKEY | LCMAP_HASH, u"a", 1, false, true, 8, 0,
         ERROR_INVALID_PARAMETER},
        {"length above the limit", u"en-US", LCMAP_SORTKEY, u"a", 0x10000000, false, true, 8, 0,
         ERROR_INVALID_PARAMETER},
        {"too small", u"en-US", LCMAP_SORTKEY, u"a", 1, false, true, 4, 0, ERROR_INSUFFICIENT_BUFFER},
        {"bit 0x40000000 has no effect", u"en-US", LCMAP_SORTKEY | 0x40000000, u"a", 1, false, false, 0, 7,
         UNTOUCHED},
        {"flags 0", u"en-US", 0, u"a", 1, false, true, 8, 0, ERROR_INVALID_FLAGS},
        {"comparison flag alone", u"en-US", NORM_IGNORECASE, u"a", 1, false, true, 8, 0, ERROR_INVALID_FLAGS},
        {"both case flags", u"en-US", LCMAP_LOWERCASE | LCMAP_UPPERCASE, u"a", 1, false, true, 8, 0,
         ERROR_INVALID_FLAGS},
        {"locale not examined without case or key", u"xx-bogus", 0, u"a", 1, false, true, 8, 0,
         ERROR_INVALID_FLAGS},
        {"in place with a kana mapping", u"en-US", LCMAP_HIRAGANA, u"a", 1, true, true, 8, 0,
         ERROR_INVALID_FLAGS},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[8] = {u'a'};
        const WCHAR* source = c.in_place ? buffer : c.source;
        WCHAR* destination = c.with_destination ? buffer : nullptr;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LCMapStringEx(c.locale, c.flags, source, c.source_length, destination, c.destination_length,
                                nullptr, nullptr, 0),
                  c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(SortKey, Layout) {
    EXPECT_EQ(key_of(u"en-US", 0, u"\0", 1), (std::vector<BYTE>{1, 1, 1, 1, 0}));
    // A negative length weighs the terminator too, which is ignorable.
    EXPECT_EQ(key_of(u"en-US", 0, u"ab", -1), key_of(u"en-US", 0, u"ab", 2));

    std::vector<BYTE> a = key_of(u"en-US", 0, u"a", 1), upper = key_of(u"en-US", 0, u"A", 1);
    ASSERT_EQ(a.size(), 7u);  // script member and primary, 01, no diacritic, no case, 01, 00
    EXPECT_EQ((std::vector<BYTE>(a.begin() + 2, a.end())), (std::vector<BYTE>{1, 1, 1, 1, 0}));
    ASSERT_EQ(upper.size(), 8u);
    EXPECT_EQ(upper[4], 0x12);  // the case weight survives the trimming
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2, upper.begin()));

    // Word sort: the hyphen only on the special level, after the fifth 01.
    std::vector<BYTE> coop = key_of(u"en-US", 0, u"co-op", -1);
    std::vector<BYTE> plain = key_of(u"en-US", 0, u"coop", -1);
    ASSERT_EQ(coop.size(), plain.size() + 4);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 1, coop.begin()));
    // The hyphen stands after two primary weights: NOT(2) = 0xFFFD, high byte first.
    EXPECT_EQ(coop[plain.size() - 1], 0xFF);
    EXPECT_EQ(coop[plain.size()], 0xFD);
    EXPECT_EQ(coop.back(), 0);

    // Kana levels appear with a kana.
    std::vector<BYTE> kana = key_of(u"ja-JP", 0, u"\u30A2", 1), hira = key_of(u"ja-JP", 0, u"\u3042", 1);
    const BYTE kana_section[] = {0xFF, 0x02};
    EXPECT_NE(std::search(kana.begin(), kana.end(), kana_section, kana_section + 2), kana.end());
    EXPECT_EQ(std::search(a.begin(), a.end(), kana_section, kana_section + 2), a.end());
    EXPECT_GT(kana, hira);  // katakana after hiragana on the kana type level
}

// Level 0 of a key: the bytes before the first 01.
std::vector<BYTE> primary_of(const std::vector<BYTE>& key) {
    auto end = std::find(key.begin(), key.end(), BYTE{1});
    return std::vector<BYTE>(key.begin(), end);
}

TEST(SortKey, SpecialPrimaryForms) {
    using Bytes = std::vector<BYTE>;
    // Numbers: 0D 02, the count of significant digits + 2, the digits + 2 as nibbles (a
    // leading 2 for an odd count), then FE less the count of leading zeros.
    const struct {
        const char16_t* digits;
        Bytes primary;
    } numbers[] = {
        {u"7", {0x0D, 0x02, 0x03, 0x29, 0xFE}},
        {u"007", {0x0D, 0x02, 0x03, 0x29, 0xFC}},
        {u"10", {0x0D, 0x02, 0x04, 0x32, 0xFE}},
        {u"\u0661\u0660", {0x0D, 0x02, 0x04, 0x32, 0xFE}},  // ten in Arabic-Indic digits
        {u"000", {0x0D, 0x02, 0x02, 0xFB}},
        {u"12345", {0x0D, 0x02, 0x07, 0x23, 0x45, 0x67, 0xFE}},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(velmora::test::text_name(n.digits));
        EXPECT_EQ(primary_of(key_of(u"en-US", SORT_DIGITSASNUMBERS, n.digits, -1)), n.primary);
    }
    // Twenty digits: a run of 19, then a run of one.
    Bytes twenty = primary_of(key_of(u"en-US", SORT_DIGITSASNUMBERS, u"11111111111111111112", -1));
    ASSERT_EQ(twenty.size(), 3u + 10u + 1u + 5u);
    EXPECT_EQ(twenty[2], 19 + 2);
    EXPECT_EQ((Bytes(twenty.end() - 5, twenty.end())), (Bytes{0x0D, 0x02, 0x03, 0x24, 0xFE}));

    // A conjoining leading consonant alone: the key of its syllable, then FF-separated jamo
    // weights, with the filler bit 80 and 02 for the missing trailing consonant.
    Bytes jamo = primary_of(key_of(u"ko-KR", 0, u"\u1100", 1));
    ASSERT_EQ(jamo.size(), 8u);
    EXPECT_EQ(jamo[2], 0xFF);
    EXPECT_EQ(jamo[3] & 0x80, 0x80);
    EXPECT_EQ(jamo[4], 0xFF);
    EXPECT_EQ(jamo[6], 0xFF);
    EXPECT_EQ(jamo[7], 0x02);
}

TEST(SortKey, ShortDestinationsAndByteReversal) {
    std::vector<BYTE> full = key_of(u"en-US", 0, u"a", 1);
    BYTE out[8];
    std::memset(out, 0xEE, sizeof out);
    SetLastError(UNTOUCHED);
    // The pieces that fit are written: level 0 with its 01, then level 1's 01.
    EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY, u"a", 1, reinterpret_cast<LPWSTR>(out), 4, nullptr, nullptr,
                            0),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + 4, out));
    EXPECT_EQ(out[4], 0xEE);

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY | LCMAP_BYTEREV, u"a", 1, reinterpret_cast<LPWSTR>(out), 8,
                            nullptr, nullptr, 0),
              7);
    const BYTE reversed[7] = {full[1], full[0], full[3], full[2], full[5], full[4], full[6]};
    EXPECT_TRUE(std::equal(reversed, reversed + 7, out));
    EXPECT_EQ(out[7], 0xEE);

    // Too short: the pieces that fit are written, then the whole destination is swapped in
    // pairs, the bytes left as they were included (an odd last byte stays).
    const char16_t* text = u"Ab-c\u00E9\u30A2";
    const std::size_t total = key_of(u"en-US", 0, text, -1).size();
    for (int length = 1; length < static_cast<int>(total); ++length) {
        BYTE plain[64], swapped[64];
        for (int i = 0; i < length; ++i) plain[i] = swapped[i] = static_cast<BYTE>(0xA0 + i);
        EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY, text, -1, reinterpret_cast<LPWSTR>(plain), length, nullptr,
                                nullptr, 0),
                  0);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY | LCMAP_BYTEREV, text, -1, reinterpret_cast<LPWSTR>(swapped),
                                length, nullptr, nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        for (int i = 0; i + 1 < length; i += 2) std::swap(plain[i], plain[i + 1]);
        EXPECT_TRUE(std::equal(plain, plain + length, swapped)) << length;
    }
}

TEST(SortKey, LongKeysUseTheHeapAndTheHostCopy) {
    std::u16string s(300, u'a');
    const std::uint64_t before = velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY);
    std::vector<BYTE> key = key_of(u"en-US", 0, s.c_str(), -1);
    // Level 0 moves its 256 inline bytes to the heap, then the 600-byte piece is written.
    EXPECT_GE(velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY), before + 2);
    ASSERT_EQ(key.size(), 600u + 5u);
    for (std::size_t i = 2; i < 600; ++i) EXPECT_EQ(key[i], key[i % 2]) << i;

    // When the heap block cannot be had, level 0 keeps its inline bytes and records no more.
    velmora_control_fail_allocations(0, 1);
    SetLastError(UNTOUCHED);
    BYTE out[1024];
    int size = LCMapStringEx(u"en-US", LCMAP_SORTKEY, s.c_str(), -1, reinterpret_cast<LPWSTR>(out), sizeof out,
                             nullptr, nullptr, 0);
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(size, 256 + 5);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// Iteration and prolonged sound marks repeat the kana before them (repeat weight 4, or 5
// with the primary weight AND 0x87), a letter before them with case 2, or give FF FF at the
// start; the walk back skips nonspacing marks.
TEST(SortKey, KanaRepeats) {
    using Bytes = std::vector<BYTE>;
    const struct {
        const char* what;
        DWORD flags;
        const char16_t* source;
        Bytes key;
    } cases[] = {
        {"iteration mark after a hiragana", 0, u"\u3042\u309D",
         {0x22, 0x02, 0x22, 0x02, 0x01, 0x01, 0x01, 0xFF, 0x03, 0x04, 0x02, 0xC4, 0xC4, 0xFF, 0xFF, 0x01, 0x00}},
        {"prolonged sound mark after a katakana", 0, u"\u30AB\u30FC",
         {0x22, 0x0A, 0x22, 0x02, 0x01, 0x01, 0x01, 0xFF, 0x03, 0x05, 0x02, 0xFF, 0xFF, 0x01, 0x00}},
        {"voiced iteration mark keeps its own diacritic", 0, u"\u30AB\u309E",
         {0x22, 0x0A, 0x22, 0x0A, 0x01, 0x02, 0x22, 0x01, 0x01, 0xFF, 0x03, 0x04, 0x02, 0xFF, 0xFF, 0x01, 0x00}},
        {"mark after a nonspacing mark", 0, u"\u3042\u0301\u309D",
         {0x22, 0x02, 0x22, 0x02, 0x01, 0x0F, 0x01, 0x01, 0xFF, 0x03, 0x04, 0x02, 0xC4, 0xC4, 0xFF, 0xFF, 0x01,
          0x00}},
        {"mark after a letter", 0, u"a\u30FC", {0x0E, 0x02, 0x0E, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00}},
        {"mark at the start", 0, u"\u30FC", {0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x00}},
        {"no small kana and repeat levels without diacritics", NORM_IGNORENONSPACE, u"\u3042\u309D",
         {0x22, 0x02, 0x22, 0x02, 0x01, 0x01, 0x01, 0xFF, 0x02, 0xC4, 0xC4, 0xFF, 0xFF, 0x01, 0x00}},
        {"kana type and width ignored", NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH, u"\u30AB\u30FC",
         {0x22, 0x0A, 0x22, 0x02, 0x01, 0x01, 0x01, 0xFF, 0x03, 0x05, 0x02, 0xC4, 0xC4, 0xFF, 0xC4, 0xC4, 0xFF,
          0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key_of(u"ja-JP", c.flags, c.source, -1), c.key);
    }
}

// A destination that overlaps the source, before or after its start, gets the key of the
// source as it was. Han units take three bytes of level 0, so writes there would overtake
// the reads; a repeat mark reads the unit before it.
TEST(SortKey, DestinationOverlappingTheSource) {
    const std::u16string word = u"\u65E5\u672C\u6771\u4EAC\u8A9E\u30AB\u30FD\u3042";
    const int n = static_cast<int>(word.size());
    const std::vector<BYTE> expected = key_of(u"ja-JP", 0, word.data(), n);
    for (const int shift : {1, 2, -1, -2}) {
        SCOPED_TRACE(testing::Message() << "destination " << -shift << " units from the source");
        std::vector<WCHAR> buffer(512, 0);
        const int source_at = shift > 0 ? shift : 0, destination_at = shift > 0 ? 0 : -shift;
        std::copy(word.begin(), word.end(), buffer.begin() + source_at);
        BYTE* out = reinterpret_cast<BYTE*>(buffer.data() + destination_at);
        ASSERT_EQ(LCMapStringEx(u"ja-JP", LCMAP_SORTKEY, buffer.data() + source_at, n, reinterpret_cast<LPWSTR>(out),
                                512, nullptr, nullptr, 0),
                  static_cast<int>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
    }
}

TEST(SortKey, LcidAndAnsiForms) {
    std::vector<BYTE> wide = key_of(u"sv-SE", 0, u"\u00E5r", 2);
    BYTE out[64];
    EXPECT_EQ(LCMapStringW(0x41D, LCMAP_SORTKEY, u"\u00E5r", 2, reinterpret_cast<LPWSTR>(out), sizeof out),
              static_cast<int>(wide.size()));
    EXPECT_TRUE(std::equal(wide.begin(), wide.end(), out));
    // 0xE5 is å in 1252, the code page of sv-SE.
    EXPECT_EQ(LCMapStringA(0x41D, LCMAP_SORTKEY, "\xE5r", 2, reinterpret_cast<LPSTR>(out), sizeof out),
              static_cast<int>(wide.size()));
    EXPECT_TRUE(std::equal(wide.begin(), wide.end(), out));

    char same[16] = "abc";
    const struct {
        const char* what;
        LCID lcid;
        DWORD flags;
        const char* source;
        int length;
        char* destination;
        int destination_length;
        DWORD error;
    } failures[] = {
        {"unknown LCID", 0x12345, LCMAP_SORTKEY, "a", 1, reinterpret_cast<char*>(out), 64, ERROR_INVALID_PARAMETER},
        {"source length 0", 0x409, LCMAP_SORTKEY, "a", 0, reinterpret_cast<char*>(out), 64, ERROR_INVALID_PARAMETER},
        {"negative destination length", 0x409, LCMAP_SORTKEY, "a", 1, reinterpret_cast<char*>(out), -1,
         ERROR_INVALID_PARAMETER},
        {"in place", 0x409, LCMAP_SORTKEY, same, 3, same, 16, ERROR_INVALID_FLAGS},
        {"string sort without a key", 0x409, SORT_STRINGSORT | LCMAP_LOWERCASE, "a", 1, reinterpret_cast<char*>(out),
         64, ERROR_INVALID_FLAGS},
        {"code page not converted", 0x419, LCMAP_SORTKEY, "a", 1, reinterpret_cast<char*>(out), 64,
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LCMapStringA(c.lcid, c.flags, c.source, c.length, c.destination, c.destination_length), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
