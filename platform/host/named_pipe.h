// Named pipes over abstract AF_UNIX sockets (named_pipe.cpp).
//
// Each name has one listening socket, in the process of its first instance,
// named from the user id and the upper-cased name, so clients of every
// stand-in process reach it. A client connects and sends one byte ('C' to
// connect, 'W' to ask whether an instance listens); the server answers with a
// handshake_reply: accepted (with the pipe's type) or busy. Accepted, the
// socket becomes the connection of one listening instance.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace velmora::platform::host {

struct host_io_object;

struct handshake_reply {
    std::uint8_t answer;  // 'A' accepted (or an instance listens), 'B' busy
    std::uint8_t message_type;
    std::uint16_t zero;
    std::uint32_t default_timeout_ms;
};
static_assert(sizeof(handshake_reply) == 8);

// The client end of "\\.\pipe\NAME" (`name` is NAME): 0 with *handle, 2 when
// no pipe has the name, 231 when every instance is busy.
DWORD open_pipe_client(const char16_t* name, ACCESS_MASK access, DWORD flags, bool inherit, HANDLE* handle);

// A server instance's last handle is going: it leaves its name.
void forget_instance(host_io_object* object);

// The I/O thread found the listening socket of `pipe` readable.
void accept_clients(void* pipe);

}  // namespace velmora::platform::host
