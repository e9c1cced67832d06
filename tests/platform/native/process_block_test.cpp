// The process block and parameters as the stand-in sets them up at load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/native.h"
#include "platform/native/process_block.h"
#include "support/support.h"

namespace {

// The tests read the live process block through RtlGetCurrentPeb and check its fixed fields, its
// start parameters and the layout of its environment block, then feed argument lists to the
// command line builder. Counted strings store their length in bytes, so it is halved to get UTF-16
// units.
std::u16string text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }

TEST(ProcessBlock, FixedFields) {
    PEB* peb = RtlGetCurrentPeb();
    ASSERT_EQ(peb, NtCurrentPeb());
    EXPECT_EQ(peb->OSMajorVersion, 10u);
    EXPECT_EQ(peb->OSMinorVersion, 0u);
    EXPECT_EQ(peb->OSBuildNumber, 19045);
    EXPECT_EQ(peb->SessionId, 1u);
    EXPECT_GE(peb->NumberOfProcessors, 1u);

    ASSERT_NE(peb->FastPebLock, nullptr);
    EXPECT_EQ(peb->FastPebLock->DebugInfo, nullptr);
    // Minus one with no recursion and no owner is the state of a critical section nobody holds.
    EXPECT_EQ(peb->FastPebLock->LockCount, -1);
    EXPECT_EQ(peb->FastPebLock->RecursionCount, 0);
    EXPECT_EQ(peb->FastPebLock->OwningThread, nullptr);
}

TEST(ProcessBlock, ParametersStartAtDriveCWithConsoleHandles) {
    RTL_USER_PROCESS_PARAMETERS* p = RtlGetCurrentPeb()->ProcessParameters;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p->CurrentDirectory.DosPath), u"C:\\");
    // Three units make 6 bytes without the terminator, while the capacity of 520 bytes is room for
    // 260 units.
    EXPECT_EQ(p->CurrentDirectory.DosPath.Length, 6);
    EXPECT_EQ(p->CurrentDirectory.DosPath.MaximumLength, 520);
    EXPECT_EQ(p->CurrentDirectory.DosPath.Buffer[3], 0);
    // The three standard handles are successive console values, 4 apart.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p->StandardInput), 0x40000003u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p->StandardOutput), 0x40000007u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p->StandardError), 0x4000000Bu);
    EXPECT_EQ(text(p->ImagePathName).substr(0, 3), u"C:\\");
    EXPECT_EQ(p->CommandLine.Buffer[p->CommandLine.Length / 2], 0);
    EXPECT_GT(p->CommandLine.Length, 0);
}

std::u16string upper_name(std::u16string_view entry) {
    const size_t equals = entry.find(u'=', 1);
    std::u16string name(entry.substr(0, equals));
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return name;
}

TEST(ProcessBlock, EnvironmentBlockHoldsTheProcessEnvironmentSorted) {
    RTL_USER_PROCESS_PARAMETERS* p = RtlGetCurrentPeb()->ProcessParameters;
    const auto* block = static_cast<const char16_t*>(p->Environment);
    ASSERT_NE(block, nullptr);

    const char* path = std::getenv("PATH");
    std::u16string wanted_path = u"PATH=";
    for (const char* c = path ? path : ""; *c; ++c) wanted_path.push_back(static_cast<unsigned char>(*c));
    bool found_path = path == nullptr, found_drive = false;
    std::u16string previous;
    size_t units = 0;
    for (const char16_t* entry = block; *entry != 0; entry += std::char_traits<char16_t>::length(entry) + 1) {
        const std::u16string_view text(entry);
        if (text == wanted_path) found_path = true;
        if (text == u"=C:=C:\\") found_drive = true;
        if (!previous.empty()) { EXPECT_LT(previous, upper_name(text)) << "names sorted without case, once each"; }
        previous = upper_name(text);
        units = (entry - block) + text.size() + 1;
    }
    EXPECT_TRUE(found_path);
    EXPECT_TRUE(found_drive);
    EXPECT_EQ(block[units], 0) << "the block ends with an empty string";
    EXPECT_EQ(p->EnvironmentSize, (units + 1) * sizeof(char16_t));
}

TEST(ProcessBlock, CommandLineQuotesArgumentsAsTheParserReadsThem) {
    struct Case {
        std::string arguments;  // NUL-separated
        std::u16string line;
    };
    const Case cases[] = {
        {std::string("prog\0a\0b", 8), u"prog a b"},
        {std::string("my prog\0x", 9), u"\"my prog\" x"},
        {std::string("p\0\0z", 4), u"p \"\" z"},
        {std::string("p\0say \"hi\"", 10), u"p \"say \\\"hi\\\"\""},
        {std::string("p\0a\\b", 5), u"p a\\b"},
        {std::string("p\0a\\\"b", 6), u"p a\\\\\\\"b"},
        {std::string("p\0dir with\\", 11), u"p \"dir with\\\\\""},
        {std::string("p\0tab\there", 10), u"p \"tab\there\""},
        {std::string("p\0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 11), u"p \u00E9\u20AC\U0001F600"},
        {std::string("p\0\xFF", 3), u"p \uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.line));
        EXPECT_EQ(velmora::platform::command_line_from_arguments(c.arguments.data(), c.arguments.size()), c.line);
    }
}

}  // namespace
