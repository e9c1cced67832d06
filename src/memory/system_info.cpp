// System information: GetSystemInfo (and its native twin), logical processors,
// processor features, NUMA nodes, power status, locally unique ids and the system root.
#include "base/errors.h"
#include "base/native.h"
#include "base/shared_page.h"
#include "base/status.h"
#include "base/system_records.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "memory/memory.h"

namespace velmora::memory {
namespace {

constexpr DWORD FEATURE_COUNT = 64;
constexpr BYTE UNKNOWN_BYTE = 0xFF;
constexpr DWORD UNKNOWN_TIME = 0xFFFFFFFF;

DWORD processor_type(USHORT architecture, USHORT level) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return level == 3 ? PROCESSOR_INTEL_386 : level == 4 ? PROCESSOR_INTEL_486 : PROCESSOR_INTEL_PENTIUM;
    case PROCESSOR_ARCHITECTURE_ARM: return level == 4 ? PROCESSOR_ARM_7TDMI : PROCESSOR_OPTIL;
    case PROCESSOR_ARCHITECTURE_AMD64: return PROCESSOR_AMD_X8664;
    default: return 0;
    }
}

NTSTATUS numa_map(SYSTEM_NUMA_INFORMATION* map) {
    return NtQuerySystemInformation(SystemNumaProcessorMap, map, sizeof *map, nullptr);
}

}  // namespace
}  // namespace velmora::memory

using namespace velmora;

VELMORA_API void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
    SYSTEM_BASIC_INFORMATION basic;
    NTSTATUS status = NtQuerySystemInformation(SystemBasicInformation, &basic, sizeof basic, nullptr);
    if (!NT_SUCCESS(status)) {
        frame::set_error_and_status(status);
        return;
    }
    SYSTEM_PROCESSOR_INFORMATION processor;
    status = NtQuerySystemInformation(SystemProcessorInformation, &processor, sizeof processor, nullptr);
    if (!NT_SUCCESS(status)) {
        frame::set_error_and_status(status);
        return;
    }
    info->wProcessorArchitecture = processor.ProcessorArchitecture;
    info->wReserved = 0;
    info->dwPageSize = basic.PageSize;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(basic.MinimumUserModeAddress);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(basic.MaximumUserModeAddress);
    info->dwActiveProcessorMask = basic.ActiveProcessorsAffinityMask;
    info->dwNumberOfProcessors = processor.MaximumProcessors;
    info->dwProcessorType = memory::processor_type(processor.ProcessorArchitecture, processor.ProcessorLevel);
    info->dwAllocationGranularity = basic.AllocationGranularity;
    info->wProcessorLevel = processor.ProcessorLevel;
    info->wProcessorRevision = processor.ProcessorRevision;
}

VELMORA_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info) { GetNativeSystemInfo(info); }

// A buffer too small is reported as such (122), with the length needed.
VELMORA_API BOOL WINAPI GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer,
                                                       LPDWORD returned_length) {
    if (returned_length == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    NTSTATUS status =
        NtQuerySystemInformation(SystemLogicalProcessorInformation, buffer, *returned_length, returned_length);
    if (status == STATUS_INFO_LENGTH_MISMATCH) status = STATUS_BUFFER_TOO_SMALL;
    return frame::bool_from_status_and_record(status);
}

VELMORA_API BOOL WINAPI IsProcessorFeaturePresent(DWORD feature) {
    if (feature >= memory::FEATURE_COUNT) return FALSE;
    const auto* features = reinterpret_cast<const volatile BYTE*>(base::USER_SHARED_DATA + base::SHARED_PROCESSOR_FEATURES);
    return features[feature] != 0;
}

VELMORA_API BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
    if (status == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    status->ACLineStatus = memory::UNKNOWN_BYTE;
    status->BatteryFlag = memory::UNKNOWN_BYTE;
    status->BatteryLifePercent = memory::UNKNOWN_BYTE;
    status->SystemStatusFlag = 0;
    status->BatteryLifeTime = memory::UNKNOWN_TIME;
    status->BatteryFullLifeTime = memory::UNKNOWN_TIME;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetNumaHighestNodeNumber(PULONG highest_node) {
    return frame::bool_from_status_and_record(
        NtQuerySystemInformation(SystemNumaProcessorMap, highest_node, sizeof(ULONG), nullptr));
}

VELMORA_API BOOL WINAPI GetNumaNodeProcessorMaskEx(USHORT node, PGROUP_AFFINITY mask) {
    SYSTEM_NUMA_INFORMATION map;
    const NTSTATUS status = memory::numa_map(&map);
    if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
    if (node > map.HighestNodeNumber) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *mask = map.ActiveProcessorsGroupAffinity[node];
    return TRUE;
}

VELMORA_API BOOL WINAPI AllocateLocallyUniqueId(PLUID luid) {
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_UNIQUE_ID, host::UNIQUE_ID_QUERY, luid));
    if (status != STATUS_SUCCESS) return frame::fail_status(status);
    return TRUE;
}

VELMORA_API PCWSTR NTAPI RtlGetNtSystemRoot() { return base::system_root(); }
