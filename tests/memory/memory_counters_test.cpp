// The memory counters that process status shares: their handle rule, and their
// values against the machine itself.
#include <cstring>

#include "base/status.h"
#include "base/system_records.h"
#include "memory/memory_counters.h"
#include "memory_fixture.h"

namespace velmora::test {
namespace {

using MemoryCounters = MemoryTest;

TEST_F(MemoryCounters, ServeOnlyTheCurrentProcess) {
    const std::uint64_t fixed[4] = {1000, 2000, 3000, 4000};
    // The four values are, in order, the working set, its peak, the pagefile usage and its peak,
    // as the checks below read them back.
    velmora_control_set_memory_counters(fixed);
    VM_COUNTERS counters;
    // The 0xCC fill makes a field that the call leaves unwritten show up as nonzero.
    std::memset(&counters, 0xCC, sizeof counters);
    ASSERT_EQ(memory::process_memory_counters(kernel32::GetCurrentProcess(), &counters), STATUS_SUCCESS);
    EXPECT_EQ(counters.WorkingSetSize, 1000u);
    EXPECT_EQ(counters.PeakWorkingSetSize, 2000u);
    EXPECT_EQ(counters.PagefileUsage, 3000u);
    EXPECT_EQ(counters.PeakPagefileUsage, 4000u);
    // Combining the fields with OR checks them together: one nonzero bit in any of them makes the
    // result nonzero.
    EXPECT_EQ(counters.PeakVirtualSize | counters.VirtualSize | counters.PageFaultCount |
                  counters.QuotaPeakPagedPoolUsage | counters.QuotaPagedPoolUsage |
                  counters.QuotaPeakNonPagedPoolUsage | counters.QuotaNonPagedPoolUsage,
              0u);

    const HANDLE self = kernel32::GetCurrentProcess();
    HANDLE queryable = nullptr, blind = nullptr;
    // Both duplicates refer to this process and differ only in the access mask, so the rows below
    // isolate the access check.
    ASSERT_EQ(NtDuplicateObject(self, self, self, &queryable, 0x1000, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(NtDuplicateObject(self, self, self, &blind, 0x00100000, 0, 0), STATUS_SUCCESS);
    // The low 32 bits of 0x100000004 are 4, so a lookup that truncated the handle could find a
    // different object instead of refusing it.
    struct Row {
        const char* name;
        HANDLE process;
        NTSTATUS status;
    } rows[] = {
        {"a handle of this process", queryable, STATUS_SUCCESS},
        {"a handle without query access", blind, STATUS_ACCESS_DENIED},
        {"an unknown handle", reinterpret_cast<HANDLE>(0xFFFFF0), STATUS_INVALID_HANDLE},
        {"a handle above 32 bits", reinterpret_cast<HANDLE>(0x100000004), STATUS_INVALID_HANDLE},
        {"the thread pseudo handle", kernel32::GetCurrentThread(), STATUS_INVALID_HANDLE},
    };
    for (const Row& r : rows)
        EXPECT_EQ(memory::process_memory_counters(r.process, &counters), r.status) << r.name;
    kernel32::CloseHandle(queryable);
    kernel32::CloseHandle(blind);
}

TEST_F(MemoryCounters, AgreeWithTheMachine) {
    VM_COUNTERS counters;
    ASSERT_EQ(memory::process_memory_counters(kernel32::GetCurrentProcess(), &counters), STATUS_SUCCESS);
    // SetUp has reset the host, so these are live values. They change from run to run, and only
    // the relations between them can be checked.
    EXPECT_GE(counters.PeakWorkingSetSize, counters.WorkingSetSize);
    EXPECT_GE(counters.PeakPagefileUsage, counters.PagefileUsage);
    EXPECT_GT(counters.PagefileUsage, 0u);
}

}  // namespace
}  // namespace velmora::test
