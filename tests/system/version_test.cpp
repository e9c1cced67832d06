// The process's version: the records, the packed form, the condition mask, and
// the version chosen from compatibility information and the image header (each
// in a fresh process, since the version is chosen once per process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/activation_records.h"
#include "base/errors.h"
#include "frame/frame.h"
#include "platform/control.h"
#include "support/support.h"
#include "system/system.h"

namespace velmora::test {
namespace {

class Version : public ::testing::Test {
protected:
    void SetUp() override { SetLastError(UNTOUCHED); }
};

TEST_F(Version, ExtendedRecordHoldsTheDefault) {
    OSVERSIONINFOEXW info;
    std::memset(&info, 0xCC, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 19045u);
    EXPECT_EQ(info.dwPlatformId, 2u);
    EXPECT_EQ(info.szCSDVersion[0], 0);
    EXPECT_EQ(info.wServicePackMajor, 0);
    EXPECT_EQ(info.wServicePackMinor, 0);
    EXPECT_EQ(info.wSuiteMask, 0x100);
    EXPECT_EQ(info.wProductType, 1);
    EXPECT_EQ(info.wReserved, 0xCC);  // never written
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Version, RecordSizes) {
    struct row {
        const char* name;
        DWORD wide_size;
        BOOL ok;
        bool service_pack_written;
    } rows[] = {
        {"short form", 276, TRUE, false}, {"extended form", 284, TRUE, true}, {"280", 280, FALSE, false},
        {"zero", 0, FALSE, false},        {"285", 285, FALSE, false},         {"148 (ANSI size)", 148, FALSE, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        OSVERSIONINFOEXW info;
        std::memset(&info, 0xCC, sizeof info);
        info.dwOSVersionInfoSize = r.wide_size;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)), r.ok);
        EXPECT_EQ(GetLastError(), r.ok ? UNTOUCHED : ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(info.dwMajorVersion, r.ok ? 10u : 0xCCCCCCCCu);
        EXPECT_EQ(info.wSuiteMask, r.service_pack_written ? 0x100 : 0xCCCC);
    }
}

TEST_F(Version, AnsiRecordSizes) {
    struct row {
        const char* name;
        DWORD size;
        BOOL ok;
        bool service_pack_written;
    } rows[] = {
        {"short form", 148, TRUE, false}, {"extended form", 156, TRUE, true},
        {"152", 152, FALSE, false},       {"284 (wide size)", 284, FALSE, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        OSVERSIONINFOEXA info;
        std::memset(&info, 0xCC, sizeof info);
        info.dwOSVersionInfoSize = r.size;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)), r.ok);
        EXPECT_EQ(GetLastError(), r.ok ? UNTOUCHED : ERROR_INSUFFICIENT_BUFFER);
        if (r.ok) {
            EXPECT_EQ(info.dwMajorVersion, 10u);
            EXPECT_EQ(info.dwBuildNumber, 19045u);
            EXPECT_EQ(info.szCSDVersion[0], 0);
        }
        EXPECT_EQ(info.wProductType, r.service_pack_written ? 1 : 0xCC);
    }
}

TEST_F(Version, PackedVersionKeepsTheWholeBuild) { EXPECT_EQ(GetVersion(), 0x4A65000Au); }

