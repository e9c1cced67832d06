// Host service 0xA4, registry change notification, over the key store's watches.
#include "base/status.h"
#include "host/services.h"
#include "platform/host/host_internal.h"
#include "platform/native/key_store.h"

namespace velmora::platform::host {
namespace {

DWORD key_notify(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::KEY_NOTIFY_WATCH || block == nullptr) return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    auto request = read_block<services::key_notify_block>(block);
    HANDLE event = request.asynchronous ? reinterpret_cast<HANDLE>(request.event) : nullptr;
    if (request.asynchronous && event == nullptr) return static_cast<DWORD>(STATUS_INVALID_HANDLE);
    return keys::watch_key(reinterpret_cast<HKEY>(request.key), request.subtree != 0, request.filter, event);
}

VELMORA_SETUP(SETUP_SERVICES) void register_key_notify() {
    register_service(services::SERVICE_KEY_NOTIFY, key_notify);
}

}  // namespace
}  // namespace velmora::platform::host
