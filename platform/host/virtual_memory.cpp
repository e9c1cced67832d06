// The host's allocate, free and offer/reclaim entries and the region query (SERVICE_REGION_QUERY),
// over the stand-in's region tracker.
#include <cstring>
#include <type_traits>

#include "base/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "platform/host/host_internal.h"
#include "platform/native/regions.h"

namespace velmora::platform::host {
namespace {

// Passes allocate, free and offer calls to the region tracker with their arguments and results
// unchanged. The region query instead fills a local record and copies out as many bytes as the
// caller asked for. No state is kept here, and nothing is reachable until register_virtual_memory
// has run.
NTSTATUS WINAPI allocate_entry(HANDLE process, PVOID* base, ULONG_PTR zero_bits, SIZE_T* size, ULONG type,
                               ULONG protect) {
    return regions::allocate(process, base, zero_bits, size, type, protect);
}

NTSTATUS WINAPI free_entry(HANDLE process, PVOID* base, SIZE_T* size, ULONG type) {
    return regions::release(process, base, size, type);
}

DWORD WINAPI offer_entry(PVOID address, SIZE_T size, ULONG priority) {
    return regions::offer(address, size, priority);
}

// Registration casts these functions to void pointers, so a signature that drifts from the
// gateway's type would only show at run time without these checks.
static_assert(std::is_same_v<decltype(&offer_entry), velmora::host::OfferMemoryFn>);
static_assert(std::is_same_v<decltype(&allocate_entry), velmora::host::VirtualAllocFn>);
static_assert(std::is_same_v<decltype(&free_entry), velmora::host::VirtualFreeFn>);

// The record is built whole, then only the asked bytes reach the caller.
DWORD region_query(ULONG_PTR address, ULONG_PTR length, void* block) {
    // Limits the copy below, where the caller's length decides how much of info is read.
    if (length > velmora::host::REGION_RECORD_BYTES) return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    // A null block is fine with length 0: the query still runs, and only its status comes back.
    if (block == nullptr && length != 0) return static_cast<DWORD>(STATUS_ACCESS_VIOLATION);
    MEMORY_BASIC_INFORMATION info;
    const NTSTATUS status = regions::query(address, &info);
    if (!NT_SUCCESS(status)) return static_cast<DWORD>(status);
    // A shorter length gives the leading bytes of the record, so a caller can ask for just the
    // first fields.
    if (length != 0) std::memcpy(block, &info, length);
    return STATUS_SUCCESS;
}

VELMORA_SETUP(SETUP_SERVICES) void register_virtual_memory() {
    register_entry(velmora::host::ENTRY_VIRTUAL_ALLOC, reinterpret_cast<void*>(&allocate_entry));
    register_entry(velmora::host::ENTRY_VIRTUAL_FREE, reinterpret_cast<void*>(&free_entry));
    register_entry(velmora::host::ENTRY_OFFER_MEMORY, reinterpret_cast<void*>(&offer_entry));
    register_service(velmora::host::SERVICE_REGION_QUERY, region_query);
}

}  // namespace
}  // namespace velmora::platform::host
