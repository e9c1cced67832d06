// The gateway page: entries reachable at their fixed addresses, the service
// dispatcher, the tick entry and the precise-time service.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/gateway.h"
#include "platform/control.h"
#include "platform/host/host_internal.h"

namespace {

namespace gw = velmora::host;
using velmora::platform::host::entry_function;
using velmora::platform::host::register_entry;

constexpr ULONG_PTR all_entries[] = {
    gw::ENTRY_VIRTUAL_ALLOC,  gw::ENTRY_VIRTUAL_FREE,        gw::SERVICE_CALL,
    gw::ENTRY_SET_UNHANDLED_FILTER, gw::ENTRY_UNHANDLED_FILTER, gw::ENTRY_INIT_CRITICAL_SECTION,
    gw::ENTRY_SET_ENVIRONMENT_VARIABLE, gw::ENTRY_TICK_COUNT, gw::ENTRY_OPEN_EVENT,
    gw::ENTRY_WAIT_MULTIPLE,  gw::ENTRY_OFFER_MEMORY,        gw::ENTRY_WAIT_SINGLE,
    gw::ENTRY_LOCALE_REGISTRY_QUERY,
};

std::string page_permissions(ULONG_PTR address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &low, &high, perms) == 3 && address >= low && address < high) {
            return perms;
        }
    }
    return "";
}

TEST(GatewayPage, EveryEntryIsAShortJumpInAReadExecutePage) {
    EXPECT_EQ(page_permissions(gw::SERVICE_CALL).substr(0, 3), "r-x");
    for (ULONG_PTR entry : all_entries) {
        const auto* code = reinterpret_cast<const unsigned char*>(entry);
        EXPECT_EQ(code[0], 0xEB) << std::hex << entry;
        const unsigned char* stub = code + 2 + static_cast<signed char>(code[1]);
        EXPECT_EQ(stub[0], 0xFF) << std::hex << entry;
        EXPECT_EQ(stub[1], 0x25) << std::hex << entry;
    }
}

ULONGLONG monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST(GatewayPage, TickEntryCountsMonotonicMilliseconds) {
    const ULONGLONG before = monotonic_ms();
    const ULONGLONG tick = gw::tick_count();
    const ULONGLONG after = monotonic_ms();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
    timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(gw::tick_count() - tick, 20u);
}

ULONGLONG realtime_file_time() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 116444736000000000ull + static_cast<ULONGLONG>(now.tv_sec) * 10000000ull + now.tv_nsec / 100;
}

TEST(GatewayPage, PreciseTimeServiceWritesTheFileTime) {
    velmora_control_reset_host();
    unsigned char block[8] = {};
    const ULONGLONG before = realtime_file_time();
    ASSERT_EQ(gw::call(gw::SERVICE_PRECISE_TIME, 0, block), 1u);
    const ULONGLONG after = realtime_file_time();
    ULONGLONG time;
    std::memcpy(&time, block, sizeof time);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(velmora_control_host_call_count(gw::SERVICE_PRECISE_TIME), 1u);
    gw::call(gw::SERVICE_PRECISE_TIME, 0, block);
    EXPECT_EQ(velmora_control_host_call_count(gw::SERVICE_PRECISE_TIME), 2u);
    velmora_control_reset_host();
    EXPECT_EQ(velmora_control_host_call_count(gw::SERVICE_PRECISE_TIME), 0u);
}

// The dispatcher hands the handle, operation and block to the handler unchanged.
struct SeenCall {
    ULONG_PTR handle, operation;
    void* block;
};
SeenCall seen;
DWORD record_call(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    seen = {handle, operation, block};
    return 0xC0DE0000u | static_cast<DWORD>(operation);
}

TEST(GatewayPage, ServiceCallReachesTheRegisteredHandler) {
    constexpr ULONG_PTR service = 0xFFFF7001;  // no real service uses it
    velmora::platform::host::register_service(service, record_call);
    int block = 0;
    EXPECT_EQ(gw::call(service, 7, &block, reinterpret_cast<HANDLE>(0x1234)), 0xC0DE0007u);
    EXPECT_EQ(seen.handle, 0x1234u);
    EXPECT_EQ(seen.operation, 7u);
    EXPECT_EQ(seen.block, &block);
}

// A service no piece serves fails the call as "not supported" (50 when its
// result is read as a status or an attribute-or-error value), and says so once
// until the host is reset; the caller's process goes on.
TEST(GatewayPage, UnservedServiceAnswersNotSupported) {
    velmora_control_reset_host();
    testing::internal::CaptureStderr();
    EXPECT_EQ(gw::call(0xFFFF7002, 5, nullptr), 0xC00000BBu);
    EXPECT_EQ(gw::call(0xFFFF7002, 6, nullptr), 0xC00000BBu);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("host service 0xffff7002 (operation 5)"), std::string::npos) << said;
    EXPECT_EQ(said.find("operation 6"), std::string::npos) << said;
}

using GatewayDeathTest = testing::Test;

TEST_F(GatewayDeathTest, UnregisteredEntryAbortsNamingItsAddress) {
    for (ULONG_PTR entry : all_entries) {
        if (entry == gw::SERVICE_CALL || entry_function(entry) != nullptr) continue;
        char expected[64];
        std::snprintf(expected, sizeof expected, "entry 0x%llx", static_cast<unsigned long long>(entry));
        EXPECT_DEATH(reinterpret_cast<void (*)()>(entry)(), expected);
        return;
    }
    GTEST_SKIP() << "every entry is registered";
}

// Entries pass all their arguments through: the wait-for-one entry takes three.
NTSTATUS fake_wait(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout) {
    return static_cast<NTSTATUS>(reinterpret_cast<ULONG_PTR>(handle) + alertable + (timeout ? timeout->QuadPart : 0));
}

TEST(GatewayPage, RegisteredEntryGetsItsArguments) {
    void* saved = entry_function(gw::ENTRY_WAIT_SINGLE);
    register_entry(gw::ENTRY_WAIT_SINGLE, reinterpret_cast<void*>(&fake_wait));
    EXPECT_EQ(entry_function(gw::ENTRY_WAIT_SINGLE), reinterpret_cast<void*>(&fake_wait));
    LARGE_INTEGER timeout;
    timeout.QuadPart = 300;
    EXPECT_EQ(gw::entry<gw::WaitSingleFn>(gw::ENTRY_WAIT_SINGLE)(reinterpret_cast<HANDLE>(20), 1, &timeout), 321);
    if (saved != nullptr) register_entry(gw::ENTRY_WAIT_SINGLE, saved);
}

}  // namespace
