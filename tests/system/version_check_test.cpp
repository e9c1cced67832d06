// VerifyVersionInfoW against a model of the condition rules written from their
// description (a table of the carried condition's transitions), over every
// condition of every chained field and each type mask; and the single tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/errors.h"
#include "frame/frame.h"
#include "support/support.h"
#include "system/system.h"

namespace velmora::test {
namespace {

// The running system: 10.0 build 19045, platform 2, no service pack, suite 0x100, workstation.
constexpr DWORD CURRENT[4] = {10, 0, 0, 0};  // major, minor, service pack major, minor
constexpr DWORD CHAINED_TYPES[4] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
constexpr int CHAINED_SHIFTS[4] = {3, 0, 15, 12};

bool holds(DWORD current, DWORD requested, DWORD condition) {
    switch (condition) {
    case 1: return current == requested;
    case 2: return current > requested;
    case 3: return current >= requested;
    case 4: return current < requested;
    case 5: return current <= requested;
    }
    return false;
}

// Which own conditions a carried condition lets a field use: rows by carried 0-5.
// Carried 0 takes any own condition; 1 takes 1-5; 2 and 3 take 1-3; 4 and 5 take 1, 4, 5.
constexpr bool ACCEPTS[6][8] = {
    {true, true, true, true, true, true, true, true},
    {false, true, true, true, true, true, false, false},
    {false, true, true, true, false, false, false, false},
    {false, true, true, true, false, false, false, false},
    {false, true, false, false, true, true, false, false},
    {false, true, false, false, true, true, false, false},
};

// Result of the chained fields: 0 holds, else the error.
DWORD chained_model(DWORD types, const DWORD own[4], const DWORD requested[4]) {
    bool any = false;
    for (DWORD t : CHAINED_TYPES) any = any || (types & t) != 0;
    if (!any) return 0;
    DWORD carried = 0;
    bool locked = false;
    bool result = true;
    for (int i = 0; i < 4; ++i) {
        if ((types & CHAINED_TYPES[i]) == 0) continue;
        DWORD used;
        if (!locked && carried <= 5 && ACCEPTS[carried][own[i]]) {
            used = own[i];
            // A first field, or one after an equality, carries its own condition on; a
            // first field without one locks the chain on nothing.
            if (carried == 0 || carried == 1) carried = own[i];
            if (carried == 0) locked = true;
        } else {
            used = carried;
            if (own[i] == 0) locked = true;
        }
        result = holds(CURRENT[i], requested[i], used);
        if (i == 3) break;
        if (!(CURRENT[i] == requested[i] && used >= 1 && used <= 5)) break;
    }
    return result ? 0 : ERROR_OLD_WIN_VERSION;
}

TEST(VersionCheck, ChainedFieldsAgreeWithTheModel) {
    const DWORD majors[] = {9, 10, 11}, minors[] = {0, 1}, packs[] = {0, 1};
    std::size_t disagreements = 0;
    for (DWORD chained = 0; chained < 16; ++chained) {
        DWORD types = 0;
        for (int i = 0; i < 4; ++i) {
            if ((chained >> i) & 1) types |= CHAINED_TYPES[i];
        }
        if (types == 0) continue;
        for (DWORD conditions = 0; conditions < 4096; ++conditions) {
            DWORD own[4];
            DWORDLONG mask = 0;
            for (int i = 0; i < 4; ++i) {
                own[i] = (conditions >> (3 * i)) & 7;
                mask |= static_cast<DWORDLONG>(own[i]) << CHAINED_SHIFTS[i];
            }
            if (mask == 0) continue;
            for (DWORD major : majors)
                for (DWORD minor : minors)
                    for (DWORD pack_major : packs)
                        for (DWORD pack_minor : packs) {
                            const DWORD requested[4] = {major, minor, pack_major, pack_minor};
                            OSVERSIONINFOEXW info = {};
                            info.dwOSVersionInfoSize = sizeof info;
                            info.dwMajorVersion = major;
                            info.dwMinorVersion = minor;
                            info.wServicePackMajor = static_cast<WORD>(pack_major);
                            info.wServicePackMinor = static_cast<WORD>(pack_minor);
                            const DWORD expected = chained_model(types, own, requested);
                            SetLastError(UNTOUCHED);
                            const BOOL got = VerifyVersionInfoW(&info, types, mask);
                            const DWORD error = got ? 0 : GetLastError();
                            if (error != expected && ++disagreements <= 10) {
                                ADD_FAILURE() << "types 0x" << std::hex << types << " mask 0x" << mask << std::dec
                                              << " requested " << major << "." << minor << " sp " << pack_major
                                              << "." << pack_minor << ": got " << error << ", model " << expected;
                            }
                        }
        }
    }
    EXPECT_EQ(disagreements, 0u);
}

// The single tests, each alone and with every condition, against values below, at and
// above the current one.
TEST(VersionCheck, SingleTestsByCondition) {
    struct field {
        const char* name;
        DWORD type;
        int shift;
        DWORD current;
    } fields[] = {
        {"product type", VER_PRODUCT_TYPE, 21, 1},
        {"platform", VER_PLATFORMID, 9, 2},
        {"build", VER_BUILDNUMBER, 6, 19045},
    };
    for (const field& f : fields) {
        for (DWORD condition = 0; condition < 8; ++condition) {
            for (DWORD requested : {f.current - 1, f.current, f.current + 1}) {
                SCOPED_TRACE(std::string(f.name) + " condition " + std::to_string(condition) + " requested " +
                             std::to_string(requested));
                OSVERSIONINFOEXW info = {};
                info.dwOSVersionInfoSize = sizeof info;
                info.wProductType = static_cast<BYTE>(requested);
                info.dwPlatformId = requested;
                info.dwBuildNumber = requested;
                const DWORDLONG mask = static_cast<DWORDLONG>(condition) << f.shift;
                const bool expect = holds(f.current, requested, condition);
                SetLastError(UNTOUCHED);
                if (mask == 0) {
                    EXPECT_FALSE(VerifyVersionInfoW(&info, f.type, mask));
                    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
                    continue;
                }
                EXPECT_EQ(VerifyVersionInfoW(&info, f.type, mask), expect ? TRUE : FALSE);
                EXPECT_EQ(GetLastError(), expect ? UNTOUCHED : ERROR_OLD_WIN_VERSION);
            }
        }
    }
}

TEST(VersionCheck, SuiteConditions) {
    struct row {
        const char* name;
        WORD requested;
        DWORD condition;
        DWORD error;  // 0: holds
    } rows[] = {
        {"or, nothing asked", 0, VER_OR, 0},
        {"or, a shared bit", 0x101, VER_OR, 0},
        {"or, no shared bit", 0x2, VER_OR, ERROR_OLD_WIN_VERSION},
        {"and, all present", 0x100, VER_AND, 0},
        {"and, nothing asked", 0, VER_AND, 0},
        {"and, one missing", 0x101, VER_AND, ERROR_OLD_WIN_VERSION},
        {"greater or equal is no suite condition", 0x100, VER_GREATER_EQUAL, ERROR_BAD_ARGUMENTS},
        {"equal is no suite condition", 0x100, VER_EQUAL, ERROR_BAD_ARGUMENTS},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        info.wSuiteMask = r.requested;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(VerifyVersionInfoW(&info, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, r.condition)),
                  r.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), r.error == 0 ? UNTOUCHED : r.error);
    }
}

