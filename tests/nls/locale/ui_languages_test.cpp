// The process, user and machine UI language lists: parsing, the output rule and its sizes,
// the registry values, and EnumUILanguagesW.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/locale/user_settings.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using velmora::test::UNTOUCHED;

// Checks the UI language lists as double-NUL-terminated strings, which multi builds: a NUL after
// each part and one more at the end. Process lists are set through the API and read back by the
// fixture's get; user and machine lists are seeded in the registry and read with the matching
// getters. EnumUILanguagesW reports through a callback that appends to the vector offered points
// at. The process list and registry values outlive a case, so the fixtures reset them.
std::u16string multi(std::initializer_list<std::u16string> parts) {
    std::u16string out;
    for (const auto& p : parts) out += p + u'\0';
    return out + u'\0';
}

class ProcessLanguages : public ::testing::Test {
protected:
    // A null list clears the process-wide list that these cases share.
    void TearDown() override { SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr); }

    // Asks for the size with a null buffer, then reads into exactly that many units. The 0xCCCC
    // fill makes any unit the call leaves unwritten show up in comparisons. It uses EXPECT because
    // gtest's ASSERT macros need a function returning void.
    std::u16string get(DWORD flags, ULONG* count) {
        ULONG length = 0;
        EXPECT_TRUE(GetProcessPreferredUILanguages(flags, count, nullptr, &length));
        std::u16string out(length, u'\xCCCC');
        EXPECT_TRUE(GetProcessPreferredUILanguages(flags, count, out.data(), &length));
        EXPECT_EQ(length, out.size());
        return out;
    }
};

