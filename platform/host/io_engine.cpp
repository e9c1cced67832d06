// The host's I/O engine (io_engine.h): transfers, pending requests, the epoll
// I/O thread, completion and cancellation.
#include "platform/host/io_engine.h"
#include "platform/host/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/native/handle_table.h"
#include "platform/native/io_completion.h"
#include "platform/native/thread_registry.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform::host {

// One transfer that could not finish at once. Its header makes it a waitable
// object a synchronous caller sleeps on; the list holds one reference, the
// sleeping caller another.
struct io_request {
    object_header header;
    host_io_object* object;
    io_request* next;
    io_kind kind;
    bool write;
    bool synchronous;
    bool queue_packet;  // the OVERLAPPED's event had no bit 0
    char* buffer;
    DWORD length;
    DWORD done;
    std::uint32_t header_sent;  // a message write's length bytes already sent
    ::OVERLAPPED* overlapped;
    HANDLE event;
    DWORD thread;
    NTSTATUS status;  // the outcome, for a synchronous caller
};

namespace {

constexpr NTSTATUS STATUS_PIPE_BROKEN = static_cast<NTSTATUS>(0xC000014B);
constexpr NTSTATUS STATUS_PIPE_CLOSING = static_cast<NTSTATUS>(0xC00000B1);
constexpr NTSTATUS STATUS_PIPE_DISCONNECTED = static_cast<NTSTATUS>(0xC00000B0);
constexpr NTSTATUS STATUS_PIPE_LISTENING = static_cast<NTSTATUS>(0xC00000B3);
constexpr NTSTATUS STATUS_PIPE_CONNECTED = static_cast<NTSTATUS>(0xC00000B2);
constexpr NTSTATUS STATUS_PIPE_EMPTY = static_cast<NTSTATUS>(0xC00000D9);
constexpr NTSTATUS WOULD_BLOCK = STATUS_PENDING;
constexpr std::uint32_t SKIP_PORT_ON_SUCCESS = 0x1;
constexpr std::uint32_t SKIP_EVENT_ON_HANDLE = 0x2;

void set_error(DWORD error) { NtCurrentTeb()->LastErrorValue = error; }

// ---- Live objects, for cancelling a thread's request. ----

std::mutex& live_mutex() {
    static std::mutex m;
    return m;
}
constinit host_io_object* live_head = nullptr;

void link_live(host_io_object* object) {
    std::lock_guard<std::mutex> guard(live_mutex());
    object->next_live = live_head;
    if (live_head != nullptr) live_head->prev_live = object;
    live_head = object;
}

void unlink_live(host_io_object* object) {
    std::lock_guard<std::mutex> guard(live_mutex());
    if (object->prev_live != nullptr) {
        object->prev_live->next_live = object->next_live;
    } else if (live_head == object) {
        live_head = object->next_live;
    }
    if (object->next_live != nullptr) object->next_live->prev_live = object->prev_live;
    object->next_live = object->prev_live = nullptr;
}

// ---- Transfers on the descriptor (object mutex held). ----

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

NTSTATUS status_of_errno(int error, bool write) {
    switch (error) {
    case EAGAIN: return WOULD_BLOCK;
    case EPIPE: return write ? STATUS_PIPE_CLOSING : STATUS_PIPE_BROKEN;
    case ECONNRESET: return STATUS_PIPE_BROKEN;
    case ENOTCONN: return STATUS_PIPE_DISCONNECTED;
    default: return STATUS_UNSUCCESSFUL;
    }
}

ssize_t raw_read(int fd, void* buffer, size_t length) {
    ssize_t n;
    do n = read(fd, buffer, length);
    while (n < 0 && errno == EINTR);
    return n;
}

// Reads what the request still wants. SUCCESS (done advanced),
// STATUS_BUFFER_OVERFLOW (a message longer than the buffer: its rest stays),
// WOULD_BLOCK, or the pipe's failure.
NTSTATUS read_some(host_io_object* object, io_request* request) {
    const int fd = object->fd;
    char* buffer = request->buffer + request->done;
    const DWORD want = request->length - request->done;
    if (!object->message_type) {
        if (want == 0 && request->length == 0) return STATUS_SUCCESS;
        const ssize_t n = raw_read(fd, buffer, want);
        if (n > 0) {
            request->done += static_cast<DWORD>(n);
            return STATUS_SUCCESS;
        }
        return n == 0 ? STATUS_PIPE_BROKEN : status_of_errno(errno, false);
    }
    if (!object->in_message) {
        std::uint32_t length;
        ssize_t n = recv(fd, &length, sizeof length, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return STATUS_PIPE_BROKEN;
        if (n < 0) return status_of_errno(errno, false);
        if (n < static_cast<ssize_t>(sizeof length)) return WOULD_BLOCK;  // the rest of the length is on its way
        recv(fd, &length, sizeof length, MSG_DONTWAIT);
        object->message_left = length;
        object->in_message = true;
    }
    DWORD take = want < object->message_left ? want : object->message_left;
    if (take > 0) {
        const ssize_t n = recv(fd, buffer, take, MSG_DONTWAIT);
        if (n == 0) return STATUS_PIPE_BROKEN;
        if (n < 0 && errno != EAGAIN) return status_of_errno(errno, false);
        take = n > 0 ? static_cast<DWORD>(n) : 0;
        request->done += take;
        object->message_left -= take;
    }
    if (object->message_left == 0) {
        object->in_message = false;
        return STATUS_SUCCESS;
    }
    // A message longer than the buffer: what fits, and the rest stays for the next read.
    if (request->done == request->length) return object->message_read ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    // Read as bytes, a read ends with what has come; read as messages, it waits for the message's end.
    if (!object->message_read && request->done > 0) return STATUS_SUCCESS;
    return WOULD_BLOCK;
}

// Writes the rest of the request: SUCCESS once every byte (and a message's
// length) is out, WOULD_BLOCK with the progress kept, or the failure.
NTSTATUS write_some(host_io_object* object, io_request* request) {
    const int fd = object->fd;
    for (;;) {
        std::uint32_t length = request->length;
        const std::uint32_t header_left = object->message_type ? 4 - request->header_sent : 0;
        const DWORD body_left = request->length - request->done;
        if (header_left == 0 && body_left == 0) return STATUS_SUCCESS;
        ssize_t n;
        if (object->message_type) {
            iovec parts[2] = {{reinterpret_cast<char*>(&length) + request->header_sent, header_left},
                              {request->buffer + request->done, body_left}};
            msghdr message{};
            message.msg_iov = header_left != 0 ? parts : parts + 1;
            message.msg_iovlen = header_left != 0 ? 2 : 1;
            n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if (is_socket(fd)) {
            n = send(fd, request->buffer + request->done, body_left, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            n = write(fd, request->buffer + request->done, body_left);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return status_of_errno(errno, true);
        }
        std::uint32_t sent = static_cast<std::uint32_t>(n);
        const std::uint32_t to_header = sent < header_left ? sent : header_left;
        request->header_sent += to_header;
        request->done += sent - to_header;
    }
}

NTSTATUS transfer(host_io_object* object, io_request* request) {
    return request->write ? write_some(object, request) : read_some(object, request);
}

// ---- Completion. ----

void complete(io_request* request, NTSTATUS status, bool at_once) {
    host_io_object* object = request->object;
    const DWORD done = request->done;
    ::OVERLAPPED* ov = request->overlapped;
    if (ov != nullptr) {
        ov->InternalHigh = done;
        __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(status)), __ATOMIC_RELEASE);
    }
    std::uint32_t modes;
    object_header* port;
    ULONG_PTR key;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        modes = object->modes;
        port = object->port;
        key = object->key;
        if (port != nullptr) reference_object(port);
    }
    if (request->event != nullptr) NtSetEvent(request->event, nullptr);
    if (!(modes & SKIP_EVENT_ON_HANDLE)) set_object_signalled(&object->header, true);
    // A request that fails at once queues nothing; one that succeeds at once
    // queues unless the handle asked to skip that.
    const bool failed_at_once = at_once && static_cast<ULONG>(status) >= 0xC0000000u;
    const bool skip = failed_at_once || (at_once && status >= 0 && (modes & SKIP_PORT_ON_SUCCESS));
    if (port != nullptr) {
        if (ov != nullptr && request->queue_packet && !skip) {
            post_io_completion(port, key, reinterpret_cast<ULONG_PTR>(ov), status, done);
        }
        release_object(port);
    }
    request->status = status;
    if (request->synchronous) set_object_signalled(&request->header, true);
}

// Takes `request` off its object's list; false when someone else already did. Object mutex held.
bool unlink_request(host_io_object* object, io_request* request) {
    for (io_request** link = &object->requests; *link != nullptr; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            return true;
        }
    }
    return false;
}

