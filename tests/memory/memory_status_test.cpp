// GlobalMemoryStatusEx and GlobalMemoryStatus on fixed system values, and the
// status against the machine itself.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/status.h"
#include "base/system_records.h"
#include "host/services.h"
#include "memory_fixture.h"

namespace velmora::test {
namespace {

constexpr ULONG_PTR LOWEST = 0x10000, HIGHEST = 0x7FFFFFFEFFFF;
// HIGHEST is itself a usable address, so the size needs the + 1: 0x7FFFFFFEFFFF - 0x10000 + 1 =
// 0x7FFFFFFE0000.
constexpr ULONGLONG TOTAL_VIRTUAL = HIGHEST - LOWEST + 1;

class MemoryStatus : public MemoryTest {
protected:
    static void fix(ULONG page_size, ULONG pages, std::uint64_t working_set, std::uint64_t commit) {
        SYSTEM_BASIC_INFORMATION info{};
        info.PageSize = page_size;
        info.NumberOfPhysicalPages = pages;
        info.MinimumUserModeAddress = LOWEST;
        info.MaximumUserModeAddress = HIGHEST;
        ASSERT_TRUE(velmora_control_set_basic_information(&info));
        // Each peak is one byte above its current value, so a status computed from a peak by
        // mistake fails the exact comparisons.
        const std::uint64_t counters[4] = {working_set, working_set + 1, commit, commit + 1};
        velmora_control_set_memory_counters(counters);
    }
    // Hides the fixture's query(address) inside this class. The length is set after the fill
    // because the call refuses any other value, and the fill exposes fields left unwritten.
    static MEMORYSTATUSEX query() {
        MEMORYSTATUSEX status;
        std::memset(&status, 0xCC, sizeof status);
        status.dwLength = sizeof status;
        EXPECT_TRUE(GlobalMemoryStatusEx(&status));
        return status;
    }
};

struct Fixed {
    const char* name;
    ULONG pages;
    std::uint64_t working_set, commit;
    ULONGLONG avail_phys, avail_page_file;
    DWORD load;
};

TEST_F(MemoryStatus, FormulasOnFixedValues) {
    constexpr ULONGLONG P = 4096;
    // Used bytes are rounded down to whole pages before they are subtracted. In the first row 400
    // * P + 100 counts as 400 pages, leaving 600 * P available and a load of 400 * 100 / 1000 =
    // 40. Use beyond the total is clamped to nothing available and a load of 100, and zero pages
    // give a load of 0 instead of a division by zero. The last row needs 64-bit products.
    const Fixed cases[] = {
        {"a part used", 1000, 400 * P + 100, 100 * P, 600 * P, 900 * P, 40},
        {"nothing used", 1000, 0, 0, 1000 * P, 1000 * P, 0},
        {"a partial page counts as free", 1000, P - 1, 2 * P - 1, 1000 * P, 999 * P, 0},
        {"working set larger than memory", 1000, 5000 * P, 1001 * P, 0, 0, 100},
        {"no physical pages", 0, 400 * P, 100 * P, 0, 0, 0},
        {"all pages of a 32-bit count", 0xFFFFFFFF, 0, 0, P * 0xFFFFFFFF, P * 0xFFFFFFFF, 0},
    };
    for (const Fixed& c : cases) {
        SCOPED_TRACE(c.name);
        fix(P, c.pages, c.working_set, c.commit);
        const MEMORYSTATUSEX s = query();
        EXPECT_EQ(s.dwLength, 64u);
        EXPECT_EQ(s.ullTotalPhys, P * c.pages);
        EXPECT_EQ(s.ullTotalPageFile, P * c.pages);
        EXPECT_EQ(s.ullAvailPhys, c.avail_phys);
        EXPECT_EQ(s.ullAvailPageFile, c.avail_page_file);
        EXPECT_EQ(s.ullTotalVirtual, TOTAL_VIRTUAL);
        // Unlike physical memory, the virtual figure subtracts the working set in bytes, without
        // rounding to pages.
        EXPECT_EQ(s.ullAvailVirtual, TOTAL_VIRTUAL - c.working_set);
        EXPECT_EQ(s.ullAvailExtendedVirtual, 0u);
        EXPECT_EQ(s.dwMemoryLoad, c.load);
    }
    // Nothing in the loop resets the last error, so this one check covers all the rows.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(MemoryStatus, ShortFormCopiesTheExtendedValues) {
    fix(4096, 3000, 1000 * 4096, 10 * 4096);
    // The expected values come from the extended call, so this test checks the copying and leaves
    // the formulas to the test above.
    const MEMORYSTATUSEX ex = query();
    MEMORYSTATUS s;
    std::memset(&s, 0xCC, sizeof s);
    GlobalMemoryStatus(&s);
    // The caller sets no length here; the call writes it. Two DWORDs and six 8-byte fields make
    // 56, while the extended form has a seventh and makes 64.
    EXPECT_EQ(s.dwLength, 56u);
    EXPECT_EQ(s.dwMemoryLoad, ex.dwMemoryLoad);
    EXPECT_EQ(s.dwTotalPhys, ex.ullTotalPhys);
    EXPECT_EQ(s.dwAvailPhys, ex.ullAvailPhys);
    EXPECT_EQ(s.dwTotalPageFile, ex.ullTotalPageFile);
    EXPECT_EQ(s.dwAvailPageFile, ex.ullAvailPageFile);
    EXPECT_EQ(s.dwTotalVirtual, ex.ullTotalVirtual);
    EXPECT_EQ(s.dwAvailVirtual, ex.ullAvailVirtual);
}

TEST_F(MemoryStatus, Refusals) {
    EXPECT_FALSE(GlobalMemoryStatusEx(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 56 is the size of the short form, and 63 and 65 lie on either side of the one accepted
    // length, 64.
    for (DWORD length : {0u, 56u, 63u, 65u}) {
        MEMORYSTATUSEX s{};
        s.dwLength = length;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GlobalMemoryStatusEx(&s)) << length;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << length;
        // The length is checked first: a refused call must never reach the host for the counters.
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_MEMORY_COUNTERS), 0u);
    }
    // A failing host call reports its status in both the last error and the last status.
    velmora_control_force_host_result(host::SERVICE_MEMORY_COUNTERS, 0xC0000022, 1);
    MEMORYSTATUSEX s{};
    s.dwLength = sizeof s;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GlobalMemoryStatusEx(&s));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_ACCESS_DENIED);
}