TEST(VersionCheck, EdgeCases) {
    struct row {
        const char* name;
        DWORD major, minor, build;
        DWORD types;
        DWORDLONG mask;
        DWORD error;
    } rows[] = {
        {"major at least 6, minor at least 0: the minor is never compared", 6, 0, 0, 0x03,
         VerSetConditionMask(VerSetConditionMask(0, 0x02, 3), 0x01, 3), 0},
        {"major at least 10, minor at least 1: the minor decides", 10, 1, 0, 0x03,
         VerSetConditionMask(VerSetConditionMask(0, 0x02, 3), 0x01, 3), ERROR_OLD_WIN_VERSION},
        {"build with condition 6", 0, 0, 19045, 0x04, VerSetConditionMask(0, 0x04, 6), ERROR_OLD_WIN_VERSION},
        {"zero type mask", 10, 0, 0, 0, VerSetConditionMask(0, 0x02, 3), ERROR_BAD_ARGUMENTS},
        {"zero condition mask", 10, 0, 0, 0x02, 0, ERROR_BAD_ARGUMENTS},
        {"the build test comes before the chain", 6, 0, 30000, 0x06,
         VerSetConditionMask(VerSetConditionMask(0, 0x02, 3), 0x04, 3), ERROR_OLD_WIN_VERSION},
        {"a type mask without a known bit holds", 99, 0, 0, 0x100, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        info.dwMajorVersion = r.major;
        info.dwMinorVersion = r.minor;
        info.dwBuildNumber = r.build;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(VerifyVersionInfoW(&info, r.types, r.mask), r.error == 0 ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), r.error == 0 ? UNTOUCHED : r.error);
    }
}

TEST(VersionCheck, AnsiRecordGivesTheSameAnswer) {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = 10;
    info.dwMinorVersion = 1;
    const DWORDLONG mask = VerSetConditionMask(VerSetConditionMask(0, 0x02, 3), 0x01, 3);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(VerifyVersionInfoA(&info, 0x03, mask));
    EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    info.dwMinorVersion = 0;
    EXPECT_TRUE(VerifyVersionInfoA(&info, 0x03, mask));
}

}  // namespace
}  // namespace velmora::test