// ---- The I/O thread. ----

struct engine {
    int epoll = -1;
    int wake = -1;  // eventfd: retired objects to release
    std::mutex retire_mutex;
    host_io_object* retired[256];
    int retired_count = 0;
};

engine& the_engine() {
    static engine e;
    return e;
}

void release_retired() {
    engine& e = the_engine();
    host_io_object* batch[256];
    int n;
    {
        std::lock_guard<std::mutex> guard(e.retire_mutex);
        n = e.retired_count;
        std::memcpy(batch, e.retired, sizeof(host_io_object*) * n);
        e.retired_count = 0;
    }
    for (int i = 0; i < n; ++i) release_object(&batch[i]->header);
}

// What the object's pending transfers wait for, armed once; 0 when none waits.
// Object mutex held.
std::uint32_t events_of(const host_io_object* object) {
    std::uint32_t events = 0;
    for (io_request* r = object->requests; r != nullptr; r = r->next) {
        if (r->kind != io_kind::listen) events |= r->write ? EPOLLOUT : EPOLLIN;
    }
    return events != 0 ? events | EPOLLONESHOT | EPOLLRDHUP : 0;
}

// Runs the object's pending requests in order while they make progress, and
// re-arms the descriptor for what is left.
void serve(host_io_object* object) {
    io_request* finished[64];
    NTSTATUS outcomes[64];
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        if (object->closing) return;
        // Reads and writes go in order each; one that would block stops its direction.
        bool read_blocked = false, write_blocked = false;
        io_request** link = &object->requests;
        while (*link != nullptr && count < 64) {
            io_request* request = *link;
            bool& blocked = request->write ? write_blocked : read_blocked;
            if (blocked || request->kind == io_kind::listen) {
                link = &request->next;
                continue;
            }
            const NTSTATUS status = transfer(object, request);
            if (!request->write && status != WOULD_BLOCK) object->read_once = true;
            if (status == WOULD_BLOCK) {
                blocked = true;
                link = &request->next;
                continue;
            }
            *link = request->next;
            request->next = nullptr;
            finished[count] = request;
            outcomes[count++] = status;
        }
        const std::uint32_t events = events_of(object);
        if (events != 0 && object->fd >= 0) {
            epoll_event ev{events, {object}};
            epoll_ctl(the_engine().epoll, EPOLL_CTL_MOD, object->fd, &ev);
        }
    }
    for (int i = 0; i < count; ++i) {
        complete(finished[i], outcomes[i], false);
        release_object(&finished[i]->header);
    }
}

