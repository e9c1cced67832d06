// FoldStringW: its flag table, chaining, sizes into a guarded buffer, and the refusals.
#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <string>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "tests/nls/guarded_units.h"
#include "support/support.h"

namespace {

using namespace velmora;

// Sizes with a null destination, then converts into exactly that many units. The last error is
// cleared first and read straight after the size query, so *error describes that query alone and
// the second call cannot alter it. The "<failed>" text equals no expected folding in the table, so
// a refusal shows up as a mismatch.
std::u16string fold(DWORD flags, const std::u16string& s, DWORD* error) {
    frame::set_last_error(0);
    int needed = FoldStringW(flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    *error = frame::last_error();
    if (needed <= 0) return u"<failed>";
    // The '#' fill makes a unit that is counted in the return value but not written visible in the
    // caller's comparison.
    std::u16string out(static_cast<size_t>(needed), u'#');
    int written = FoldStringW(flags, s.data(), static_cast<int>(s.size()), out.data(), needed);
    EXPECT_EQ(written, needed);
    return out;
}

struct FoldCase {
    DWORD flags;
    std::u16string source;
    std::u16string folded;
};

// Every combination the flag table admits, each with text that shows its work.
TEST(FoldString, FlagTable) {
    // Six units, each answering to different flags: digit folding changes U+0663 and U+2460, the
    // compatibility zone changes U+FB03, U+2460 and U+FF21, and composition joins e with U+0301.
    const std::u16string mixed = u"\u0663\uFB03e\u0301\u2460\uFF21";  // ٣ ﬃ e+acute ① Ａ
    // MAP_FOLDDIGITS | MAP_PRECOMPOSED turns the six units of the mixed text into five: 3, the
    // untouched ligature, U+00E9, 1 and the untouched wide A. MAP_FOLDCZONE by itself already
    // composes e with its accent, which is why adding MAP_PRECOMPOSED leaves the expected text the
    // same.
    const FoldCase cases[] = {
        {MAP_FOLDCZONE, mixed, u"\u0663ffi\u00E91A"},
        {MAP_FOLDCZONE | MAP_PRECOMPOSED, mixed, u"\u0663ffi\u00E91A"},
        {MAP_PRECOMPOSED, mixed, u"\u0663\uFB03\u00E9\u2460\uFF21"},
        {MAP_COMPOSITE, u"\u00E9\uFB03", u"e\u0301\uFB03"},
        {MAP_FOLDCZONE | MAP_COMPOSITE, u"\u00E9\uFB03", u"e\u0301ffi"},
        {MAP_FOLDDIGITS, mixed, u"3\uFB03e\u0301" u"1\uFF21"},
        {MAP_FOLDDIGITS | MAP_FOLDCZONE, mixed, u"3ffi\u00E91A"},
        {MAP_FOLDDIGITS | MAP_FOLDCZONE | MAP_PRECOMPOSED, mixed, u"3ffi\u00E91A"},
        {MAP_FOLDDIGITS | MAP_PRECOMPOSED, mixed, u"3\uFB03\u00E91\uFF21"},
        {MAP_FOLDDIGITS | MAP_COMPOSITE, u"\u00E9\u0663", u"e\u03013"},
        {MAP_FOLDDIGITS | MAP_FOLDCZONE | MAP_COMPOSITE, u"\u00E9\u0663\uFB01", u"e\u03013fi"},
        {MAP_EXPAND_LIGATURES, mixed, u"\u0663ffie\u0301\u2460\uFF21"},
        {MAP_EXPAND_LIGATURES | MAP_FOLDCZONE, u"\u00C6\u01C4", u"AED\u017D"},
        {MAP_EXPAND_LIGATURES | MAP_FOLDDIGITS, u"\u0663\uFB03\u00DF", u"3ffiss"},
        {MAP_EXPAND_LIGATURES | MAP_FOLDDIGITS | MAP_FOLDCZONE, u"\u06F5\uFB06", u"5st"},
        {MAP_FOLDDIGITS, u"\U0001D7CE\u00B2\u3007x", u"020x"},  // a pair folds to one unit
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags << ", " << velmora::test::text_name(c.source));
        // Needs no initial value, because fold stores the error before its early return as well as
        // on the full path.
        DWORD error;
        EXPECT_EQ(fold(c.flags, c.source, &error), c.folded) << std::hex << c.flags;
        EXPECT_EQ(error, 0u) << std::hex << c.flags;
    }
}

TEST(FoldString, EveryOtherFlagCombinationIsRefused) {
    // These are the 15 distinct flag values of the FlagTable test, so a combination newly admitted
    // there has to be added here too. 0xB0, for example, is MAP_FOLDDIGITS | MAP_FOLDCZONE |
    // MAP_PRECOMPOSED, while 0x60, which would ask for MAP_PRECOMPOSED and MAP_COMPOSITE together,
    // is absent and must be refused.
    const DWORD admitted[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0,
                              0x2000, 0x2010, 0x2080, 0x2090};
    WCHAR out[8];
    // Runs from 0 to 0x3FFF, which takes in the empty flag word and each mix of bits up to 0x2000;
    // higher bits are not tried.
    for (DWORD flags = 0; flags < 0x4000; ++flags) {
        bool ok = false;
        for (DWORD a : admitted) ok = ok || a == flags;
        if (ok) continue;
        frame::set_last_error(0);
        // Source and destination are valid here, which leaves the flags as the only ground for
        // refusal. ASSERT stops at the first wrong value instead of repeating the failure for
        // thousands of others.
        ASSERT_EQ(FoldStringW(flags, u"a", 1, out, 8), 0) << std::hex << flags;
        ASSERT_EQ(frame::last_error(), ERROR_INVALID_FLAGS) << std::hex << flags;
    }
}

TEST(FoldString, Refusals) {
    // A writable array, not a literal, because one case passes it as source and destination at
    // once.
    WCHAR text[4] = u"abc";
    WCHAR out[8];
    struct Case { const char* name; const WCHAR* s; int n; WCHAR* d; int dn; };
    const Case cases[] = {
        {"negative destination length", text, 3, out, -1},
        {"source length -2", text, -2, out, 8},
        {"source length 0", text, 0, out, 8},
        {"null source", nullptr, 3, out, 8},
        {"source is destination", text, 3, text, 4},
        {"null destination with a length", text, 3, nullptr, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::set_last_error(0);
        // MAP_PRECOMPOSED is an admitted flag, so the refusal has to come from the one bad
        // argument in each row.
        EXPECT_EQ(FoldStringW(MAP_PRECOMPOSED, c.s, c.n, c.d, c.dn), 0) << c.name;
        EXPECT_EQ(frame::last_error(), ERROR_INVALID_PARAMETER) << c.name;
    }
    frame::set_last_error(0);
    // Each of these three flags is admitted alone, but ligature expansion does not go together
    // with MAP_PRECOMPOSED, so valid text still gives the flag error.
    EXPECT_EQ(FoldStringW(MAP_FOLDDIGITS | MAP_EXPAND_LIGATURES | MAP_PRECOMPOSED, text, 3, out, 8), 0);
    EXPECT_EQ(frame::last_error(), ERROR_INVALID_FLAGS);
    frame::set_last_error(0);
    // The unpaired high surrogate is the second of two units and gets an error of its own,
    // distinct from that for a bad parameter.
    EXPECT_EQ(FoldStringW(MAP_PRECOMPOSED, u"a\xD800", 2, out, 8), 0);
    EXPECT_EQ(frame::last_error(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(FoldString, TerminatorCountedWithLengthMinusOne) {
    WCHAR out[8] = {};
    // One ligature and its terminator become f, f, i and the terminator, hence 4.
    EXPECT_EQ(FoldStringW(MAP_EXPAND_LIGATURES, u"\uFB03", -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out), u"ffi");
}

// Every destination size from 0 to the result + 1, into a buffer that ends at a guard page: the
// size query and a fit give the length, anything smaller fails with ERROR_INSUFFICIENT_BUFFER and
// writes nothing of ours.
TEST(FoldString, EveryDestinationSize) {
    const FoldCase cases[] = {
        {MAP_EXPAND_LIGATURES, u"x\uFB03\uFB04y", u"xffiffly"},
        {MAP_FOLDDIGITS, u"\u0661\u0662\u0663", u"123"},
        {MAP_PRECOMPOSED, u"e\u0301a\u0308", u"\u00E9\u00E4"},
        {MAP_FOLDDIGITS | MAP_COMPOSITE, u"\u00E9\u0661", u"e\u03011"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags << ", " << velmora::test::text_name(c.source));
        const int result = static_cast<int>(c.folded.size());
        // For "123" the sizes run from 0 to 4: 0 is the query, 1 and 2 must fail, 3 fits exactly
        // and 4 leaves a unit to spare.
        for (int size = 0; size <= result + 1; ++size) {
            test::GuardedUnits out(static_cast<size_t>(size));
            frame::set_last_error(0);
            // Size 0 goes with a null pointer, since that pair is what asks for the length.
            int r = FoldStringW(c.flags, c.source.data(), static_cast<int>(c.source.size()), size ? out.get() : nullptr, size);
            if (size == 0 || size >= result) {
                EXPECT_EQ(r, result) << std::hex << c.flags << " size " << size;
                EXPECT_EQ(frame::last_error(), 0u);
                // Compares just the counted units; at result + 1 the last unit of the buffer is
                // not part of the answer.
                if (size) { EXPECT_EQ(std::u16string(out.get(), static_cast<size_t>(result)), c.folded); }
            } else {
                EXPECT_EQ(r, 0) << std::hex << c.flags << " size " << size;
                EXPECT_EQ(frame::last_error(), ERROR_INSUFFICIENT_BUFFER) << std::hex << c.flags << " size " << size;
            }
        }
    }
}

// A block the heap refuses: the size query's scratch block gives ERROR_OUTOFMEMORY, the
// chained step's block ERROR_NOT_ENOUGH_MEMORY (the native layer's no-memory status through
// the status translation).
TEST(FoldString, RefusedBlocks) {
    WCHAR out[8];
    velmora_control_fail_allocations(0, 1);
    frame::set_last_error(0);
    // These flags leave "abc" as it is and the arguments are valid, so a result of 0 comes from
    // the refused block. The failure is armed again before the second conversion, which has a real
    // destination and two chained steps.
    EXPECT_EQ(FoldStringW(MAP_PRECOMPOSED, u"abc", 3, nullptr, 0), 0);
    EXPECT_EQ(frame::last_error(), ERROR_OUTOFMEMORY);
    velmora_control_fail_allocations(0, 1);
    frame::set_last_error(0);
    EXPECT_EQ(FoldStringW(MAP_FOLDDIGITS | MAP_PRECOMPOSED, u"abc", 3, out, 8), 0);
    EXPECT_EQ(frame::last_error(), ERROR_NOT_ENOUGH_MEMORY);
    // Clears the failure setting, after which the very call that just failed has to succeed with 3
    // units.
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(FoldStringW(MAP_FOLDDIGITS | MAP_PRECOMPOSED, u"abc", 3, out, 8), 3);
}

}  // namespace
