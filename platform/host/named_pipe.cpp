// Named pipes (named_pipe.h): NtCreateNamedPipeFile, the client open, the
// handshake, and host service 0xC0's operations on pipe instances: listen,
// disconnect, transceive, set mode, wait for an instance, impersonate.
#include "platform/host/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/host/host_internal.h"
#include "platform/host/io_engine.h"
#include "platform/host/pipe_service.h"
#include "platform/native/handle_table.h"

namespace velmora::platform::host {

// One name: its listening socket and the server instances this process holds.
struct named_pipe {
    char16_t name[256];
    std::uint32_t units;
    int listen_fd;
    std::uint32_t max_instances;  // 0xFFFFFFFF: no limit
    std::uint32_t instances;
    bool message_type;
    std::uint32_t default_timeout_ms;
    std::uint32_t in_quota;
    std::uint32_t out_quota;
    host_io_object* servers[64];  // the instances, up to the first 64 (the rest cannot listen)
    named_pipe* next;
};

namespace {

constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_OPENED = 1;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x10;
constexpr NTSTATUS STATUS_INSTANCE_NOT_AVAILABLE = static_cast<NTSTATUS>(0xC00000AB);
constexpr std::uint32_t MODE_NOWAIT = 1;
constexpr std::uint32_t MODE_MESSAGE_READ = 2;
constexpr std::uint32_t DEFAULT_TIMEOUT_MS = 50;

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
constinit named_pipe* registry = nullptr;  // records are kept for reuse, never freed

void upper(const char16_t* name, std::uint32_t units, char16_t* out) {
    for (std::uint32_t i = 0; i < units; ++i) out[i] = RtlUpcaseUnicodeChar(name[i]);
}

// The abstract socket address of an upper-cased name: the user and the name
// in UTF-8, or a hash of the name where it would not fit.
socklen_t address_of(const char16_t* name, std::uint32_t units, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    char* path = address->sun_path + 1;  // abstract: a leading NUL
    const size_t room = sizeof address->sun_path - 1;
    int n = std::snprintf(path, room, "velmora-pipe-%u-", static_cast<unsigned>(getuid()));
    size_t at = static_cast<size_t>(n);
    bool fits = true;
    for (std::uint32_t i = 0; i < units && fits; ++i) {
        const char16_t c = name[i];
        char bytes[4];
        size_t k;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c), k = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6)), bytes[1] = static_cast<char>(0x80 | (c & 0x3F)), k = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12)), bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F)), k = 3;
        }
        if (at + k > room) fits = false;
        else std::memcpy(path + at, bytes, k), at += k;
    }
    if (!fits) {
        std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the units
        for (std::uint32_t i = 0; i < units; ++i) hash = (hash ^ name[i]) * 0x100000001B3ull;
        at = static_cast<size_t>(n) + static_cast<size_t>(std::snprintf(path + n, room - n, "#%016llx",
                                                                        static_cast<unsigned long long>(hash)));
    }
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + at);
}

named_pipe* find_pipe(const char16_t* upper_name, std::uint32_t units) {
    for (named_pipe* p = registry; p != nullptr; p = p->next) {
        if (p->instances > 0 && p->units == units && std::memcmp(p->name, upper_name, units * 2) == 0) return p;
    }
    return nullptr;
}

named_pipe* unused_record() {
    for (named_pipe* p = registry; p != nullptr; p = p->next) {
        if (p->instances == 0) return p;
    }
    auto* p = new named_pipe{};
    p->next = registry;
    registry = p;
    return p;
}

// Opens the listening socket of a first instance: 0, or EADDRINUSE when
// another process holds the name.
int listen_on(named_pipe* pipe) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    sockaddr_un address;
    const socklen_t length = address_of(pipe->name, pipe->units, &address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    pipe->listen_fd = fd;
    if (!watch_listener(fd, pipe)) {
        close(fd);
        pipe->listen_fd = -1;
        return ENOMEM;
    }
    return 0;
}

// Waits up to `ms` for `fd` to become readable.
bool readable_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

// A listening instance of `pipe`, or null. Registry lock held.
host_io_object* listening_instance(named_pipe* pipe) {
    for (std::uint32_t i = 0; i < pipe->instances && i < 64; ++i) {
        host_io_object* server = pipe->servers[i];
        std::lock_guard<std::mutex> guard(server->mutex);
        if (server->pipe_state == PIPE_STATE_LISTENING && server->fd < 0 && !server->closing) return server;
    }
    return nullptr;
}