void* io_thread(void*) {
    engine& e = the_engine();
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(e.epoll, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == nullptr) {  // the wake-up: retired objects, released below
                std::uint64_t value;
                if (read(e.wake, &value, sizeof value) < 0) {}
                continue;
            }
            // A listening socket's entry is its pipe record with the low bit set.
            if (events[i].data.u64 & 1) {
                accept_clients(reinterpret_cast<void*>(events[i].data.u64 & ~std::uint64_t{1}));
                continue;
            }
            serve(static_cast<host_io_object*>(events[i].data.ptr));
        }
        // After the batch: no event fetched above still names a retired object.
        release_retired();
    }
    return nullptr;
}

// Starts the I/O thread on first need; false when it cannot.
bool start_engine() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        engine& e = the_engine();
        e.epoll = epoll_create1(EPOLL_CLOEXEC);
        e.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (e.epoll < 0 || e.wake < 0) return;
        epoll_event ev{EPOLLIN, {nullptr}};
        epoll_ctl(e.epoll, EPOLL_CTL_ADD, e.wake, &ev);
        pthread_t thread;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        // The thread takes no signal meant for the caller's threads.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        started = pthread_create(&thread, &attributes, io_thread, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        pthread_attr_destroy(&attributes);
    });
    return started;
}

// Hands a request that would block to the I/O thread. Object mutex held.
bool arm(host_io_object* object, io_request* request) {
    if (!start_engine()) return false;
    io_request** link = &object->requests;
    while (*link != nullptr) link = &(*link)->next;
    *link = request;
    if (request->kind == io_kind::listen) return true;  // ended by a client's arrival
    epoll_event ev{events_of(object), {object}};
    if (!object->registered) {
        reference_object(&object->header);  // the epoll set's, released by the I/O thread after the close
        object->registered = true;
        epoll_ctl(the_engine().epoll, EPOLL_CTL_ADD, object->fd, &ev);
    } else {
        epoll_ctl(the_engine().epoll, EPOLL_CTL_MOD, object->fd, &ev);
    }
    return true;
}

