// GetStringTypeW, GetStringTypeExW, IsCharAlphaNumericA and GetStringScripts: the documented edge
// cases, the type copy against the sort table's section and ICU, and scripts against ICU.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/mapping/char_props.h"
#include "nls/nls.h"
#include "nls/nls_internal.h"

namespace {

using namespace velmora;

// length goes to the call as it stands, while the size of expected is the number of results
// written. The two differ for length -1, where "A" yields two entries, the second for the
// terminator.
struct TypeCase {
    const char* name;
    DWORD type;
    std::u16string text;
    int length;
    std::vector<WORD> expected;
};

TEST(StringType, KnownUnits) {
    const TypeCase cases[] = {
        {"letter ctype1", CT_CTYPE1, u"A", 1, {0x381}},
        {"letter ctype2", CT_CTYPE2, u"A", 1, {1}},
        {"letter ctype3", CT_CTYPE3, u"A", 1, {0x8040}},
        {"digit", CT_CTYPE1, u"0", 1, {0x284}},
        {"digit ctype2", CT_CTYPE2, u"0", 1, {3}},
        {"space", CT_CTYPE1, u" ", 1, {0x248}},
        {"space ctype2", CT_CTYPE2, u" ", 1, {10}},
        {"combining acute", CT_CTYPE2, u"\u0301", 1, {11}},
        {"combining acute ctype3", CT_CTYPE3, u"\u0301", 1, {3}},
        {"hiragana a", CT_CTYPE3, u"\u3042", 1, {0x8020}},
        {"terminator with length -1", CT_CTYPE1, u"A", -1, {0x381, 0x220}},
        {"surrogates unit by unit", CT_CTYPE3, u"\U00010400", 2, {0x800, 0x1000}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra slot holds 0xEEEE, a value no row expects, and must still hold it after the
        // call.
        std::vector<WORD> out(c.expected.size() + 1, 0xEEEE);
        frame::set_last_error(0);
        ASSERT_TRUE(GetStringTypeW(c.type, c.text.c_str(), c.length, out.data())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << c.name << " at " << i;
        EXPECT_EQ(out[c.expected.size()], 0xEEEE) << c.name << ": written past the length";
        EXPECT_EQ(frame::last_error(), 0u) << c.name;
    }
}

TEST(StringType, Refusals) {
    WORD out[4];
    WCHAR text[4] = u"ab";
    struct Case { const char* name; DWORD type; const WCHAR* s; LPWORD o; };
    // Only the argument named in each row is wrong; the length is a valid 2 in all of them.
    const Case cases[] = {
        {"type 3", 3, text, out},
        {"type 0", 0, text, out},
        {"null string", CT_CTYPE1, nullptr, out},
        {"null output", CT_CTYPE1, text, nullptr},
        {"same pointer", CT_CTYPE1, text, reinterpret_cast<LPWORD>(text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::set_last_error(0);
        EXPECT_FALSE(GetStringTypeW(c.type, c.s, 2, c.o)) << c.name;
        EXPECT_EQ(frame::last_error(), ERROR_INVALID_PARAMETER) << c.name;
    }
    // Length 0 is a success that writes nothing, so the 7 has to survive.
    out[0] = 7;
    EXPECT_TRUE(GetStringTypeW(CT_CTYPE1, text, 0, out));
    EXPECT_EQ(out[0], 7);
    EXPECT_TRUE(GetStringTypeExW(0x411, CT_CTYPE1, text, 1, out));
    EXPECT_EQ(out[0], 0x382);
}

// The copy is the same data as the sort table's character type section.
TEST(StringType, CopyEqualsTheSortTableSection) {
    const nls::sort_sections t = nls::sort_table();
    // Here type is an index from 0 to 2, not a CT_CTYPE value; GetStringTypeW refuses 0, as the
    // test above shows. The loops cover 65536 units times 3 types.
    for (DWORD u = 0; u < 0x10000; ++u)
        for (DWORD type = 0; type < 3; ++type)
            ASSERT_EQ(nls::string_type_of(static_cast<WCHAR>(u), type), nls::char_type(t, static_cast<WCHAR>(u), type))
                << std::hex << u << " type " << type;
}

// Gives the CT_CTYPE2 value expected for an ICU direction. Two pairs share a class: Arabic letters
// count as right-to-left, 2, and nonspacing marks as other neutrals, 11. Boundary neutrals also
// fall to the default 0.
WORD direction_class(UCharDirection d) {
    switch (d) {
    case U_LEFT_TO_RIGHT: return 1;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC: return 2;
    case U_EUROPEAN_NUMBER: return 3;
    case U_EUROPEAN_NUMBER_SEPARATOR: return 4;
    case U_EUROPEAN_NUMBER_TERMINATOR: return 5;
    case U_ARABIC_NUMBER: return 6;
    case U_COMMON_NUMBER_SEPARATOR: return 7;
    case U_BLOCK_SEPARATOR: return 8;
    case U_SEGMENT_SEPARATOR: return 9;
    case U_WHITE_SPACE_NEUTRAL: return 10;
    case U_OTHER_NEUTRAL:
    case U_DIR_NON_SPACING_MARK: return 11;
    default: return 0;  // the isolates and embeddings have no class of their own
    }
}

// Every unit's category bits and bidirectional class against ICU's properties.
TEST(StringType, EveryUnitAgainstIcu) {
    std::vector<WCHAR> all(0x10000);
    // Index and unit are equal, so results can be looked up by unit. Slot 0 holds U+0001 in place
    // of zero and is not checked, as the comparison starts at 1.
    for (DWORD u = 0; u < 0x10000; ++u) all[u] = static_cast<WCHAR>(u ? u : 1);
    std::vector<WORD> t1(0x10000), t2(0x10000), t3(0x10000);
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, all.data(), 0x10000, t1.data()));
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE2, all.data(), 0x10000, t2.data()));
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE3, all.data(), 0x10000, t3.data()));
    for (DWORD u = 1; u < 0x10000; ++u) {
        auto c = static_cast<UChar32>(u);
        auto gc = u_charType(c);
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << u);
        // Titlecase letters such as U+01C5 count as upper case, since the type bits have no
        // separate one for them in this comparison.
        ASSERT_EQ((t1[u] & C1_UPPER) != 0, gc == U_UPPERCASE_LETTER || gc == U_TITLECASE_LETTER);
        ASSERT_EQ((t1[u] & C1_LOWER) != 0, gc == U_LOWERCASE_LETTER);
        ASSERT_EQ((t1[u] & C1_DIGIT) != 0, gc == U_DECIMAL_DIGIT_NUMBER);
        ASSERT_EQ((t1[u] & C1_CNTRL) != 0, gc == U_CONTROL_CHAR);
        ASSERT_EQ((t1[u] & C1_DEFINED) != 0, gc != U_UNASSIGNED);
        ASSERT_EQ((t3[u] & C3_NONSPACING) != 0, gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK);
        // ICU reports a default direction even for unassigned code points and surrogates, while
        // the table gives them class 0, so the category is looked at before the direction.
        WORD dir = gc == U_UNASSIGNED || gc == U_SURROGATE ? 0 : direction_class(u_charDirection(c));
        ASSERT_EQ(t2[u], dir);
    }
}

