// The handle query service, and its query of the flags of any handle. The
// flags are those of the handle table (inherit 0x1, protect from close 0x2);
// the pseudo handles have none.
#include <array>
#include <atomic>
#include <cstring>

#include "base/status.h"
#include "platform/host/handle_query.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"

namespace velmora::platform::host {
namespace {

constexpr std::uint32_t HANDLE_FLAG_INHERIT = 0x1;
constexpr std::uint32_t HANDLE_FLAG_PROTECT_FROM_CLOSE = 0x2;

constinit std::array<std::atomic<handle_query_handler>, services::HANDLE_QUERY_LIMIT> queries{};

DWORD serve_handle_query(ULONG_PTR first, ULONG_PTR operation, void* block) {
    if (block == nullptr) return static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    const auto query = read_block<std::uint32_t>(block);  // the first word of every query's block
    const handle_query_handler handler = query < queries.size() ? queries[query].load(std::memory_order_acquire) : nullptr;
    if (handler == nullptr) return static_cast<DWORD>(STATUS_NOT_IMPLEMENTED);
    return handler(first, operation, block);
}

DWORD query_handle_flags(ULONG_PTR handle, ULONG_PTR, void* block) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    std::uint32_t flags = 0;
    if (h != CURRENT_PROCESS_HANDLE && h != CURRENT_THREAD_HANDLE) {
        ULONG attributes = 0;
        const NTSTATUS status = query_handle(h, nullptr, &attributes);
        if (status != STATUS_SUCCESS) return static_cast<DWORD>(status);
        if (attributes & OBJ_INHERIT) flags |= HANDLE_FLAG_INHERIT;
        if (attributes & OBJ_PROTECT_CLOSE) flags |= HANDLE_FLAG_PROTECT_FROM_CLOSE;
    }
    write_block(block, services::handle_flags_block{services::HANDLE_QUERY_FLAGS, flags});
    return static_cast<DWORD>(STATUS_SUCCESS);
}

VELMORA_SETUP(SETUP_SERVICES) void register_handle_queries() {
    register_service(services::SERVICE_HANDLE_QUERY, serve_handle_query);
    register_handle_query(services::HANDLE_QUERY_FLAGS, query_handle_flags);
}

}  // namespace

void register_handle_query(std::uint32_t query, handle_query_handler handler) {
    if (query < queries.size()) queries[query].store(handler, std::memory_order_release);
}

}  // namespace velmora::platform::host
