// libvelmora-pe.so, the adapter for callers in the Linux convention: this file is
// compiled without VELMORA_MS_ABI against the published headers, as a program is,
// so each call below goes through an adapter entry into velmora.dll. The cases pass arguments in every place the two
// conventions put them differently (registers, the fifth and sixth, the stack
// from the seventh on), enter from a thread the stand-in did not start, reach a
// forwarder, and hand the module a callback in its convention.
#include <gtest/gtest.h>

#include <velmora/velmora.h>

#include <string>
#include <thread>

namespace {

TEST(Adapter, PassesRegisterAndStackArguments) {
    // The lengths are the fourth and sixth arguments: "ab" against "ab" of "abd".
    EXPECT_EQ(CompareStringEx(u"en-US", 0, u"abc", 2, u"abd", 2, nullptr, nullptr, 0), CSTR_EQUAL);
    EXPECT_EQ(CompareStringEx(u"en-US", 0, u"abc", 3, u"abd", 3, nullptr, nullptr, 0), CSTR_LESS_THAN);

    // The found length is the seventh, the first on the Linux stack.
    int found = 0;
    EXPECT_EQ(FindNLSStringEx(u"en-US", FIND_FROMSTART, u"hello", -1, u"LL", -1, &found, nullptr, nullptr, 0), -1);
    EXPECT_EQ(FindNLSStringEx(u"en-US", FIND_FROMSTART | NORM_IGNORECASE, u"hello", -1, u"LL", -1,
                              &found, nullptr, nullptr, 0),
              2);
    EXPECT_EQ(found, 2);

    // The default character and its flag are the seventh and eighth.
    char narrow[8] = {};
    BOOL used_default = FALSE;
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E00", -1, narrow, sizeof narrow, "#", &used_default), 3);
    EXPECT_STREQ(narrow, "a#");
    EXPECT_EQ(used_default, TRUE);

    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"\u00E9t\u00E9");
}

TEST(Adapter, KeepsTheLastErrorOfEachThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    DWORD seen = 0;
    std::thread other([&] {
        SetLastError(ERROR_ACCESS_DENIED);
        seen = GetLastError();
    });
    other.join();
    EXPECT_EQ(seen, ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Adapter, ReachesAForwarder) {
    LARGE_INTEGER frequency{};
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
}

// The module calls it in its own convention, so a caller declares it so.
__attribute__((ms_abi)) BOOL initialise(PINIT_ONCE, PVOID parameter, PVOID* context) {
    ++*static_cast<int*>(parameter);
    *context = reinterpret_cast<PVOID>(0x40);
    return TRUE;
}

TEST(Adapter, CallsBackInTheModulesConvention) {
    INIT_ONCE once{};
    int runs = 0;
    PVOID context = nullptr;
    const auto callback = reinterpret_cast<PINIT_ONCE_FN>(&initialise);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, callback, &runs, &context));
    EXPECT_TRUE(InitOnceExecuteOnce(&once, callback, &runs, &context));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(context, reinterpret_cast<PVOID>(0x40));
}

}  // namespace
