// Sort keys through LCMapStringEx against the layout of the weigher's levels (the internal
// builder that comparison and search share), whole, in short destinations, byte-reversed and
// with the heap failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "support/support.h"

namespace {

using namespace velmora::nls;

using velmora::test::UNTOUCHED;

// The key as the layout gives it from the levels of the weigher that comparison and search
// use, and the bytes that a destination of `length` bytes receives (those of the pieces that
// fit whole).
struct ReferenceKey {
    std::vector<BYTE> bytes;
    std::vector<std::size_t> piece_ends;
};

ReferenceKey reference_key(const char16_t* locale, DWORD flags, const std::u16string& s) {
    const BYTE* sort = collation_sort(locale);
    EXPECT_NE(sort, nullptr);
    weigh_context c;
    init_weigh_context(c, sort, flags, weigh_mode::sort_key);
    key_storage<PRIMARY_INLINE_LARGE> storage;
    key_builder b;
    const auto n = static_cast<DWORD>(s.size());
    init_builder(b, n, flags, storage);
    weigh_all(c, s.data(), n, b);
    finalize_builder(b, c.sort_flags);
    ReferenceKey key;
    auto piece = [&](int level, BYTE terminator) {
        if (level >= 0) key.bytes.insert(key.bytes.end(), b.levels[level].data, b.levels[level].data + b.levels[level].length);
        key.bytes.push_back(terminator);
        key.piece_ends.push_back(key.bytes.size());
    };
    piece(LEVEL_PRIMARY, 0x01);
    piece(LEVEL_DIACRITIC, 0x01);
    piece(LEVEL_CASE, 0x01);
    if (b.kana_present) {
        piece(LEVEL_KANA_SMALL, 0xFF);
        piece(LEVEL_KANA_REPEAT, 0x02);
        piece(LEVEL_KANA_TYPE, 0xFF);
        piece(LEVEL_KANA_WIDTH, 0xFF);
    }
    piece(-1, 0x01);
    piece(LEVEL_SPECIAL, 0x00);
    return key;
}

std::u16string repeated(const char16_t* unit, int times) {
    std::u16string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

// Keys equal the layout of the weigher's levels for inputs of every unit class, and for
// inputs whose levels outgrow their inline parts (level 0 past 256 bytes, level 1 past 128,
// the kana levels past 32, the special level past 128); a destination of exactly the size
// gets the key, one byte short only the pieces that fit whole, and LCMAP_BYTEREV swaps pairs
// leaving an odd last byte.
TEST(SortKey, MatchesTheWeigherLevels) {
    const struct {
        const char16_t* locale;
        std::u16string source;
    } inputs[] = {
        {u"en-US", u"Hello"},
        {u"en-US", u"co-op's re\u0301sume\u0301 \u00E6ther stra\u00DFe \uFB01 10 9 007"},
        {u"en-US", std::u16string(1, u'\0')},
        {u"en-US", u"\u0301\u0301a\u0308\u0323"},
        // Diacritics that add up past 255 to 0, after a plain and after an accented letter.
        {u"en-US", u"ba\u0323\u0323\u0323\u0323\u0323\u0311"},
        {u"en-US", u"\u00E9a\u0323\u0323\u0323\u0323\u0323\u0311"},
        {u"en-US", repeated(u"abcdefghij", 9)},
        {u"en-US", repeated(u"a", 300)},
        {u"en-US", repeated(u"\u00E9", 130)},
        {u"en-US", repeated(u"a-", 40)},
        {u"en-US", repeated(u"12345678901234567890x", 4)},
        {u"ja-JP", u"\u3042\u309D\u30AB\u30FC\u30AC\u309E\u3083\uFF76\uFF9E\u65E5\u672C\u3005\u30FC"},
        {u"ja-JP", u"\u30AB\u30FD\u65E5\u3083"},
        {u"ja-JP", u"\u3042"},
        {u"ja-JP", u"\u30AB-\u304D'\u30AF\uFF9E"},
        {u"ja-JP", repeated(u"\u30AC\u3083", 8)},
        {u"ja-JP", repeated(u"\u304B\u30FC", 40)},
        {u"ja-JP", repeated(u"\u30A2\u3041", 20) + u"a\u309D"},
        {u"ja-JP", repeated(u"-", 50) + u"\u3042\u3044\u30A6"},
        {u"zh-CN", u"\u7684\u4E00\u662F\u5317\u4EAC\u4E0A\u6D77"},
        {u"zh-CN", repeated(u"\u4E2D", 90)},
        {u"ko-KR", u"\u1100\u1161\u11A8\uAC00\u1100\uA960\uD7B0"},
        {u"hu-HU", u"dzsungel cs\u00F3nak ggy"},
        {u"fr-CA", u"c\u00F4te\u0301 co\u0302te"},
    };
    const DWORD flag_sets[] = {
        0,
        NORM_IGNORENONSPACE,
        NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH,
        LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC,
        NORM_IGNORESYMBOLS,
        SORT_STRINGSORT | SORT_DIGITSASNUMBERS,
        NORM_LINGUISTIC_CASING | NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC,
    };
    for (const auto& input : inputs) {
        for (DWORD flags : flag_sets) {
            SCOPED_TRACE(testing::Message() << velmora::test::narrow(input.locale) << " " << velmora::test::text_name(input.source)
                                            << " flags " << std::hex << flags);
            const ReferenceKey expected = reference_key(input.locale, flags, input.source);
            const int size = static_cast<int>(expected.bytes.size());
            const int n = static_cast<int>(input.source.size());
            EXPECT_EQ(LCMapStringEx(input.locale, flags | LCMAP_SORTKEY, input.source.data(), n, nullptr, 0, nullptr,
                                    nullptr, 0),
                      size);

            std::vector<BYTE> out(size + 16, 0xEE);
            ASSERT_EQ(LCMapStringEx(input.locale, flags | LCMAP_SORTKEY, input.source.data(), n,
                                    reinterpret_cast<LPWSTR>(out.data()), size, nullptr, nullptr, 0),
                      size);
            EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), out.begin()));
            EXPECT_EQ(out[size], 0xEE);

            std::fill(out.begin(), out.end(), 0xEE);
            SetLastError(UNTOUCHED);
            EXPECT_EQ(LCMapStringEx(input.locale, flags | LCMAP_SORTKEY, input.source.data(), n,
                                    reinterpret_cast<LPWSTR>(out.data()), size - 1, nullptr, nullptr, 0),
                      0);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            std::size_t written = 0;
            for (std::size_t end : expected.piece_ends)
                if (end <= static_cast<std::size_t>(size - 1)) written = end;
            std::vector<BYTE> partial(expected.bytes.begin(), expected.bytes.begin() + written);
            partial.resize(size + 16, 0xEE);
            // The last piece does not fit: only the bytes before it are written.
            EXPECT_EQ(out, partial);

            std::fill(out.begin(), out.end(), 0xEE);
            ASSERT_EQ(LCMapStringEx(input.locale, flags | LCMAP_SORTKEY | LCMAP_BYTEREV, input.source.data(), n,
                                    reinterpret_cast<LPWSTR>(out.data()), size, nullptr, nullptr, 0),
                      size);
            std::vector<BYTE> swapped = expected.bytes;
            for (int i = 0; i + 1 < size; i += 2) std::swap(swapped[i], swapped[i + 1]);
            EXPECT_TRUE(std::equal(swapped.begin(), swapped.end(), out.begin()));
            EXPECT_EQ(out[size], 0xEE);

            // Destinations with room to spare, up to room for all that level 0 can hold and
            // the whole key after it: the same key, and nothing past it changes.
            for (const int room : {size + 1, size + 16, 8 * (n + 1), 8 * (n + 1) + size + 16}) {
                for (const DWORD reversed : {0u, static_cast<DWORD>(LCMAP_BYTEREV)}) {
                    SCOPED_TRACE(testing::Message() << "room " << room << (reversed ? " reversed" : ""));
                    std::vector<BYTE> roomy(room + 16, 0xEE);
                    ASSERT_EQ(LCMapStringEx(input.locale, flags | LCMAP_SORTKEY | reversed, input.source.data(), n,
                                            reinterpret_cast<LPWSTR>(roomy.data()), room, nullptr, nullptr, 0),
                              size);
                    std::vector<BYTE> want = reversed ? swapped : expected.bytes;
                    want.resize(roomy.size(), 0xEE);
                    EXPECT_EQ(roomy, want);
                }
            }

            // A refused heap block drops the bytes of that level from there on, in both.
            for (std::uint32_t skip = 0; skip < 3; ++skip) {
                SCOPED_TRACE(testing::Message() << "refused block " << skip);
                velmora_control_fail_allocations(skip, 1);
                const ReferenceKey dropped = reference_key(input.locale, flags, input.source);
                velmora_control_fail_allocations(skip, 1);
                std::vector<BYTE> key(dropped.bytes.size() + 1, 0xEE);
                const int written = LCMapStringEx(input.locale, flags | LCMAP_SORTKEY, input.source.data(), n,
                                                  reinterpret_cast<LPWSTR>(key.data()), static_cast<int>(key.size()),
                                                  nullptr, nullptr, 0);
                velmora_control_fail_allocations(0, 0);
                key.resize(written > 0 ? written : 0);
                EXPECT_EQ(key, dropped.bytes);
            }
        }
    }
}

}  // namespace
