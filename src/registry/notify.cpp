// Change notification: RegNotifyChangeKeyValue through host service 0xA4.
#include "host/gateway.h"
#include "host/services.h"
#include "registry/registry_internal.h"

using namespace velmora;

namespace {

constexpr DWORD NOTIFY_VALID = 0x1000000F;
constexpr DWORD NOTIFY_CHANGES = 0xF;

}  // namespace

extern "C" LONG WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL subtree, DWORD filter, HANDLE event,
                                               BOOL asynchronous) {
    if ((filter & ~NOTIFY_VALID) != 0 || (filter & NOTIFY_CHANGES) == 0) return ERROR_INVALID_PARAMETER;
    if (key == nullptr || (asynchronous && event == nullptr)) return ERROR_INVALID_HANDLE;
    host::key_notify_block block{};
    block.key = reinterpret_cast<std::uint64_t>(key);
    block.event = asynchronous ? reinterpret_cast<std::uint64_t>(event) : 0;
    block.filter = filter;
    block.subtree = subtree ? 1 : 0;
    block.asynchronous = asynchronous ? 1 : 0;
    const DWORD result = host::call(host::SERVICE_KEY_NOTIFY, host::KEY_NOTIFY_WATCH, &block);
    if (static_cast<LONG>(result) < 0) return static_cast<LONG>(RtlNtStatusToDosErrorNoTeb(static_cast<NTSTATUS>(result)));
    return static_cast<LONG>(result);
}