// ---- The object kind. ----

// Ends every request of a list taken off `object` with `status`.
void end_all(io_request* pending, host_io_object* object, NTSTATUS status) {
    while (pending != nullptr) {
        io_request* next = pending->next;
        pending->next = nullptr;
        pending->object = object;
        complete(pending, status, false);
        release_object(&pending->header);
        pending = next;
    }
}

// Hands the epoll set's reference to the I/O thread, which drops it after
// the batch of events it may be serving.
void retire(host_io_object* object) {
    engine& e = the_engine();
    const std::uint64_t one = 1;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(e.retire_mutex);
            if (e.retired_count < 256) {
                e.retired[e.retired_count++] = object;
                break;
            }
        }
        if (write(e.wake, &one, sizeof one) < 0) {}  // a full queue: let the thread empty it
        usleep(100);
    }
    if (write(e.wake, &one, sizeof one) < 0) {}
}

void close_host_io(object_header* header, HANDLE, bool last) {
    if (!last) return;
    auto* object = reinterpret_cast<host_io_object*>(header);
    unlink_live(object);
    if (object->pipe != nullptr) forget_instance(object);
    io_request* pending;
    bool registered;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        object->closing = true;
        pending = object->requests;
        object->requests = nullptr;
        registered = object->registered;
        if (registered) epoll_ctl(the_engine().epoll, EPOLL_CTL_DEL, object->fd, nullptr);
        if (object->fd >= 0) close(object->fd);
        object->fd = -1;
    }
    // Every pending request ends now, so nothing is written into a caller's block later.
    end_all(pending, object, STATUS_CANCELLED);
    object_header* port;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        port = object->port;
        object->port = nullptr;
    }
    if (port != nullptr) release_object(port);
    if (registered) retire(object);
}

void destroy_host_io(object_header* header) { delete reinterpret_cast<host_io_object*>(header); }

constexpr kind_operations host_io_ops{u"File", {0x120089, 0x120116, 0x1200A0, 0x1F01FF}, close_host_io,
                                      destroy_host_io};

// A write to a pipe whose reader is gone fails with EPIPE instead of ending
// the process: the platform has no such signal.
VELMORA_SETUP(SETUP_OBJECTS) void register_host_io() {
    register_kind(object_kind::host_io, host_io_ops);
    signal(SIGPIPE, SIG_IGN);
}