TEST_F(MemoryStatus, BasicInformationLengthsAndClasses) {
    SYSTEM_BASIC_INFORMATION info;
    ULONG returned = 0;
    EXPECT_EQ(NtQuerySystemInformation(SystemBasicInformation, &info, sizeof info, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 64u);
    EXPECT_EQ(info.PageSize, 4096u);
    EXPECT_EQ(info.AllocationGranularity, 0x10000u);
    EXPECT_EQ(info.MinimumUserModeAddress, LOWEST);
    EXPECT_EQ(info.MaximumUserModeAddress, HIGHEST);
    // The machine's page size need not be 4096, so its memory is converted to bytes first and then
    // to 4096-byte pages.
    EXPECT_EQ(ULONGLONG(info.NumberOfPhysicalPages), ULONGLONG(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 4096);
    EXPECT_EQ(info.NumberOfProcessors, CHAR(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(__builtin_popcountll(info.ActiveProcessorsAffinityMask), info.NumberOfProcessors);
    // The length must match exactly: a larger buffer is refused just like a short one.
    for (ULONG length : {0u, 48u, 63u, 65u, 128u}) {
        EXPECT_EQ(NtQuerySystemInformation(SystemBasicInformation, &info, length, nullptr),
                  STATUS_INFO_LENGTH_MISMATCH)
            << length;
    }
}

// The resident set in bytes, as the kernel reports it now.
std::uint64_t resident_bytes() {
    // The VmRSS line is in units of 1024 bytes, so "VmRSS: 2048 kB" gives 2097152. The number
    // parser skips the leading blanks and stops at the unit. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST_F(MemoryStatus, AgreesWithTheMachine) {
    const ULONGLONG page = 4096;
    const ULONGLONG pages = ULONGLONG(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / page;
    const std::uint64_t before = resident_bytes();
    const MEMORYSTATUSEX s = query();
    const std::uint64_t after = resident_bytes();
    // The status is read between two samples of the resident set, so its own working set should
    // lie near the range they span.
    const std::uint64_t low = std::min(before, after), high = std::max(before, after);
    EXPECT_EQ(s.ullTotalPhys, page * pages);
    // The resident set may drift between the reads by a few pages either way.
    const ULONGLONG drift = 64 * page;
    // Available memory falls as the resident set grows, so the smaller sample gives the upper
    // bound and the larger one the lower bound.
    EXPECT_LE(s.ullAvailPhys, page * (pages - low / page) + drift);
    // The drift is added on the left because subtracting it on the right could wrap around in
    // unsigned arithmetic.
    EXPECT_GE(s.ullAvailPhys + drift, page * (pages - high / page));
    EXPECT_LE(s.ullAvailPageFile, s.ullTotalPageFile);
    EXPECT_LE(s.ullAvailVirtual + low, TOTAL_VIRTUAL + drift);
    EXPECT_LE(s.dwMemoryLoad, 100u);
}

}  // namespace
}  // namespace velmora::test