TEST_F(Version, ConditionMaskSetsOnlyTheHighestTypesField) {
    struct row {
        const char* name;
        DWORDLONG mask;
        DWORD type;
        BYTE condition;
        DWORDLONG expected;
    } rows[] = {
        {"major and minor: the major's field", 0, 0x03, 3, 0x18},
        {"minor", 0, 0x01, 3, 0x3},
        {"product type", 0, 0x80, 1, 1ull << 21},
        {"product type over everything", 0, 0xFF, 6, 6ull << 21},
        {"suite over the lower types", 0, 0x7F, 6, 6ull << 18},
        {"condition cut to three bits", 0, 0x04, 0xFB, 3ull << 6},
        {"bits kept (OR-ed in)", 0x7, 0x02, 1, 0x0F},
        {"no known type bit", 0x1234, 0x100, 3, 0x1234},
        {"high bits of the type ignored", 0, 0x108, 2, 2ull << 9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(VerSetConditionMask(r.mask, r.type, r.condition), r.expected);
    }
}

// The version a fresh process sees, as an exit code: 0 for 10.0.19045, 1 for 6.3.9600,
// 2 for 6.2.9200, 3 for anything else.
[[noreturn]] void exit_with_version() {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    int code = 3;
    if (GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
        const DWORD v[3] = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
        if (v[0] == 10 && v[1] == 0 && v[2] == 19045) code = 0;
        if (v[0] == 6 && v[1] == 3 && v[2] == 9600) code = 1;
        if (v[0] == 6 && v[1] == 2 && v[2] == 9200) code = 2;
    }
    std::_Exit(code);
}

constexpr GUID TEN = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
constexpr GUID BLUE = {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
constexpr GUID OTHER = {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
constexpr ULONG OS = ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
constexpr ULONG MITIGATION = 2;

struct scenario {
    const char* name;
    std::uint16_t image_major, image_minor;
    COMPATIBILITY_CONTEXT_ELEMENT elements[3];
    std::size_t count;
    int expected;
    std::size_t covered = count;
};

[[noreturn]] void run_scenario(const scenario& r) {
    if (!velmora_control_set_image_os_version(r.image_major, r.image_minor)) std::_Exit(5);
    if (r.count != 0 && !velmora_control_add_compatibility(r.elements, r.count, r.covered)) std::_Exit(5);
    exit_with_version();
}

TEST_F(Version, ChosenOncePerProcessFromCompatibilityThenImage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const scenario rows[] = {
        {"no information, header 6.0", 6, 0, {}, 0, 2},
        {"no information, header 10.0", 10, 0, {}, 0, 0},
        {"no information, header 6.3", 6, 3, {}, 0, 1},
        {"no information, header 6.2", 6, 2, {}, 0, 2},
        {"no information, header 7.0", 7, 0, {}, 0, 1},
        {"no information, header 5.1", 5, 1, {}, 0, 2},
        {"no information, header 11.0", 11, 0, {}, 0, 0},
        {"both identifiers", 6, 0, {{BLUE, OS, 0}, {TEN, OS, 0}}, 2, 0},
        {"the second identifier", 10, 0, {{BLUE, OS, 0}}, 1, 1},
        {"an unknown system", 10, 0, {{OTHER, OS, 0}}, 1, 2},
        {"only other element types: the header decides", 6, 3, {{TEN, MITIGATION, 0}}, 1, 1},
        {"the identifier as another type does not count", 10, 0, {{TEN, MITIGATION, 0}, {OTHER, OS, 0}}, 2, 2},
        {"no element past the returned size is read", 10, 0, {{OTHER, OS, 0}, {TEN, OS, 0}}, 2, 2, 1},
        {"a returned size without elements: the header decides", 6, 3, {{TEN, OS, 0}}, 1, 1, 0},
    };
    for (const scenario& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EXIT(run_scenario(r), ::testing::ExitedWithCode(r.expected), "");
    }
}

[[noreturn]] void fail_first_allocation() {
    const COMPATIBILITY_CONTEXT_ELEMENT blue[] = {{BLUE, OS, 0}};
    if (!velmora_control_add_compatibility(blue, 1, 1)) std::_Exit(5);
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    velmora_control_fail_allocations(0, 1);
    const BOOL first = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info));
    const DWORD error = GetLastError();
    velmora_control_fail_allocations(0, 0);
    if (first || error != ERROR_NOT_ENOUGH_MEMORY) std::_Exit(4);
    exit_with_version();
}

TEST_F(Version, FailedAllocationLeavesTheVersionToALaterCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fail_first_allocation(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace velmora::test