// The same bits against Python's unicodedata, an independent reading of the data (Unicode 14
// there: units it does not know are skipped).
TEST(StringType, EveryUnitAgainstPython) {
    // Prints the number and never the character, so surrogates can't fail on output encoding.
    FILE* p = popen("python3 -c \"import unicodedata as u\n"
                    "for c in range(1, 0x10000):\n"
                    "    ch = chr(c)\n"
                    "    g = u.category(ch)\n"
                    "    if g != 'Cn': print(c, g, u.bidirectional(ch))\" 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    // The same classes as direction_class, keyed by Python's names. The lookup uses at, so a name
    // missing here throws and is not quietly taken as class 0.
    const std::map<std::string, WORD> bidi = {
        {"L", 1}, {"R", 2}, {"AL", 2}, {"EN", 3}, {"ES", 4}, {"ET", 5}, {"AN", 6}, {"CS", 7}, {"B", 8},
        {"S", 9}, {"WS", 10}, {"ON", 11}, {"NSM", 11}, {"BN", 0}, {"LRE", 0}, {"LRO", 0}, {"RLE", 0},
        {"RLO", 0}, {"PDF", 0}, {"LRI", 0}, {"RLI", 0}, {"FSI", 0}, {"PDI", 0},
    };
    char line[128];
    size_t compared = 0;
    while (std::fgets(line, sizeof line, p)) {
        unsigned u;
        char category[8], direction[8];
        if (std::sscanf(line, "%u %7s %7s", &u, category, direction) != 3) continue;
        const WCHAR unit = static_cast<WCHAR>(u);
        WORD t1, t2;
        GetStringTypeW(CT_CTYPE1, &unit, 1, &t1);
        GetStringTypeW(CT_CTYPE2, &unit, 1, &t2);
        const std::string g = category;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << u << " " << g << " " << direction);
        EXPECT_EQ((t1 & C1_UPPER) != 0, g == "Lu" || g == "Lt");
        EXPECT_EQ((t1 & C1_LOWER) != 0, g == "Ll");
        EXPECT_EQ((t1 & C1_DIGIT) != 0, g == "Nd");
        EXPECT_EQ((t1 & C1_CNTRL) != 0, g == "Cc");
        // Surrogates are left out because the table gives them class 0 whatever direction the
        // Unicode data lists, as the ICU test expects.
        if (g != "Cs") { EXPECT_EQ(t2, bidi.at(direction)); }
        ++compared;
    }
    pclose(p);
    if (compared == 0) GTEST_SKIP() << "python3 is not available";
    EXPECT_GT(compared, 50000u);
}

// Expects each byte from 0x80 up to be refused: in this double-byte code page a lead byte on its
// own is no letter. The cast makes those bytes negative where CHAR is signed, so the function must
// not use it as an index unconverted.
TEST(StringType, IsCharAlphaNumericAInCodePage950) {
    for (int b = 0; b < 256; ++b) {
        const bool ascii_alnum = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        EXPECT_EQ(IsCharAlphaNumericA(static_cast<CHAR>(b)) != 0, ascii_alnum) << "byte " << b;
    }
}

