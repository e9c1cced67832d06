// Locale identification: names and LCIDs both ways, validation, ResolveLocaleName and its
// sizes, the fixed defaults, the thread locale and VerLanguageName.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using velmora::test::narrow;
using velmora::test::UNTOUCHED;

// Each row plants UNTOUCHED as the last error before the call. A success row therefore also proves
// that the call leaves the last error alone, and the failing row that it sets the code.
TEST(LocaleNameToLCID, Names) {
    struct Case {
        const char* what;
        const char16_t* name;
        DWORD flags;
        // 0 is the failure answer, so a row that expects 0 must also name an error.
        LCID expected;
        DWORD error;
    };
    // The expected values are built from parts: 0x407 is German (Germany), 0x10407 adds sort 1 at
    // bit 16, and 0x80010407 adds bit 31 on top. The neutral "en" gives 0x409 without the flag and
    // its own 0x9 with it. The 0x1000 given for ast-ES does not lead back to that name: the
    // LCIDToLocaleName rows read it as en-US.
    const Case cases[] = {
        {"lowercase", u"en-us", 0, 0x409, UNTOUCHED},
        {"as published", u"en-US", 0, 0x409, UNTOUCHED},
        {"upper case and underscore", u"EN_US", 0, 0x409, UNTOUCHED},
        {"neutral stands for its specific", u"en", 0, 0x409, UNTOUCHED},
        {"neutral kept", u"en", LOCALE_ALLOW_NEUTRAL_NAMES, 0x9, UNTOUCHED},
        {"null is the default", nullptr, 0, 0x409, UNTOUCHED},
        {"system default name", u"!x-sys-default-locale", 0, 0x409, UNTOUCHED},
        {"invariant", u"", 0, 0x7F, UNTOUCHED},
        {"alias carries bit 31", u"de-DE-u-co-phonebk", 0, 0x80010407, UNTOUCHED},
        {"alternate sort", u"de-DE_phoneb", 0, 0x10407, UNTOUCHED},
        {"script alias", u"zh-Hant-TW", 0, 0x80000404, UNTOUCHED},
        {"neutral alias gives its record's default", u"af-Latn", 0, 0x436, UNTOUCHED},
        {"neutral alias kept", u"af-Latn", LOCALE_ALLOW_NEUTRAL_NAMES, 0x80000036, UNTOUCHED},
        {"a name without an LCID of its own", u"ast-ES", 0, 0x1000, UNTOUCHED},
        {"other flags ignored", u"en-US", 0x1234, 0x409, UNTOUCHED},
        {"unknown", u"xx-YY", 0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LocaleNameToLCID(c.name, c.flags), c.expected);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The reverse direction, with the buffer rules added: every successful result counts the
// terminator, so "de-DE_phoneb" with its 12 characters returns 13.
TEST(LCIDToLocaleName, LCIDs) {
    struct Case {
        const char* what;
        LCID lcid;
        int length;
        DWORD flags;
        // Null means that the buffer is not compared, as in the size query and the failing rows.
        const char16_t* expected;
        int result;
        DWORD error;
    };
    // The size rows surround one name: de-DE needs 6 units, so length 6 succeeds, 5 is refused as
    // too small, and 0 returns the 6 without writing.
    const Case cases[] = {
        {"alternate sort", 0x10407, 85, 0, u"de-DE_phoneb", 13, UNTOUCHED},
        {"neutral as specific", 0x9, 85, 0, u"en-US", 6, UNTOUCHED},
        {"neutral kept", 0x9, 85, LOCALE_ALLOW_NEUTRAL_NAMES, u"en", 3, UNTOUCHED},
        {"user default", 0x400, 85, 0, u"en-US", 6, UNTOUCHED},
        {"custom unspecified", 0x1000, 85, 0, u"en-US", 6, UNTOUCHED},
        {"invariant", 0x7F, 85, 0, u"", 1, UNTOUCHED},
        {"size query", 0x407, 0, 0, nullptr, 6, UNTOUCHED},
        {"exact", 0x407, 6, 0, u"de-DE", 6, UNTOUCHED},
        {"one short", 0x407, 5, 0, nullptr, 0, ERROR_INSUFFICIENT_BUFFER},
        {"negative length", 0x407, -1, 0, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"unknown", 0x1234, 85, 0, nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so no row can pass on text that an earlier row left behind.
        WCHAR buffer[85] = {};
        SetLastError(UNTOUCHED);
        // Length 0 is paired with a null buffer to make the size query. The row with -1 still
        // passes a real buffer, so its error can come only from the length.
        EXPECT_EQ(LCIDToLocaleName(c.lcid, c.length ? buffer : nullptr, c.length, c.flags), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.expected) {
            EXPECT_EQ(std::u16string(buffer), c.expected);
        }
    }
    // A null buffer with a length above 0 is tested here because the table passes null only
    // together with length 0.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(LCIDToLocaleName(0x409, nullptr, 4, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Validity is stricter than lookup: null and "!x-sys-default-locale" are answered by
// LocaleNameToLCID but are not valid names here. Case does not matter, as "de-de_PHONEB" shows.
TEST(IsValidLocale, NamesAndLCIDs) {
    EXPECT_TRUE(IsValidLocaleName(u"en-US"));
    EXPECT_TRUE(IsValidLocaleName(u"de-de_PHONEB"));
    EXPECT_TRUE(IsValidLocaleName(u""));
    EXPECT_FALSE(IsValidLocaleName(u"!x-sys-default-locale"));
    EXPECT_FALSE(IsValidLocaleName(nullptr));
    EXPECT_FALSE(IsValidLocaleName(u"xx-YY"));
    struct Case {
        LCID lcid;
        BOOL valid;
    };
    // The default LCIDs 0, 0x400 and 0x800 are refused, while 0xC00, 0x1000 and 0x1400 are
    // accepted. A sort in bits 16 to 19 is fine (0x10407), but the same value with bit 31 set is
    // not.
    const Case cases[] = {{0x0, FALSE},   {0x400, FALSE},  {0x800, FALSE},  {0xC00, TRUE},   {0x1000, TRUE},
                          {0x1400, TRUE}, {0x409, TRUE},   {0x10407, TRUE}, {0x9, TRUE},     {0x1234, FALSE},
                          {0x7F, TRUE},   {0x80010407, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcid);
        // Both flags must give the same answer for every LCID of the table.
        EXPECT_EQ(IsValidLocale(c.lcid, LCID_INSTALLED), c.valid);
        EXPECT_EQ(IsValidLocale(c.lcid, LCID_SUPPORTED), c.valid);
    }
}

TEST(ResolveLocaleName, Answers) {
    struct Case {
        const char* what;
        const char16_t* name;
        int length;
        // Compared whenever it is not null, even on failure: the truncated row returns 0 and still
        // leaves text in the buffer.
        const char16_t* written;
        int result;
        DWORD error;
    };
    // A name that is not known loses its tail at a separator until the rest is known: "en-XX"
    // becomes "en", which stands for en-US. When nothing known is left the answer is the empty
    // name, a success with result 1 for the terminator. Length 3 for "en-US" leaves "en" and a
    // terminator, but reports failure.
    const Case cases[] = {
        {"unknown region", u"en-XX", 85, u"en-US", 6, UNTOUCHED},
        {"unknown language", u"xx-YY", 85, u"", 1, UNTOUCHED},
        {"no separator", u"xx", 85, u"", 1, UNTOUCHED},
        {"separator first", u"-xx", 85, u"", 1, UNTOUCHED},
        {"neutral", u"de", 85, u"de-DE", 6, UNTOUCHED},
        {"specific", u"fr-CA", 85, u"fr-CA", 6, UNTOUCHED},
        {"null is the default", nullptr, 85, u"en-US", 6, UNTOUCHED},
        {"several cuts", u"de-DE-x-y_z", 85, u"de-DE", 6, UNTOUCHED},
        {"a space", u"en US", 85, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"truncated", u"en-US", 3, u"en", 0, ERROR_INSUFFICIENT_BUFFER},
        {"exact", u"en-US", 6, u"en-US", 6, UNTOUCHED},
        {"size query", u"en-US", 0, nullptr, 6, UNTOUCHED},
        {"negative length", u"en-US", -1, nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR buffer[85];
        // A filler that is not zero makes a missing terminator visible, which matters most for the
        // truncated row.
        for (WCHAR& u : buffer) u = 0xCCCC;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(ResolveLocaleName(c.name, c.length ? buffer : nullptr, c.length), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.written) {
            EXPECT_EQ(std::u16string(buffer), c.written) << narrow(buffer);
        }
    }
    // Only the first 84 units take part in the cuts.
    std::u16string longest = u"fr-FR-" + std::u16string(78, u'a') + u"-b";
    // The name has 6 + 78 + 2 = 86 units and its last hyphen is at index 84, just outside the
    // first 84 units. The cut must therefore be made at the hyphen after "fr-FR".
    WCHAR buffer[85];
    EXPECT_EQ(ResolveLocaleName(longest.c_str(), buffer, 85), 6);
    EXPECT_EQ(std::u16string(buffer), u"fr-FR");
}

TEST(DefaultLocales, AreEnglishUnitedStates) {
    EXPECT_EQ(GetUserDefaultLCID(), 0x409u);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x409u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x409);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x409);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x409);
    EXPECT_EQ(GetSystemDefaultUILanguage(), 0x409);
    WCHAR buffer[85];
    // Set once for the two successful calls below. The failing calls that follow each check the
    // code they leave.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetUserDefaultLocaleName(buffer, 85), 6);
    EXPECT_EQ(std::u16string(buffer), u"en-US");
    EXPECT_EQ(GetUserDefaultLocaleName(nullptr, 0), 6);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // "en-US" needs 6 units with its terminator, so 5 is one short.
    EXPECT_EQ(GetUserDefaultLocaleName(buffer, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetUserDefaultLocaleName(nullptr, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetUserDefaultLocaleName(buffer, -1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Each row runs on a thread of its own, with its locale field cleared to "not set yet".
TEST(SetThreadLocale, Normalizes) {
    struct Case {
        const char* what;
        LCID lcid;
        BOOL result;
        // What GetThreadLocale must report afterwards. In the failing row the field is still
        // unset, so this is the default 0x409.
        LCID stored;
        DWORD error;
    };
    // The stored value is normalized, not copied: 0x9 becomes its specific 0x409, and 0x10407
    // loses its sort bits and becomes 0x407.
    const Case cases[] = {
        {"neutral", 0x9, TRUE, 0x409, UNTOUCHED},
        {"sort bits dropped", 0x10407, TRUE, 0x407, UNTOUCHED},
        {"unknown", 0x1234, FALSE, 0x409, ERROR_INVALID_PARAMETER},
        {"default LCID 0", 0, TRUE, 0x409, UNTOUCHED},
        {"default LCID 0x800", 0x800, TRUE, 0x409, UNTOUCHED},
        {"specific", 0x40C, TRUE, 0x40C, UNTOUCHED},
        {"invariant", 0x7F, TRUE, 0x7F, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The thread is joined before the loop moves on, so capturing the row by reference is
        // sound and the rows never run side by side.
        std::thread([&] {
            NtCurrentTeb()->CurrentLocale = 0;
            SetLastError(UNTOUCHED);
            EXPECT_EQ(SetThreadLocale(c.lcid), c.result);
            // Read before GetThreadLocale is called, so the code seen is the one SetThreadLocale
            // left.
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(GetThreadLocale(), c.stored);
        }).join();
    }
    // With the field at 0, the first read returns the default and also stores it in the thread's
    // block.
    std::thread([] {
        NtCurrentTeb()->CurrentLocale = 0;
        EXPECT_EQ(GetThreadLocale(), 0x409u);
        EXPECT_EQ(NtCurrentTeb()->CurrentLocale, 0x409u);
    }).join();
}

// Results count the terminator: 7 letters of "English" give 8. The sort bits of 0x10407 do not
// matter, and the name is still "German".
TEST(VerLanguageName, EnglishLanguageName) {
    WCHAR wide[32];
    char ansi[32];
    SetLastError(UNTOUCHED);
    EXPECT_EQ(VerLanguageNameW(0x409, wide, 32), 8u);
    EXPECT_EQ(std::u16string(wide), u"English");
    EXPECT_EQ(VerLanguageNameW(0x10407, wide, 32), 7u);
    EXPECT_EQ(std::u16string(wide), u"German");
    EXPECT_EQ(VerLanguageNameA(0x40C, ansi, 32), 7u);
    EXPECT_STREQ(ansi, "French");
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // Too small a buffer gives 0 and an error, not a shortened name with a length.
    EXPECT_EQ(VerLanguageNameW(0x409, wide, 3), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
