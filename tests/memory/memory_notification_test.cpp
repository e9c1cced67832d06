// CreateMemoryResourceNotification on fixed memory loads: signalled or not at
// creation, by type.
#include "base/system_records.h"
#include "memory_fixture.h"

namespace velmora::test {
namespace {

using MemoryNotification = MemoryTest;

// With 1000 pages one percent is exactly 10 pages, so each load in the table is reached without
// rounding.
constexpr ULONG PAGE = 4096, PAGES = 1000;

// Fixes the memory load at `load` percent (the working set takes that share of memory).
void fix_load(ULONG load) {
    SYSTEM_BASIC_INFORMATION info{};
    info.PageSize = PAGE;
    info.NumberOfPhysicalPages = PAGES;
    info.MinimumUserModeAddress = 0x10000;
    info.MaximumUserModeAddress = 0x7FFFFFFEFFFF;
    ASSERT_TRUE(velmora_control_set_basic_information(&info));
    // For a load of 95 this gives 4096 * 1000 * 95 / 100 = 3891200 bytes, which is 950 of the 1000
    // pages.
    const std::uint64_t used = std::uint64_t{PAGE} * PAGES * load / 100;
    const std::uint64_t counters[4] = {used, used, 0, 0};
    velmora_control_set_memory_counters(counters);
}

TEST_F(MemoryNotification, StateAtCreationByTypeAndLoad) {
    // The rows sit on both sides of each limit: low memory is signalled at 95 but not at 94, high
    // memory at 89 but not at 90. At 90 and 94 the type tested is not signalled.
    struct {
        ULONG load;
        MEMORY_RESOURCE_NOTIFICATION_TYPE type;
        bool signalled;
    } const cases[] = {
        {95, LowMemoryResourceNotification, true},   {94, LowMemoryResourceNotification, false},
        {10, LowMemoryResourceNotification, false},  {89, HighMemoryResourceNotification, true},
        {90, HighMemoryResourceNotification, false}, {95, HighMemoryResourceNotification, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "load " << c.load << ", type " << c.type);
        fix_load(c.load);
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        // A fatal assertion inside fix_load returns only from that helper, so the load is read
        // back here before anything relies on it.
        ASSERT_TRUE(GlobalMemoryStatusEx(&status));
        ASSERT_EQ(status.dwMemoryLoad, c.load);
        SetLastError(UNTOUCHED);
        HANDLE h = CreateMemoryResourceNotification(c.type);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), 0u) << "written as an event's creation writes it";
        // A zero timeout polls the state: 0 means signalled and 258 is the wait timeout. The
        // second wait would time out if the first had consumed the signal.
        EXPECT_EQ(kernel32::WaitForSingleObject(h, 0), c.signalled ? 0u : 258u);
        EXPECT_EQ(kernel32::WaitForSingleObject(h, 0), c.signalled ? 0u : 258u) << "a notification stays set";
        EXPECT_TRUE(kernel32::CloseHandle(h));
    }
}

TEST_F(MemoryNotification, UnknownTypeFails) {
    // The two known types are 0 and 1, so 2 is the first value out of range.
    EXPECT_EQ(CreateMemoryResourceNotification(MEMORY_RESOURCE_NOTIFICATION_TYPE(2)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace velmora::test