TEST_F(ProcessLanguages, Parsing) {
    struct Case {
        const char* what;
        DWORD flags;
        std::u16string list;
        BOOL result;
        DWORD error;
        std::u16string names;  // the list read back by name
    };
    // Names are matched without regard to case, and an underscore is taken as a hyphen, so ja_jp
    // reads back as ja-JP. Identifiers need exactly four hex digits: 407 and 00407 are skipped, as
    // are 0000 and 1234. Skipped entries and a sixth language do not fail the call, but a list
    // with nothing usable does.
    const Case cases[] = {
        {"two names", MUI_LANGUAGE_NAME, multi({u"de-DE", u"fr-FR"}), TRUE, UNTOUCHED, multi({u"de-DE", u"fr-FR"})},
        {"names without a flag", 0, multi({u"ja_jp"}), TRUE, UNTOUCHED, multi({u"ja-JP"})},
        {"a repeat kept once", MUI_LANGUAGE_NAME, multi({u"de-DE", u"DE-de", u"it-IT"}), TRUE, UNTOUCHED,
         multi({u"de-DE", u"it-IT"})},
        {"five at the most", MUI_LANGUAGE_NAME, multi({u"de-DE", u"fr-FR", u"it-IT", u"es-ES", u"pt-BR", u"ja-JP"}),
         TRUE, UNTOUCHED, multi({u"de-DE", u"fr-FR", u"it-IT", u"es-ES", u"pt-BR"})},
        {"unknown names skipped", MUI_LANGUAGE_NAME, multi({u"xx-YY", u"fr-FR"}), TRUE, UNTOUCHED, multi({u"fr-FR"})},
        {"identifiers", MUI_LANGUAGE_ID, multi({u"0407", u"040c", u"0000", u"407", u"00407", u"1234"}), TRUE,
         UNTOUCHED, multi({u"de-DE", u"fr-FR"})},
        {"only unknown names", MUI_LANGUAGE_NAME, multi({u"xx-YY"}), FALSE, ERROR_GEN_FAILURE,
         std::u16string(2, u'\0')},
        {"empty list clears", MUI_LANGUAGE_NAME, multi({}), TRUE, UNTOUCHED, std::u16string(2, u'\0')},
        {"both flags", MUI_LANGUAGE_NAME | MUI_LANGUAGE_ID, multi({u"de-DE"}), FALSE, ERROR_INVALID_PARAMETER,
         std::u16string(2, u'\0')},
        {"other flags", 0x10, multi({u"de-DE"}), FALSE, ERROR_INVALID_PARAMETER, std::u16string(2, u'\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from an empty list, so the two NULs expected after a failure show that
        // the call stored nothing.
        SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr);
        ULONG count = 77;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(SetProcessPreferredUILanguages(c.flags, c.list.c_str(), &count), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        ULONG read = 0;
        // Reading back by name, even for a list set by identifier, also checks the conversion.
        EXPECT_EQ(get(MUI_LANGUAGE_NAME, &read), c.names);
    }
}

TEST_F(ProcessLanguages, OutputRule) {
    ULONG count = 0;
    ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, multi({u"de-DE", u"fr-FR"}).c_str(), &count));
    EXPECT_EQ(count, 2u);
    ULONG length = 0;
    EXPECT_TRUE(GetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length));
    // Two names of five units, each with a NUL, plus the closing NUL: 2 * 6 + 1 = 13.
    EXPECT_EQ(length, 13u);
    // Identifiers come out in upper-case hex, although the setter also takes 040c.
    EXPECT_EQ(get(MUI_LANGUAGE_ID, &count), multi({u"0407", u"040C"}));
    EXPECT_EQ(count, 2u);
    WCHAR buffer[13];
    // One unit short: the call fails but still reports the 13 units needed.
    length = 12;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 13u);
    EXPECT_FALSE(GetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null buffer is a size query only when the length is 0; with 4 it is an invalid parameter.
    length = 4;
    EXPECT_FALSE(GetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Readers never see a list half replaced.
TEST_F(ProcessLanguages, ReadersAgainstAWriter) {
    // The lists differ in languages and in length, 13 against 19 units, so a mixture could equal
    // neither.
    const std::u16string a = multi({u"de-DE", u"fr-FR"});
    const std::u16string b = multi({u"ja-JP", u"it-IT", u"es-ES"});
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, (i % 2 ? a : b).c_str(), nullptr);
    });
    for (int i = 0; i < 2000; ++i) {
        WCHAR buffer[64];
        // Reset for each read, because the call replaces the length with the units it used.
        ULONG length = 64, count = 0;
        ASSERT_TRUE(GetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &length));
        const std::u16string seen(buffer, length);
        // Two NULs are valid too: the reader may run before the writer's first call.
        EXPECT_TRUE(seen == a || seen == b || seen == std::u16string(2, u'\0'));
    }
    // The writer uses a and b by reference, so it must end before they go out of scope and before
    // TearDown clears the list.
    writer.join();
}

class RegistryLanguages : public ::testing::Test {
protected:
    // Overwrites both values with empty REG_BINARY data, which is not the REG_MULTI_SZ type the
    // lists are stored as.
    void TearDown() override {
        velmora::test::set_user_value(u"Control Panel\\Desktop", u"PreferredUILanguages", REG_BINARY, nullptr, 0);
        velmora::test::set_user_value(u"Control Panel\\Desktop\\MuiCached", u"MachinePreferredUILanguages",
                                      REG_BINARY, nullptr, 0);
    }
};