// Every code point's script, and the code the table gives it, against ICU.
TEST(StringScripts, EveryCodePointAgainstIcu) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        UErrorCode st = U_ZERO_ERROR;
        const char* code = uscript_getShortName(uscript_getScript(c, &st));
        ASSERT_TRUE(U_SUCCESS(st));
        // The code is four bytes compared by count, so it needs no terminator.
        const BYTE* ours = nls::script_code(nls::script_of(static_cast<DWORD>(c)));
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(ours), 4), code) << "U+" << std::hex << c;
    }
    // Pins the size of the script table, so a data update that adds a script must change this
    // number. The last rank belongs to the unknown script, which is why Zzzz comes last in the
    // cases below.
    EXPECT_EQ(nls::script_count(), 171u);
    EXPECT_EQ(nls::script_at_rank(nls::script_count() - 1), nls::SCRIPT_UNKNOWN);
}

// result counts the terminator: "Latn;" is 5 units and gives 6. written is what the buffer holds
// up to its first zero, which on a short buffer is the part that fitted.
struct ScriptCase {
    const char* name;
    DWORD flags;
    std::u16string text;
    int length;
    int capacity;
    int result;
    DWORD error;
    std::u16string written;
};

TEST(StringScripts, Cases) {
    // Flag 1 adds the common and inherited scripts, which sort ahead of the others. Without it,
    // text made only of those gives an empty list and the result 1, for the terminator. The short
    // rows show that cut output is still terminated: capacity 5 holds "Latn" and a zero, capacity
    // 7 holds "Grek;L" and a zero.
    const ScriptCase cases[] = {
        {"latin", 0, u"Hello 123", -1, 64, 6, 0, u"Latn;"},
        {"with common", 1, u"Hello 123", -1, 64, 11, 0, u"Zyyy;Latn;"},
        {"inherited mark", 1, u"e\u0301 1", -1, 64, 16, 0, u"Zyyy;Qaai;Latn;"},
        {"marks dropped without the flag", 0, u"1\u0301", -1, 64, 1, 0, u""},
        {"alphabetical order", 0, u"\u0430a\u03b1", -1, 64, 16, 0, u"Cyrl;Grek;Latn;"},
        {"unknown last", 0, u"\u0378a", -1, 64, 11, 0, u"Latn;Zzzz;"},
        {"surrogate pair is one code point", 0, u"\U00010400", -1, 64, 6, 0, u"Dsrt;"},
        {"pair cut by the length", 0, u"\U00010400", 1, 64, 6, 0, u"Zzzz;"},
        {"length counts units", 0, u"a\u03b1", 1, 64, 6, 0, u"Latn;"},
        {"size query", 0, u"a\u03b1", -1, 0, 11, 0, u""},
        {"exact fit", 0, u"a", -1, 6, 6, 0, u"Latn;"},
        {"one short", 0, u"a", -1, 5, 0, ERROR_INSUFFICIENT_BUFFER, u"Latn"},
        {"truncated", 0, u"a\u03b1", -1, 7, 0, ERROR_INSUFFICIENT_BUFFER, u"Grek;L"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 70 units exceed the largest capacity of 64, so the slot just past the capacity exists
        // and can be checked for its '#'.
        std::u16string out(70, u'#');
        frame::set_last_error(0);
        // Capacity 0 goes with a null output and asks only for the size.
        int r = GetStringScripts(c.flags, c.text.c_str(), c.length, c.capacity ? out.data() : nullptr, c.capacity);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(frame::last_error(), c.error) << c.name;
        if (c.capacity) {
            EXPECT_EQ(std::u16string(out.c_str()), c.written) << c.name;
            EXPECT_EQ(out[static_cast<size_t>(c.capacity)], u'#') << c.name << ": written past the output";
        }
    }
}

TEST(StringScripts, Refusals) {
    WCHAR out[8];
    struct Case { const char* name; DWORD flags; const WCHAR* s; int length; LPWSTR o; int capacity; DWORD error; };
    // Eight units would hold "Latn;" and its terminator, so no row can fail for lack of space. Of
    // the negative lengths tried in these tests, -1 is accepted and -2 refused.
    const Case cases[] = {
        {"flags 2", 2, u"a", -1, out, 8, ERROR_INVALID_FLAGS},
        {"null string", 0, nullptr, -1, out, 8, ERROR_INVALID_PARAMETER},
        {"length -2", 0, u"a", -2, out, 8, ERROR_INVALID_PARAMETER},
        {"negative capacity", 0, u"a", -1, out, -1, ERROR_INVALID_PARAMETER},
        {"null output with capacity", 0, u"a", -1, nullptr, 8, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::set_last_error(0);
        EXPECT_EQ(GetStringScripts(c.flags, c.s, c.length, c.o, c.capacity), 0) << c.name;
        EXPECT_EQ(frame::last_error(), c.error) << c.name;
    }
}

}  // namespace
