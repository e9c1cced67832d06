// The host's I/O engine over host I/O objects (pipes): transfers tried at once
// on the non-blocking descriptor, and those that would block kept as pending
// requests until one epoll I/O thread (started on first need) completes them.
//
// A request ends exactly once, by whoever takes it off its object's list
// under the object's lock: the I/O thread with its bytes, or a cancellation
// (or the handle's close) with STATUS_CANCELLED. The I/O thread moves bytes
// into a caller's buffer only under that lock, so nothing is written into a
// buffer after its request ended.
//
// Completion: the status block (an OVERLAPPED's Internal and InternalHigh,
// the status last), the event (bit 0 masked), the handle signalled unless
// FILE_SKIP_SET_EVENT_ON_HANDLE, and a packet to the bound port unless the
// event's bit 0 was set or FILE_SKIP_COMPLETION_PORT_ON_SUCCESS applies to a
// transfer that succeeded at once. A synchronous request (no OVERLAPPED, or a
// handle opened without overlapped I/O) makes its caller wait in the wait
// engine on the request itself.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/file_records.h"
#include "base/types.h"
#include "platform/native/objects.h"

namespace velmora::platform::host {

struct io_request;

// Pipe ends and their framing: in a message pipe every message travels with a
// 4-byte little-endian length in front of it.
struct host_io_object {
    object_header header;  // first: the object manager frees through it; signalled when a transfer ends
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool synchronous = true;  // opened without overlapped I/O: every call waits
    bool message_type = false;   // messages are framed
    bool message_read = false;   // reads stop at a message's end (234 for the rest)
    std::mutex mutex;            // everything below
    io_request* requests = nullptr;  // pending, oldest first
    std::uint32_t message_left = 0;  // bytes of the current message not read yet
    bool in_message = false;
    bool closing = false;
    bool registered = false;  // in the I/O thread's epoll set
    object_header* port = nullptr;  // bound completion port (referenced)
    ULONG_PTR key = 0;
    std::uint32_t modes = 0;  // FILE_SKIP_* notification modes
    host_io_object* next_live = nullptr;  // the list of live objects (cancellation by thread)
    host_io_object* prev_live = nullptr;
    // A named pipe's server instance (named_pipe.cpp): its name and its state.
    struct named_pipe* pipe = nullptr;
    std::uint8_t pipe_state = 0;  // PIPE_STATE_*
    bool nowait = false;          // reads that would wait fail with 232 instead
    bool read_once = false;       // a server instance has read from its client
};

inline constexpr std::uint8_t PIPE_STATE_CONNECTED = 0;  // also every client end and anonymous pipe
inline constexpr std::uint8_t PIPE_STATE_LISTENING = 1;
inline constexpr std::uint8_t PIPE_STATE_DISCONNECTED = 2;

enum class io_kind : std::uint8_t { read, write, listen };

// Where a request reports: the status block (an OVERLAPPED's first half, also
// the packet's context), and the event as the caller gave it (bit 0: no packet).
struct io_report {
    ::OVERLAPPED* block = nullptr;
    ULONG_PTR event = 0;
};

// A new object over `fd` (non-blocking, close-on-exec), with one reference
// (the caller's) and a handle in the host I/O range.
DWORD new_host_io(int fd, bool can_read, bool can_write, bool synchronous, bool inherit, HANDLE* handle,
                  host_io_object** object);

// The host I/O object of `handle` with a new reference; STATUS_INVALID_HANDLE otherwise.
NTSTATUS reference_host_io(HANDLE handle, host_io_object** object);

// ReadFile and WriteFile on a host I/O handle: TRUE, or FALSE with the last
// error (997 for an overlapped request left pending).
BOOL io_read(HANDLE handle, void* buffer, DWORD length, DWORD* done, ::OVERLAPPED* overlapped);
BOOL io_write(HANDLE handle, const void* buffer, DWORD length, DWORD* done, ::OVERLAPPED* overlapped);

// One transfer or listen of `object`: 0, ERROR_IO_PENDING (asynchronous and
// left pending; the report tells the end), or the error (ERROR_MORE_DATA for
// a message longer than the buffer, with *done bytes). A synchronous call
// waits for its end in the wait engine.
DWORD submit(host_io_object* object, io_kind kind, void* buffer, DWORD length, DWORD* done, const io_report& report,
             bool synchronous);

// The I/O thread watches a named pipe's listening socket (named_pipe.h).
bool watch_listener(int fd, void* pipe);
void unwatch_listener(int fd);

// A client was given to the listening server instance `object`: its pending
// listen ends with success.
void end_listen(host_io_object* object);

// Ends the pending requests of `object` with `status` and lets go of its
// descriptor; the object stays (a disconnected server instance).
void drop_connection(host_io_object* object, NTSTATUS status);

// Cancellation: the requests of `object` with `overlapped` (null: all), the
// synchronous request of thread `tid`. ERROR_NOT_FOUND when there was none.
DWORD cancel_requests(host_io_object* object, const ::OVERLAPPED* overlapped);
DWORD cancel_thread_request(DWORD tid);

// Peeks at what a read would take: bytes copied, bytes available, and the
// bytes left in the current message (0 for byte pipes). A plain error code.
DWORD peek(host_io_object* object, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* left);

}  // namespace velmora::platform::host