void set_quotas(int fd, const named_pipe* pipe) {
    if (pipe->in_quota != 0) {
        const int size = static_cast<int>(pipe->in_quota);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (pipe->out_quota != 0) {
        const int size = static_cast<int>(pipe->out_quota);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

// One client at the listening socket: its request byte, then the answer.
void answer_client(named_pipe* pipe, int fd) {
    char request = 0;
    if (!readable_within(fd, 1000) || recv(fd, &request, 1, MSG_DONTWAIT) != 1) {
        close(fd);
        return;
    }
    host_io_object* server;
    handshake_reply reply{'B', 0, 0, 0};
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        server = listening_instance(pipe);
        reply.message_type = pipe->message_type ? 1 : 0;
        reply.default_timeout_ms = pipe->default_timeout_ms;
        if (server != nullptr) reply.answer = 'A';
        if (request == 'C' && server != nullptr) {
            set_quotas(fd, pipe);
            // Under the instance's lock: nothing the server writes can come before the reply,
            // and once the client has the reply the instance is connected.
            std::lock_guard<std::mutex> object_guard(server->mutex);
            send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
            server->fd = fd;
            server->pipe_state = PIPE_STATE_CONNECTED;
            reference_object(&server->header);
            fd = -1;
        } else {
            server = nullptr;
            send(fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    if (fd >= 0) close(fd);
    if (server != nullptr) {
        end_listen(server);
        release_object(&server->header);
    }
}

// The handshake of a client: 0 with the reply, 2 (no such pipe) or the reason it failed.
DWORD handshake(const char16_t* name, char request, handshake_reply* reply, int* connected) {
    std::uint32_t units = 0;
    while (name[units] != 0) ++units;
    if (units == 0 || units > 256) return ERROR_FILE_NOT_FOUND;
    char16_t upper_name[256];
    upper(name, units, upper_name);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_NO_SYSTEM_RESOURCES;
    sockaddr_un address;
    const socklen_t length = address_of(upper_name, units, &address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return errno == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND;
    }
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (send(fd, &request, 1, MSG_NOSIGNAL) != 1 || recv(fd, reply, sizeof *reply, MSG_WAITALL) != sizeof *reply) {
        close(fd);
        return ERROR_PIPE_BUSY;
    }
    if (connected != nullptr && reply->answer == 'A') {
        *connected = fd;
    } else {
        close(fd);
    }
    return ERROR_SUCCESS;
}

host_io_object* server_of(std::uint32_t value) {
    host_io_object* object;
    if (reference_host_io(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), &object) != STATUS_SUCCESS) {
        return nullptr;
    }
    return object;
}

io_report report_of(const services::pipe_request_block& block) {
    io_report report;
    report.block = reinterpret_cast<::OVERLAPPED*>(block.status_block);
    report.event = block.event;
    return report;
}

DWORD listen_pipe(void* block) {
    auto request = read_block<services::pipe_request_block>(block);
    host_io_object* object = server_of(request.handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = ERROR_INVALID_FUNCTION;  // not a server instance
    if (object->pipe != nullptr) {
        DWORD done = 0;
        error = submit(object, io_kind::listen, nullptr, 0, &done, report_of(request), request.status_block == 0);
    }
    release_object(&object->header);
    return error;
}

DWORD disconnect_pipe(void* block) {
    auto request = read_block<services::pipe_request_block>(block);
    host_io_object* object = server_of(request.handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = ERROR_INVALID_FUNCTION;
    if (object->pipe != nullptr) {
        drop_connection(object, static_cast<NTSTATUS>(0xC00000B0));  // pending requests: pipe disconnected
        std::lock_guard<std::mutex> guard(object->mutex);
        object->pipe_state = PIPE_STATE_DISCONNECTED;
        error = ERROR_SUCCESS;
    }
    release_object(&object->header);
    return error;
}

// Writes the input as one message, then reads one message into the output.
DWORD transceive(void* block) {
    auto request = read_block<services::pipe_request_block>(block);
    host_io_object* object = server_of(request.handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        if (!object->message_type || !object->message_read) error = ERROR_BAD_PIPE;
        else if (object->requests != nullptr) error = ERROR_PIPE_BUSY;
    }
    DWORD done = 0;
    if (error == ERROR_SUCCESS) {
        error = submit(object, io_kind::write, reinterpret_cast<void*>(request.input), request.input_length, &done,
                       io_report{}, true);
    }
    if (error == ERROR_SUCCESS) {
        done = 0;
        error = submit(object, io_kind::read, reinterpret_cast<void*>(request.output), request.output_length, &done,
                       report_of(request), request.status_block == 0);
        request.transferred = done;
        write_block(block, request);
    }
    release_object(&object->header);
    return error;
}

DWORD set_mode(void* block) {
    auto request = read_block<services::pipe_mode_block>(block);
    if (request.mode > 3) return ERROR_INVALID_PARAMETER;
    host_io_object* object = server_of(request.handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        if ((request.mode & MODE_MESSAGE_READ) && !object->message_type) {
            error = ERROR_INVALID_PARAMETER;  // a byte pipe has no messages to read by
        } else {
            object->message_read = (request.mode & MODE_MESSAGE_READ) != 0;
            object->nowait = (request.mode & MODE_NOWAIT) != 0;
        }
    }
    release_object(&object->header);
    return error;
}

std::int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits for an instance of the name to listen: 0, 2 without such a pipe, 121 after the time-out.
DWORD wait_pipe(void* block) {
    auto request = read_block<services::wait_pipe_block>(block);
    const auto* name = reinterpret_cast<const char16_t*>(request.name);
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    std::int64_t deadline = -1;
    const std::int64_t start = now_ms();
    for (;;) {
        handshake_reply reply{};
        const DWORD error = handshake(name, 'W', &reply, nullptr);
        if (error != ERROR_SUCCESS) return error;
        if (reply.answer == 'A') return ERROR_SUCCESS;
        if (deadline < 0 && request.timeout != 0xFFFFFFFF) {
            deadline = start + (request.timeout != 0 ? request.timeout : reply.default_timeout_ms);
        }
        if (deadline >= 0 && now_ms() >= deadline) return ERROR_SEM_TIMEOUT;
        usleep(2000);
    }
}

DWORD impersonate(void* block) {
    auto request = read_block<services::handle_block>(block);
    host_io_object* object = server_of(request.handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error;
    {
        std::lock_guard<std::mutex> guard(object->mutex);
        error = object->pipe != nullptr && object->fd >= 0 && object->read_once ? ERROR_SUCCESS : ERROR_CANNOT_IMPERSONATE;
    }
    release_object(&object->header);
    return error;
}

VELMORA_SETUP(SETUP_SERVICES + 1) void register_named_pipe_operations() {
    register_host_io_operation(services::HOST_IO_LISTEN, listen_pipe);
    register_host_io_operation(services::HOST_IO_DISCONNECT, disconnect_pipe);
    register_host_io_operation(services::HOST_IO_TRANSCEIVE, transceive);
    register_host_io_operation(services::HOST_IO_SET_MODE, set_mode);
    register_host_io_operation(services::HOST_IO_WAIT_PIPE, wait_pipe);
    register_host_io_operation(services::HOST_IO_IMPERSONATE, impersonate);
}

}  // namespace

void accept_clients(void* record) {
    auto* pipe = static_cast<named_pipe*>(record);
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> guard(registry_mutex());
            if (pipe->listen_fd < 0) return;  // the name went while its event waited
            fd = accept4(pipe->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        if (fd < 0) return;
        answer_client(pipe, fd);
    }
}

void forget_instance(host_io_object* object) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    named_pipe* pipe = object->pipe;
    for (std::uint32_t i = 0; i < pipe->instances; ++i) {
        if (i < 64 && pipe->servers[i] == object) {
            const std::uint32_t last = (pipe->instances < 64 ? pipe->instances : 64) - 1;
            pipe->servers[i] = pipe->servers[last];
            break;
        }
    }
    if (--pipe->instances == 0) {
        unwatch_listener(pipe->listen_fd);
        close(pipe->listen_fd);
        pipe->listen_fd = -1;
    }
}

DWORD open_pipe_client(const char16_t* name, ACCESS_MASK access, DWORD flags, bool inherit, HANDLE* handle) {
    handshake_reply reply{};
    int fd = -1;
    const DWORD error = handshake(name, 'C', &reply, &fd);
    if (error != ERROR_SUCCESS) return error;
    if (fd < 0) return ERROR_PIPE_BUSY;
    const timeval none{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    if (int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    constexpr ACCESS_MASK READS = 0x80000000 | 0x1;   // GENERIC_READ, FILE_READ_DATA
    constexpr ACCESS_MASK WRITES = 0x40000000 | 0x2;  // GENERIC_WRITE, FILE_WRITE_DATA
    host_io_object* object;
    const DWORD made = new_host_io(fd, (access & READS) != 0, (access & WRITES) != 0,
                                   (flags & 0x40000000) == 0, inherit, handle, &object);  // FILE_FLAG_OVERLAPPED
    if (made != ERROR_SUCCESS) return made;
    object->message_type = reply.message_type != 0;
    release_object(&object->header);
    return ERROR_SUCCESS;
}

}  // namespace velmora::platform::host

using namespace velmora;
using namespace velmora::platform;
using namespace velmora::platform::host;

NTDLL_API NTSTATUS NTAPI NtCreateNamedPipeFile(PHANDLE handle, ULONG access, POBJECT_ATTRIBUTES attributes,
                                               PIO_STATUS_BLOCK io, ULONG share, ULONG disposition, ULONG options,
                                               ULONG pipe_type, ULONG read_mode, ULONG completion_mode,
                                               ULONG max_instances, ULONG inbound_quota, ULONG outbound_quota,
                                               PLARGE_INTEGER default_timeout) {
    if (handle == nullptr || io == nullptr || attributes == nullptr || attributes->ObjectName == nullptr) {
        return STATUS_ACCESS_VIOLATION;
    }
    if (max_instances == 0) return STATUS_INVALID_PARAMETER;
    if (read_mode != 0 && pipe_type == 0) return STATUS_INVALID_PARAMETER;  // messages are read from message pipes only
    const UNICODE_STRING& full = *attributes->ObjectName;
    constexpr char16_t PREFIX[] = u"\\??\\PIPE\\";
    constexpr std::uint32_t PREFIX_UNITS = 9;
    const std::uint32_t units = full.Length / 2;
    if (units <= PREFIX_UNITS || units - PREFIX_UNITS > 256) return STATUS_OBJECT_NAME_INVALID;
    for (std::uint32_t i = 0; i < PREFIX_UNITS; ++i) {
        if (RtlUpcaseUnicodeChar(full.Buffer[i]) != PREFIX[i]) return STATUS_OBJECT_NAME_INVALID;
    }
    const std::uint32_t name_units = units - PREFIX_UNITS;
    char16_t upper_name[256];
    upper(full.Buffer + PREFIX_UNITS, name_units, upper_name);
    std::lock_guard<std::mutex> guard(registry_mutex());
    named_pipe* pipe = find_pipe(upper_name, name_units);
    bool created = false;
    if (pipe != nullptr) {
        if (disposition == FILE_CREATE) return STATUS_ACCESS_DENIED;
        if (pipe->max_instances != 0xFFFFFFFF && pipe->instances >= pipe->max_instances) {
            return STATUS_INSTANCE_NOT_AVAILABLE;
        }
    } else {
        pipe = unused_record();
        std::memcpy(pipe->name, upper_name, name_units * 2);
        pipe->units = name_units;
        pipe->max_instances = max_instances;
        pipe->message_type = pipe_type != 0;
        std::int64_t timeout_ms = DEFAULT_TIMEOUT_MS;
        if (default_timeout != nullptr && default_timeout->QuadPart < 0) timeout_ms = -default_timeout->QuadPart / 10000;
        pipe->default_timeout_ms = static_cast<std::uint32_t>(timeout_ms);
        pipe->in_quota = inbound_quota;
        pipe->out_quota = outbound_quota;
        // Another process holding the name keeps its instances; this one cannot add any.
        if (listen_on(pipe) != 0) return STATUS_ACCESS_DENIED;
        created = true;
    }
    const bool synchronous = (options & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0;
    constexpr ULONG READS = 0x80000000 | 0x1;
    constexpr ULONG WRITES = 0x40000000 | 0x2;
    host_io_object* object;
    const DWORD error = new_host_io(-1, (access & READS) != 0, (access & WRITES) != 0, synchronous,
                                    (attributes->Attributes & OBJ_INHERIT) != 0, handle, &object);
    if (error != ERROR_SUCCESS) {
        if (created) {
            unwatch_listener(pipe->listen_fd);
            close(pipe->listen_fd);
            pipe->listen_fd = -1;
        }
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    object->pipe = pipe;
    object->pipe_state = PIPE_STATE_LISTENING;
    object->message_type = pipe->message_type;
    object->message_read = read_mode != 0;
    object->nowait = completion_mode != 0;
    if (pipe->instances < 64) pipe->servers[pipe->instances] = object;
    ++pipe->instances;
    release_object(&object->header);
    io->Status = STATUS_SUCCESS;
    io->Information = created ? FILE_CREATED : FILE_OPENED;
    return STATUS_SUCCESS;
}
