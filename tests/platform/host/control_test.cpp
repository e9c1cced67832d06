// The control API: host call counts, and the reset that puts host state back.
#include <gtest/gtest.h>

#include "base/native.h"
#include "base/shared_page.h"
#include "host/gateway.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/host_internal.h"

namespace {

namespace gw = velmora::host;

// Tests drive host calls through the gateway, then read counts and other host state back through
// the control API. Services are registered under ids that differ between the tests, so one test's
// calls do not add to another's counts. The reset hooks report through the counters here, which
// are globals because the hooks are plain functions without arguments.
int first_hook_runs = 0;
int second_hook_runs = 0;
int order = 0;
int first_at = 0, second_at = 0;
// A shared, growing order gives each run its own position, so comparing first_at with second_at
// tells which hook ran earlier.
void first_hook() {
    ++first_hook_runs;
    first_at = ++order;
}
void second_hook() {
    ++second_hook_runs;
    second_at = ++order;
}

DWORD quiet_service(ULONG_PTR, ULONG_PTR, void*) { return 0; }

TEST(Control, CountsEachServiceApart) {
    constexpr ULONG_PTR service = 0xFFFF7101;
    constexpr ULONG_PTR other = 0xFFFF7102;
    velmora::platform::host::register_service(service, quiet_service);
    velmora::platform::host::register_service(other, quiet_service);
    // Clears counts from before this point, so the exact 3 and 1 below come from this test's calls
    // alone.
    velmora_control_reset_host();
    for (int i = 0; i < 3; ++i) gw::call(service, 0, nullptr);
    gw::call(other, 0, nullptr);
    EXPECT_EQ(velmora_control_host_call_count(service), 3u);
    EXPECT_EQ(velmora_control_host_call_count(other), 1u);
    EXPECT_EQ(velmora_control_host_call_count(0xFFFF7103), 0u) << "never called, never registered";
}

TEST(Control, ResetZeroesCountsRestoresTheBiasAndRunsEachHookOnce) {
    constexpr ULONG_PTR service = 0xFFFF7104;
    velmora::platform::host::register_service(service, quiet_service);
    ASSERT_TRUE(velmora::platform::register_reset_hook(first_hook));
    ASSERT_TRUE(velmora::platform::register_reset_hook(second_hook));
    // A repeated registration is accepted but adds no second run: first_hook_runs still ends at 1.
    ASSERT_TRUE(velmora::platform::register_reset_hook(first_hook));
    EXPECT_FALSE(velmora::platform::register_reset_hook(nullptr));
    gw::call(service, 0, nullptr);
    // A nonzero bias, so that reading 0 after the reset proves it was restored.
    velmora_control_set_time_zone_bias(-36000000000LL);

    // order is left alone, since only the relative positions matter.
    first_hook_runs = second_hook_runs = 0;
    velmora_control_reset_host();
    EXPECT_EQ(velmora_control_host_call_count(service), 0u);
    EXPECT_EQ(velmora::base::time_zone_bias(), 0);
    EXPECT_EQ(first_hook_runs, 1);
    EXPECT_EQ(second_hook_runs, 1);
    EXPECT_LT(first_at, second_at) << "hooks run in the order they were added";
}

TEST(Control, ResetTurnsInjectedAllocationFailuresOff) {
    PVOID heap = RtlGetCurrentPeb()->ProcessHeap;
    velmora_control_fail_allocations(0, 1000);
    velmora_control_reset_host();
    void* block = RtlAllocateHeap(heap, 0, 16);
    EXPECT_NE(block, nullptr);
    RtlFreeHeap(heap, 0, block);
}

}  // namespace