io_request* new_request(host_io_object* object, io_kind kind, void* buffer, DWORD length, const io_report& report,
                        bool synchronous) {
    auto* request = static_cast<io_request*>(std::calloc(1, sizeof(io_request)));
    if (request == nullptr) return nullptr;
    init_object(&request->header, object_kind::other, OBJECT_WAITABLE);
    request->object = object;
    request->kind = kind;
    request->write = kind == io_kind::write;
    request->synchronous = synchronous;
    request->buffer = static_cast<char*>(buffer);
    request->length = length;
    request->overlapped = report.block;
    request->event = reinterpret_cast<HANDLE>(report.event & ~ULONG_PTR{1});
    request->queue_packet = (report.event & 1) == 0;
    request->thread = current_thread()->tid;
    return request;
}

// What a request on an instance without a client meets.
NTSTATUS status_without_connection(const host_io_object* object) {
    return object->pipe_state == PIPE_STATE_LISTENING ? STATUS_PIPE_LISTENING : STATUS_PIPE_DISCONNECTED;
}

// The first try of a request. Object mutex held.
NTSTATUS first_try(host_io_object* object, io_request* request) {
    if (object->closing) return STATUS_INVALID_HANDLE;
    if (request->kind == io_kind::listen) {
        switch (object->pipe_state) {
        case PIPE_STATE_CONNECTED: return object->fd >= 0 ? STATUS_PIPE_CONNECTED : STATUS_PIPE_CLOSING;
        case PIPE_STATE_DISCONNECTED: object->pipe_state = PIPE_STATE_LISTENING; return WOULD_BLOCK;
        default: return WOULD_BLOCK;
        }
    }
    if (object->fd < 0) return status_without_connection(object);
    // Only when nothing of the same direction is queued before it, so order holds.
    for (io_request* r = object->requests; r != nullptr; r = r->next) {
        if (r->kind == request->kind) return WOULD_BLOCK;
    }
    const NTSTATUS status = transfer(object, request);
    if (request->kind == io_kind::read && status != WOULD_BLOCK) object->read_once = true;
    if (status == WOULD_BLOCK && object->nowait && request->kind == io_kind::read) return STATUS_PIPE_EMPTY;
    return status;
}

// The last error of a transfer's status.
DWORD error_of(NTSTATUS status) { return RtlNtStatusToDosError(status); }

BOOL transfer_call(HANDLE handle, bool write, void* buffer, DWORD length, DWORD* done, ::OVERLAPPED* ov) {
    host_io_object* object;
    if (reference_host_io(handle, &object) != STATUS_SUCCESS) {
        set_error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error = write ? (object->can_write ? 0 : ERROR_ACCESS_DENIED) : (object->can_read ? 0 : ERROR_ACCESS_DENIED);
    DWORD moved = 0;
    if (error == ERROR_SUCCESS) {
        io_report report;
        report.block = ov;
        if (ov != nullptr) report.event = reinterpret_cast<ULONG_PTR>(ov->hEvent);
        error = submit(object, write ? io_kind::write : io_kind::read, buffer, length, &moved, report,
                       object->synchronous || ov == nullptr);
    }
    release_object(&object->header);
    if (done != nullptr) *done = moved;
    if (error == ERROR_SUCCESS) return TRUE;
    set_error(error);
    return FALSE;
}

}  // namespace

DWORD new_host_io(int fd, bool can_read, bool can_write, bool synchronous, bool inherit, HANDLE* handle,
                  host_io_object** out) {
    auto* object = new host_io_object;
    init_object(&object->header, object_kind::host_io, OBJECT_WAITABLE);
    object->header.signal_state = 1;
    object->fd = fd;
    object->can_read = can_read;
    object->can_write = can_write;
    object->synchronous = synchronous;
    const ACCESS_MASK access = (can_read ? 0x120089u : 0) | (can_write ? 0x120116u : 0);
    const NTSTATUS status =
        insert_handle(&object->header, access, inherit ? OBJ_INHERIT : 0, handle_range::host_io, handle);
    if (status != STATUS_SUCCESS) {
        close(fd);
        object->fd = -1;
        release_object(&object->header);
        return ERROR_NO_SYSTEM_RESOURCES;
    }
    link_live(object);
    if (out != nullptr) {
        *out = object;
    } else {
        release_object(&object->header);
    }
    return ERROR_SUCCESS;
}

