// RtlIsNameInUnUpcasedExpression: named cases, the argument rules, a caller's table, long
// names; then against a backtracking matcher written from the wildcards' definitions on random
// expressions and names, and against glibc's fnmatch on ASCII patterns of "*" and "?".
//
// fnmatch disagrees on one rule only: "*" (or a run of stars) matches an empty name there but
// never here, since an empty name matches only an empty expression.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/records.h"
#include "file/file.h"
#include "support/support.h"
#include "wildcard_oracle.h"

namespace {

using velmora::test::narrow;

UNICODE_STRING counted(const std::u16string& s) {
    UNICODE_STRING u;
    u.Length = static_cast<USHORT>(s.size() * 2);
    u.MaximumLength = u.Length;
    u.Buffer = const_cast<char16_t*>(s.data());
    return u;
}

bool matches(const std::u16string& expr, const std::u16string& name, bool ignore_case = true,
             const char16_t* table = nullptr) {
    UNICODE_STRING e = counted(expr), n = counted(name);
    const BOOLEAN r = RtlIsNameInUnUpcasedExpression(&e, &n, ignore_case ? TRUE : FALSE, table);
    EXPECT_TRUE(r == TRUE || r == FALSE);
    return r == TRUE;
}

struct named {
    const char16_t* expr;
    const char16_t* name;
    bool ignore_case;
    bool expected;
};

TEST(name_expression, named_cases) {
    const named cases[] = {
        {u"*", u"", true, false},  // an empty name matches only an empty expression
        {u"", u"", true, true},
        {u"", u"a", true, false},
        {u"<.txt", u"a.b.txt", true, true},
        {u"<", u"a.b", true, false},  // "<" cannot take the last dot
        {u"<", u"ab", true, true},
        {u"<", u"a.", true, true},  // a dot that ends the name may be taken
        {u"<.b", u"a.b", true, true},
        {u"<b", u"a.b", true, false},
        {u"<\"<", u"a.b.c", true, true},
        {u">>>", u"ab", true, true},
        {u">>>", u"abcd", true, false},
        {u">", u".", true, false},
        {u">.x", u".x", true, true},  // ">" takes nothing before a dot
        {u">>.x", u"a.x", true, true},
        {u"a>", u"a.b", true, false},
        {u"a\"", u"a", true, true},  // the double quote takes nothing at the end
        {u"a\"", u"a.", true, true},
        {u"a\"b", u"ab", true, false},
        {u"a\"b", u"a.b", true, true},
        {u"*\"*", u"abc", true, true},  // "*.*" as sent: a name without a dot matches
        {u"*\"*", u"a.b", true, true},
        {u"A*", u"abc", true, true},
        {u"A*", u"abc", false, false},
        {u"a*", u"abc", false, true},
        {u"a?c", u"abc", true, true},
        {u"a?c", u"ac", true, false},
        {u"a>c", u"abc", true, true},
        {u"abc", u"ABC", true, true},
        {u"abc", u"ab", true, false},
        {u"ab", u"abc", true, false},
        {u"*c", u"abc", true, true},
        {u"*b", u"abc", true, false},
        {u"**", u"x", true, true},
        {u"*?", u"", true, false},
        {u"?*", u"x", true, true},
        {u"*a*b*", u"xaybz", true, true},
        {u"*a*b*", u"xbyaz", true, false},
        {u"\u00FF*", u"\u0178x", true, true},  // y with diaeresis upper-cases to its capital
        {u"\u00DF", u"SS", true, false},        // sharp s stays itself
        {u"\u0131", u"I", true, false},         // dotless i has no capital that lowers back
        {u"<", u"", true, false},
    };
    for (const named& c : cases) {
        SCOPED_TRACE(narrow(c.expr) + " against " + narrow(c.name) + (c.ignore_case ? " without case" : ""));
        EXPECT_EQ(matches(c.expr, c.name, c.ignore_case), c.expected);
    }
}

TEST(name_expression, argument_rules) {
    std::u16string a = u"ab";
    UNICODE_STRING e = counted(a), n = counted(a);
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(nullptr, &n, TRUE, nullptr), FALSE);
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&e, nullptr, TRUE, nullptr), FALSE);
    UNICODE_STRING odd = e;
    odd.Length = 3;
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&odd, &n, TRUE, nullptr), FALSE);
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&e, &odd, TRUE, nullptr), FALSE);
    UNICODE_STRING no_buffer = e;
    no_buffer.Buffer = nullptr;
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&no_buffer, &n, TRUE, nullptr), FALSE);
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&e, &no_buffer, TRUE, nullptr), FALSE);
    UNICODE_STRING empty_null{0, 0, nullptr};
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&empty_null, &empty_null, TRUE, nullptr), TRUE);
    EXPECT_EQ(RtlIsNameInUnUpcasedExpression(&e, &n, TRUE, nullptr), TRUE);
}

