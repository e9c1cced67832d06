// I/O completion ports: NtCreateIoCompletion, NtSetIoCompletion,
// NtRemoveIoCompletionEx. A port is a dispatcher object of the wait engine
// (wait.h): removals are its waits, so alertable removal, time-outs and the
// running-thread count come from the one engine every blocking call uses.
#include "platform/native/io_completion.h"

#include <unistd.h>

#include <cstdlib>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

void free_packets(io_packet* packet) {
    while (packet != nullptr) {
        io_packet* next = packet->next;
        std::free(packet);
        packet = next;
    }
}

// The last handle going ends the waits on the port and drops what it holds;
// threads that still count on it keep the object until they leave.
void close_port(object_header* object, HANDLE, bool last) {
    if (!last) return;
    auto* port = reinterpret_cast<io_completion_object*>(object);
    io_packet* dropped;
    {
        wait_lock_guard guard;
        port->closed = true;
        port->header.signal_state = 0;
        dropped = port->head;
        port->head = port->tail = nullptr;
        port->queued = 0;
        end_waits_locked(object, STATUS_ABANDONED_WAIT_0);
    }
    free_packets(dropped);
}

void destroy_port(object_header* object) {
    free_packets(reinterpret_cast<io_completion_object*>(object)->head);
    std::free(object);
}

constexpr kind_operations port_ops{u"IoCompletion",
                                   {0x20001, 0x20002, 0x120000, IO_COMPLETION_ALL_ACCESS},
                                   close_port,
                                   destroy_port};

VELMORA_SETUP(SETUP_OBJECTS) void register_ports() { register_kind(object_kind::io_completion, port_ops); }

// Before a removal waits: the thread no longer runs for the port it last took from.
NTSTATUS leave_port_before_removal(void*) {
    leave_port_locked(thread_wait_state(current_thread()));
    return STATUS_SUCCESS;
}

void store_packet(FILE_IO_COMPLETION_INFORMATION* entry, const io_packet* packet) {
    entry->KeyContext = reinterpret_cast<PVOID>(packet->key);
    entry->ApcContext = reinterpret_cast<PVOID>(packet->apc_context);
    entry->IoStatusBlock.Status = packet->status;
    entry->IoStatusBlock.Information = packet->information;
}

}  // namespace

NTSTATUS post_io_completion(object_header* object, ULONG_PTR key, ULONG_PTR apc_context, NTSTATUS status,
                            ULONG_PTR information) {
    auto* packet = static_cast<io_packet*>(std::malloc(sizeof(io_packet)));
    if (packet == nullptr) return STATUS_NO_MEMORY;
    *packet = io_packet{key, apc_context, status, information, nullptr};
    auto* port = reinterpret_cast<io_completion_object*>(object);
    {
        wait_lock_guard guard;
        if (!port->closed) {
            if (port->tail != nullptr) {
                port->tail->next = packet;
            } else {
                port->head = packet;
            }
            port->tail = packet;
            ++port->queued;
            io_completion_changed_locked(port);
            packet = nullptr;
        }
    }
    std::free(packet);
    return STATUS_SUCCESS;
}

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateIoCompletion(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                              ULONG concurrency) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    auto* port = static_cast<io_completion_object*>(std::calloc(1, sizeof(io_completion_object)));
    if (port == nullptr) return STATUS_NO_MEMORY;
    // Not OBJECT_WAITABLE: a port is waited on only by its removals.
    init_object(&port->header, object_kind::io_completion, 0);
    port->concurrency = concurrency != 0 ? concurrency : static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    return create_object(handle, access, attributes, &port->header);
}

NTDLL_API NTSTATUS NTAPI NtSetIoCompletion(HANDLE handle, PVOID key, PVOID apc_context, NTSTATUS status,
                                           ULONG_PTR information) {
    object_header* port;
    NTSTATUS result = reference_handle(handle, object_kind::io_completion, IO_COMPLETION_MODIFY_STATE, &port);
    if (result != STATUS_SUCCESS) return result;
    result = post_io_completion(port, reinterpret_cast<ULONG_PTR>(key), reinterpret_cast<ULONG_PTR>(apc_context),
                                status, information);
    release_object(port);
    return result;
}

NTDLL_API NTSTATUS NTAPI NtRemoveIoCompletionEx(HANDLE handle, FILE_IO_COMPLETION_INFORMATION* entries, ULONG count,
                                                PULONG removed, PLARGE_INTEGER timeout, BOOLEAN alertable) {
    if (entries == nullptr || removed == nullptr) return STATUS_ACCESS_VIOLATION;
    if (count == 0) return STATUS_INVALID_PARAMETER;
    object_header* object;
    NTSTATUS status = reference_handle(handle, object_kind::io_completion, IO_COMPLETION_MODIFY_STATE, &object);
    if (status != STATUS_SUCCESS) return status;
    *removed = 0;
    status = wait_for_objects_after(leave_port_before_removal, nullptr, 1, &object, false, alertable != 0, timeout);
    if (status == STATUS_WAIT_0) {
        thread_wait_record* state = thread_wait_state(current_thread());
        io_packet* first = state->taken;
        state->taken = nullptr;
        store_packet(&entries[0], first);
        std::free(first);
        ULONG n = 1;
        // The rest of a batch comes from what is queued now, without waiting.
        auto* port = reinterpret_cast<io_completion_object*>(object);
        io_packet* more = nullptr;
        if (count > 1) {
            wait_lock_guard guard;
            io_packet** end = &more;
            while (n < count && port->head != nullptr) {
                io_packet* packet = pop_packet_locked(port);
                *end = packet;
                end = &packet->next;
                ++n;
            }
            io_completion_changed_locked(port);
        }
        for (ULONG i = 1; more != nullptr; ++i) {
            io_packet* next = more->next;
            store_packet(&entries[i], more);
            std::free(more);
            more = next;
        }
        *removed = n;
        status = STATUS_SUCCESS;
    }
    release_object(object);
    return status;
}