TEST_F(RegistryLanguages, UserAndMachineLists) {
    ULONG count = 0, length = 0;
    WCHAR buffer[64];
    length = 64;
    // With no user list set, the answer is 0409 alone: four digits, their NUL and the closing NUL
    // make 6 units.
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_ID, &count, buffer, &length));
    EXPECT_EQ(std::u16string(buffer, length), multi({u"0409"}));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(count, 1u);
    const std::u16string user = multi({u"de-DE", u"en-US", u"fr-FR"});
    velmora::test::set_user_value(u"Control Panel\\Desktop", u"PreferredUILanguages", REG_MULTI_SZ, user.data(),
                                  static_cast<DWORD>(user.size() * 2));
    // The previous call left 6 here, too little for the 19 units of the new list.
    length = 64;
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &length));
    EXPECT_EQ(std::u16string(buffer, length), user);
    const std::u16string machine = multi({u"ja-JP"});
    velmora::test::set_user_value(u"Control Panel\\Desktop\\MuiCached", u"MachinePreferredUILanguages", REG_MULTI_SZ,
                                  machine.data(), static_cast<DWORD>(machine.size() * 2));
    length = 64;
    ASSERT_TRUE(GetSystemPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &length));
    // en-US is appended to a machine list that lacks it; the user list above already held it and
    // came back unchanged.
    EXPECT_EQ(std::u16string(buffer, length), multi({u"ja-JP", u"en-US"}));
    // A value that does not end with two NULs is no list.
    velmora::test::set_user_value(u"Control Panel\\Desktop\\MuiCached", u"MachinePreferredUILanguages", REG_MULTI_SZ,
                                  machine.data(), static_cast<DWORD>(machine.size() * 2 - 2));
    // The seven units of the ja-JP list take 14 bytes; cut to 12 they end in a single NUL, and
    // only en-US remains.
    length = 64;
    ASSERT_TRUE(GetSystemPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer, &length));
    EXPECT_EQ(std::u16string(buffer, length), multi({u"en-US"}));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME, &count, buffer, &length));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetSystemPreferredUILanguages(0x10, &count, buffer, &length));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    length = 64;
    // This flag is accepted without a choice between names and identifiers.
    EXPECT_TRUE(GetUserPreferredUILanguages(MUI_MACHINE_LANGUAGE_SETTINGS, &count, buffer, &length));
}

// The callback's one parameter is taken by the limit, so the target goes through this pointer. It
// must be set before each enumeration, and it refers to vectors local to the test.
std::vector<std::u16string>* offered = nullptr;

// Stops once the vector holds as many entries as the parameter says: with 1, the first entry makes
// 1 < 1 false. A limit of 100000 is meant to let the enumeration run out.
BOOL WINAPI collect(LPWSTR text, LONG_PTR parameter) {
    offered->push_back(text);
    return offered->size() < static_cast<size_t>(parameter);
}

TEST(EnumUILanguagesW, NamesAndIdentifiers) {
    std::vector<std::u16string> names, ids;
    offered = &names;
    EXPECT_TRUE(EnumUILanguagesW(collect, MUI_LANGUAGE_NAME, 100000));
    offered = &ids;
    EXPECT_TRUE(EnumUILanguagesW(collect, MUI_LANGUAGE_ID, 100000));
    auto has = [](const std::vector<std::u16string>& v, const char16_t* s) {
        // The match is exact, case included, so identifiers are expected in lower-case hex here,
        // unlike those of the list getters.
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    EXPECT_TRUE(has(names, u"en-US"));
    EXPECT_TRUE(has(names, u"ast-ES"));  // no LCID of its own: offered by name
    // Alternate sorts, neutral languages and this script-tagged name are not offered.
    EXPECT_FALSE(has(names, u"de-DE_phoneb"));
    EXPECT_FALSE(has(names, u"en"));
    EXPECT_FALSE(has(names, u"zh-Hant-TW"));
    EXPECT_TRUE(has(ids, u"0409"));
    EXPECT_TRUE(has(ids, u"0c0a"));
    // 1000 is the shared identifier of locales without their own LCID; leaving those out makes the
    // identifier list shorter than the name list.
    EXPECT_FALSE(has(ids, u"1000"));
    EXPECT_LT(ids.size(), names.size());
    std::vector<std::u16string> first;
    offered = &first;
    // A stop requested by the callback still counts as success.
    EXPECT_TRUE(EnumUILanguagesW(collect, MUI_LANGUAGE_NAME, 1));
    EXPECT_EQ(first.size(), 1u);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(EnumUILanguagesW(nullptr, MUI_LANGUAGE_NAME, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Exactly one of the two flags is required; zero does not default to names as it does in
    // SetProcessPreferredUILanguages, and the error is ERROR_INVALID_FLAGS.
    EXPECT_FALSE(EnumUILanguagesW(collect, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_FALSE(EnumUILanguagesW(collect, MUI_LANGUAGE_NAME | MUI_LANGUAGE_ID, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