NTSTATUS reference_host_io(HANDLE handle, host_io_object** object) {
    object_header* header;
    const NTSTATUS status = reference_handle(handle, object_kind::host_io, 0, &header);
    if (status != STATUS_SUCCESS) return STATUS_INVALID_HANDLE;
    *object = reinterpret_cast<host_io_object*>(header);
    return STATUS_SUCCESS;
}

DWORD submit(host_io_object* object, io_kind kind, void* buffer, DWORD length, DWORD* done, const io_report& report,
             bool synchronous) {
    io_request* request = new_request(object, kind, buffer, length, report, synchronous);
    if (request == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    if (report.block != nullptr) {
        report.block->Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
        report.block->InternalHigh = 0;
    }
    if (request->event != nullptr) NtResetEvent(request->event, nullptr);
    NTSTATUS status;
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        status = first_try(object, request);
        if (status == WOULD_BLOCK) {
            if (!(object->modes & SKIP_EVENT_ON_HANDLE)) set_object_signalled(&object->header, false);
            pending = arm(object, request);
            if (pending && synchronous) reference_object(&request->header);  // the sleeping caller's
            if (!pending) status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    if (!pending) {
        complete(request, status, true);
    } else if (synchronous) {
        object_header* wait_on = &request->header;
        wait_for_objects(1, &wait_on, false, false, nullptr);
        status = request->status;
    } else {
        return ERROR_IO_PENDING;  // the list's reference ends with the request
    }
    *done = request->done;
    release_object(&request->header);
    return status == STATUS_SUCCESS ? ERROR_SUCCESS : error_of(status);
}

bool watch_listener(int fd, void* pipe) {
    if (!start_engine()) return false;
    epoll_event ev{EPOLLIN, {}};
    ev.data.u64 = reinterpret_cast<std::uint64_t>(pipe) | 1;
    return epoll_ctl(the_engine().epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void unwatch_listener(int fd) { epoll_ctl(the_engine().epoll, EPOLL_CTL_DEL, fd, nullptr); }

void end_listen(host_io_object* object) {
    io_request* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        for (io_request* r = object->requests; r != nullptr; r = r->next) {
            if (r->kind == io_kind::listen) {
                found = r;
                break;
            }
        }
        if (found != nullptr) unlink_request(object, found);
    }
    if (found == nullptr) return;
    complete(found, STATUS_SUCCESS, false);
    release_object(&found->header);
}

void drop_connection(host_io_object* object, NTSTATUS status) {
    io_request* pending;
    bool registered;
    int fd;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        pending = object->requests;
        object->requests = nullptr;
        registered = object->registered;
        object->registered = false;
        fd = object->fd;
        object->fd = -1;
        object->in_message = false;
        object->message_left = 0;
        object->read_once = false;
        if (registered) epoll_ctl(the_engine().epoll, EPOLL_CTL_DEL, fd, nullptr);
        if (fd >= 0) close(fd);
    }
    end_all(pending, object, status);
    if (registered) retire(object);
}

BOOL io_read(HANDLE handle, void* buffer, DWORD length, DWORD* done, ::OVERLAPPED* overlapped) {
    return transfer_call(handle, false, buffer, length, done, overlapped);
}

BOOL io_write(HANDLE handle, const void* buffer, DWORD length, DWORD* done, ::OVERLAPPED* overlapped) {
    return transfer_call(handle, true, const_cast<void*>(buffer), length, done, overlapped);
}

DWORD cancel_requests(host_io_object* object, const ::OVERLAPPED* overlapped) {
    io_request* taken = nullptr;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        io_request** link = &object->requests;
        while (*link != nullptr) {
            io_request* request = *link;
            if (overlapped == nullptr || request->overlapped == overlapped) {
                *link = request->next;
                request->next = taken;
                taken = request;
            } else {
                link = &request->next;
            }
        }
    }
    if (taken == nullptr) return ERROR_NOT_FOUND;
    end_all(taken, object, STATUS_CANCELLED);
    return ERROR_SUCCESS;
}

DWORD cancel_thread_request(DWORD tid) {
    io_request* found = nullptr;
    {
        std::lock_guard<std::mutex> live(live_mutex());
        for (host_io_object* object = live_head; object != nullptr && found == nullptr; object = object->next_live) {
            std::lock_guard<std::mutex> guard(object->mutex);
            for (io_request* r = object->requests; r != nullptr; r = r->next) {
                if (r->synchronous && r->thread == tid) {
                    unlink_request(object, r);
                    found = r;
                    break;
                }
            }
        }
    }
    if (found == nullptr) return ERROR_NOT_FOUND;
    complete(found, STATUS_CANCELLED, false);
    release_object(&found->header);
    return ERROR_SUCCESS;
}

DWORD peek(host_io_object* object, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* left) {
    std::lock_guard<std::mutex> guard(object->mutex);
    *read = *available = *left = 0;
    if (!object->can_read) return ERROR_ACCESS_DENIED;
    int queued = 0;
    if (ioctl(object->fd, FIONREAD, &queued) != 0) return ERROR_BROKEN_PIPE;
    if (queued == 0) {
        // Nothing queued and the writer gone: the pipe is broken.
        pollfd check{object->fd, POLLIN, 0};
        if (poll(&check, 1, 0) == 1 && (check.revents & (POLLHUP | POLLRDHUP))) return ERROR_BROKEN_PIPE;
        return ERROR_SUCCESS;
    }
    const bool socket = is_socket(object->fd);
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(queued)));
    if (copy == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    ssize_t got;
    if (socket) {
        got = recv(object->fd, copy, static_cast<size_t>(queued), MSG_PEEK | MSG_DONTWAIT);
    } else {
        // A pipe cannot be read without consuming: its bytes are duplicated into a scratch pipe.
        int scratch[2];
        got = -1;
        if (pipe2(scratch, O_CLOEXEC | O_NONBLOCK) == 0) {
            fcntl(scratch[1], F_SETPIPE_SZ, queued);
            const ssize_t teed = tee(object->fd, scratch[1], static_cast<size_t>(queued), SPLICE_F_NONBLOCK);
            got = teed > 0 ? raw_read(scratch[0], copy, static_cast<size_t>(teed)) : 0;
            close(scratch[0]);
            close(scratch[1]);
        }
    }
    if (got < 0) got = 0;
    // Walk the framing: the bytes of messages, and what is left of the current one.
    DWORD data = 0, current = 0, copied = 0;
    if (!object->message_type) {
        data = static_cast<DWORD>(got);
        copied = data < size ? data : size;
        if (buffer != nullptr) std::memcpy(buffer, copy, copied);
    } else {
        size_t at = 0;
        std::uint32_t body = object->in_message ? object->message_left : 0;
        bool first = true;
        bool have_body = object->in_message;
        while (at < static_cast<size_t>(got)) {
            if (!have_body) {
                if (static_cast<size_t>(got) - at < 4) break;
                std::memcpy(&body, copy + at, 4);
                at += 4;
                have_body = true;
            }
            const size_t here = body < static_cast<size_t>(got) - at ? body : static_cast<size_t>(got) - at;
            if (first) {
                current = body;
                const DWORD take = here < size ? static_cast<DWORD>(here) : size;
                if (buffer != nullptr) std::memcpy(buffer, copy + at, take);
                copied = take;
                first = false;
            }
            data += static_cast<DWORD>(here);
            at += here;
            have_body = false;
        }
        *left = current > copied ? current - copied : 0;
    }
    std::free(copy);
    *read = buffer != nullptr ? copied : 0;
    *available = data;
    return ERROR_SUCCESS;
}

}  // namespace velmora::platform::host
