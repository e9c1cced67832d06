// The handle query service (SERVICE_HANDLE_QUERY): the block's first u32
// names the query, and each query is served by the piece that owns it (the
// flags of any handle by handle_flags.cpp; the thread queries by the threads'
// piece). A query nobody registered answers STATUS_NOT_IMPLEMENTED.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace velmora::platform::host {

// Gets the call's first argument (a handle or thread id), its operation code
// and the block; returns an NT status.
using handle_query_handler = DWORD (*)(ULONG_PTR first, ULONG_PTR operation, void* block);

// Serves query `query` (below HANDLE_QUERY_LIMIT) with `handler`; safe from set-up constructors.
void register_handle_query(std::uint32_t query, handle_query_handler handler);

}  // namespace velmora::platform::host