// A caller's table replaces the built-in one, in the prefix and in the states alike.
TEST(name_expression, caller_table) {
    std::vector<char16_t> table(0x10000);
    for (unsigned c = 0; c < 0x10000; ++c) table[c] = static_cast<char16_t>(c);
    table[u'x'] = u'y';  // x folds to y; nothing else folds, not even a-z
    EXPECT_TRUE(matches(u"x", u"y", true, table.data()));
    EXPECT_TRUE(matches(u"*x", u"aay", true, table.data()));
    EXPECT_FALSE(matches(u"A", u"a", true, table.data()));
    EXPECT_FALSE(matches(u"*A", u"ba", true, table.data()));
    EXPECT_FALSE(matches(u"x", u"y", false, table.data()));  // no folding without ignore case
}

// Names past 260 units take their states from the heap; the answers are the same.
TEST(name_expression, long_names) {
    for (std::size_t length : {259u, 260u, 261u, 1000u, 32767u}) {
        std::u16string name(length - 4, u'a');
        name += u".txt";
        EXPECT_TRUE(matches(u"*.TXT", name)) << length;
        EXPECT_TRUE(matches(u"<.txt", name)) << length;
        EXPECT_FALSE(matches(u"*.txx", name)) << length;
        EXPECT_TRUE(matches(u"a*a\"txt", name)) << length;
        EXPECT_FALSE(matches(u"a*a>txt", name)) << length;  // ">" never takes the dot
    }
}

std::u16string random_string(std::mt19937& rng, const std::u16string& alphabet, std::size_t max) {
    std::uniform_int_distribution<std::size_t> length(0, max), pick(0, alphabet.size() - 1);
    std::u16string s(length(rng), u' ');
    for (char16_t& c : s) c = alphabet[pick(rng)];
    return s;
}

std::string show(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(name_expression, agrees_with_backtracking_matcher) {
    std::mt19937 rng(20270102);
    const std::u16string expr_alphabet = u"aAb.*?<>\"";
    const std::u16string name_alphabet = u"aAbB.";
    long compared = 0;
    for (int i = 0; i < 300000; ++i) {
        const std::u16string expr = random_string(rng, expr_alphabet, 8);
        const std::u16string name = random_string(rng, name_alphabet, 9);
        const bool ignore_case = (i & 1) != 0;
        const int expected = wildcard_oracle::match(expr, name, ignore_case);
        if (expected < 0) continue;
        ++compared;
        ASSERT_EQ(matches(expr, name, ignore_case), expected == 1)
            << "expr \"" << show(expr) << "\" name \"" << show(name) << "\" ignore case " << ignore_case;
    }
    EXPECT_GT(compared, 290000);
}

TEST(name_expression, agrees_with_fnmatch) {
    std::mt19937 rng(1601);
    const std::u16string expr_alphabet = u"aBc.*?";
    const std::u16string name_alphabet = u"AbC.";
    for (int i = 0; i < 200000; ++i) {
        const std::u16string expr = random_string(rng, expr_alphabet, 7);
        const std::u16string name = random_string(rng, name_alphabet, 8);
        bool expected = fnmatch(show(expr).c_str(), show(name).c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
        if (name.empty()) expected = expr.empty();  // the one listed difference
        ASSERT_EQ(matches(expr, name), expected) << "expr \"" << show(expr) << "\" name \"" << show(name) << "\"";
    }
    EXPECT_EQ(fnmatch("*", "", FNM_CASEFOLD | FNM_NOESCAPE), 0);
    EXPECT_FALSE(matches(u"*", u""));
}

}  // namespace
