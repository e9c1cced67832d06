// Host service 0xC0 on host I/O handles: anonymous pipes, handle flags, peek,
// cancellation, completion port binding and notification modes. Named pipes
// add their operations in named_pipe.cpp through register_host_io_operation.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "base/errors.h"
#include "base/status.h"
#include "platform/host/host_internal.h"
#include "platform/host/io_engine.h"
#include "platform/host/pipe_service.h"
#include "platform/native/handle_table.h"

namespace velmora::platform::host {
namespace {

constexpr std::uint32_t OPERATIONS = 16;

constinit std::array<std::atomic<host_io_operation>, OPERATIONS> operations{};

HANDLE handle_of(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)); }

// Runs `body` on the host I/O object of `value`; ERROR_INVALID_HANDLE without one.
template <typename Body>
DWORD with_object(std::uint32_t value, Body body) {
    host_io_object* object;
    if (reference_host_io(handle_of(value), &object) != STATUS_SUCCESS) return ERROR_INVALID_HANDLE;
    const DWORD result = body(object);
    release_object(&object->header);
    return result;
}

DWORD create_pipe(void* block) {
    auto request = read_block<services::create_pipe_block>(block);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return ERROR_NO_SYSTEM_RESOURCES;
    // Linux grants at least the size asked, in whole pages (and at most its limit).
    if (request.size != 0) fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(request.size));
    HANDLE read_end = nullptr, write_end = nullptr;
    if (DWORD error = new_host_io(fds[0], true, false, true, request.inherit != 0, &read_end, nullptr)) {
        close(fds[1]);
        return error;
    }
    if (DWORD error = new_host_io(fds[1], false, true, true, request.inherit != 0, &write_end, nullptr)) {
        close_handle(read_end);
        return error;
    }
    const std::uint32_t reply[2] = {static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(read_end)),
                                    static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(write_end))};
    std::memcpy(block, reply, sizeof reply);
    return ERROR_SUCCESS;
}

DWORD handle_flags(void* block) {
    auto request = read_block<services::host_io_flags_block>(block);
    const HANDLE handle = handle_of(request.handle);
    host_io_object* object;
    if (reference_host_io(handle, &object) != STATUS_SUCCESS) return ERROR_INVALID_HANDLE;
    release_object(&object->header);
    auto attributes_of = [](std::uint32_t flags) {
        return (flags & HANDLE_FLAG_INHERIT ? OBJ_INHERIT : 0u) | (flags & HANDLE_FLAG_PROTECT_FROM_CLOSE ? OBJ_PROTECT_CLOSE : 0u);
    };
    if (request.mask != 0 &&
        set_handle_attributes(handle, attributes_of(request.mask), attributes_of(request.flags)) != STATUS_SUCCESS) {
        return ERROR_INVALID_HANDLE;
    }
    ULONG attributes = 0;
    query_handle(handle, nullptr, &attributes);
    services::host_io_flags_block reply{};
    reply.handle = (attributes & OBJ_INHERIT ? HANDLE_FLAG_INHERIT : 0) |
                   (attributes & OBJ_PROTECT_CLOSE ? HANDLE_FLAG_PROTECT_FROM_CLOSE : 0);
    reply.mask = 0;  // a pipe
    reply.flags = request.flags;
    write_block(block, reply);
    return ERROR_SUCCESS;
}

DWORD peek_pipe(void* block) {
    auto request = read_block<services::peek_block>(block);
    return with_object(request.handle, [&](host_io_object* object) {
        DWORD read = 0, available = 0, left = 0;
        const DWORD error = peek(object, reinterpret_cast<void*>(request.buffer), request.size, &read, &available, &left);
        if (error != ERROR_SUCCESS) return error;
        request.left = left;
        write_block(block, request);
        const std::uint32_t words[2] = {read, available};
        std::memcpy(block, words, sizeof words);
        return ERROR_SUCCESS;
    });
}

DWORD cancel_request(void* block) {
    auto request = read_block<services::cancel_request_block>(block);
    return with_object(request.handle, [&](host_io_object* object) {
        return cancel_requests(object, reinterpret_cast<const ::OVERLAPPED*>(request.overlapped));
    });
}

DWORD cancel_handle(void* block) {
    auto request = read_block<services::handle_block>(block);
    return with_object(request.handle, [](host_io_object* object) {
        cancel_requests(object, nullptr);
        return DWORD{ERROR_SUCCESS};
    });
}

DWORD cancel_thread(void* block) {
    return cancel_thread_request(read_block<services::thread_block>(block).thread_id);
}

DWORD bind_port(void* block) {
    auto request = read_block<services::bind_port_block>(block);
    return with_object(request.handle, [&](host_io_object* object) {
        object_header* port;
        if (reference_handle(handle_of(request.port), object_kind::io_completion, 0, &port) != STATUS_SUCCESS) {
            return DWORD{ERROR_INVALID_PARAMETER};
        }
        std::lock_guard<std::mutex> guard(object->mutex);
        if (object->port != nullptr) {  // a handle is bound once
            release_object(port);
            return DWORD{ERROR_INVALID_PARAMETER};
        }
        object->port = port;
        object->key = request.key;
        return DWORD{ERROR_SUCCESS};
    });
}

DWORD notification_modes(void* block) {
    auto request = read_block<services::notification_modes_block>(block);
    if ((request.modes & 0xFF) > 3) return ERROR_INVALID_PARAMETER;
    return with_object(request.handle, [&](host_io_object* object) {
        std::lock_guard<std::mutex> guard(object->mutex);
        object->modes |= request.modes & 3;
        return DWORD{ERROR_SUCCESS};
    });
}

DWORD serve_host_io(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    switch (operation) {
    case services::HOST_IO_CREATE_PIPE: return create_pipe(block);
    case services::HOST_IO_HANDLE_FLAGS: return handle_flags(block);
    case services::HOST_IO_PEEK: return peek_pipe(block);
    case services::HOST_IO_CANCEL_REQUEST: return cancel_request(block);
    case services::HOST_IO_CANCEL_THREAD: return cancel_thread(block);
    case services::HOST_IO_CANCEL_HANDLE: return cancel_handle(block);
    case services::HOST_IO_BIND_PORT: return bind_port(block);
    case services::HOST_IO_NOTIFICATION_MODES: return notification_modes(block);
    default: break;
    }
    const host_io_operation handler = operation < OPERATIONS ? operations[operation].load(std::memory_order_acquire) : nullptr;
    return handler != nullptr ? handler(block) : ERROR_INVALID_FUNCTION;
}

VELMORA_SETUP(SETUP_SERVICES) void register_host_io_service() {
    register_service(services::SERVICE_HOST_IO, serve_host_io);
}

}  // namespace

void register_host_io_operation(ULONG_PTR operation, host_io_operation handler) {
    if (operation < OPERATIONS) operations[operation].store(handler, std::memory_order_release);
}

}  // namespace velmora::platform::host
