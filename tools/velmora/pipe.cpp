// `velmora pipe`: serve a named pipe, send to one, or wait for an instance,
// through the library's pipe exports, so two runs talk across processes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "file/file.h"
#include "frame/frame.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora;
using namespace velmora::tool;

// Serves as the pipe's buffer size in both directions and as the largest single read. A
// 100000-byte message therefore arrives as 65536 bytes with ERROR_MORE_DATA and then 34464 bytes.
constexpr DWORD BUFFER_BYTES = 65536;
constexpr DWORD BUSY_WAIT_MS = 5000;

void pipe_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora pipe serve NAME [--message] [--instances N] [--echo]\n"
                 "       velmora pipe send NAME [TEXT|-] [--reply]\n"
                 "       velmora pipe wait NAME [--timeout MS]\n\n"
                 "serve creates \\\\.\\pipe\\NAME, waits for one client and copies what it sends to\n"
                 "standard output until it closes its end (--echo also sends each read back).\n"
                 "send connects (waiting up to 5 s while every instance is busy), writes TEXT or\n"
                 "standard input (-), and with --reply prints one answer. wait waits for an\n"
                 "instance to listen (the pipe's default time-out without --timeout). Exits\n"
                 "with 1 and the library's error when a call fails.\n"
                 "  --message       a message pipe, read by messages\n"
                 "  --instances N   the pipe's instance limit (default 1)\n"
                 "  --echo          send each read back to the client\n"
                 "  --reply         read and print one answer after sending\n"
                 "  --timeout MS    how long wait waits\n");
}

// Reads the last error itself, so it must be called directly after the failing call, before a
// CloseHandle or other call can change that error. It returns 1 so that callers can use it as
// their exit status.
int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "velmora pipe: %s %s: %s\n", what, name.c_str(), error_text(GetLastError()).c_str());
    return 1;
}

// Puts the local pipe prefix before the name: demo becomes \\.\pipe\demo. The user gives only the
// last part.
std::u16string full_name(const char* name) { return to_wide(("\\\\.\\pipe\\" + std::string(name)).c_str()); }

// Serves one client on one instance, whatever the instance limit is; the limit only allows further
// runs to create more instances of the same name.
int serve(const char* name, bool message, DWORD instances, bool echo) {
    const DWORD mode = message ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
    const HANDLE pipe = CreateNamedPipeW(full_name(name).c_str(), PIPE_ACCESS_DUPLEX, mode, instances, BUFFER_BYTES,
                                         BUFFER_BYTES, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return fail("cannot create", name);
    // A client may connect between the creation and this call. ConnectNamedPipe then returns false
    // with ERROR_PIPE_CONNECTED, which means the client is already there and must not count as a
    // failure.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return fail("cannot listen on", name);
    std::vector<char> buffer(BUFFER_BYTES);
    int status = 0;
    for (;;) {
        DWORD done = 0;
        const BOOL read = kernel32::ReadFile(pipe, buffer.data(), BUFFER_BYTES, &done, nullptr);
        // ERROR_MORE_DATA means the buffer holds the first part of a longer message, so the data
        // is used and the next pass reads the rest. ERROR_BROKEN_PIPE is the normal end, when the
        // client closes its side, and leaves status 0.
        if (!read && GetLastError() != ERROR_MORE_DATA) {
            if (GetLastError() != ERROR_BROKEN_PIPE) status = fail("cannot read from", name);
            break;
        }
        std::fwrite(buffer.data(), 1, done, stdout);
        // Flushed after each read so that the text shows up while the client is still connected,
        // even when standard output is a file or another pipe.
        std::fflush(stdout);
        DWORD written = 0;
        // Sends back exactly the bytes of this read. On a message pipe, a message that took two
        // reads is echoed as two messages.
        if (echo && !kernel32::WriteFile(pipe, buffer.data(), done, &written, nullptr)) {
            status = fail("cannot write to", name);
            break;
        }
    }
    kernel32::CloseHandle(pipe);
    return status;
}

int send(const char* name, const char* text, bool reply) {
    const std::u16string full = full_name(name);
    HANDLE pipe = kernel32::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                        nullptr);
    // One retry for the busy case. Another client can take the freed instance between the wait and
    // the second open; that open then fails and is reported below. If the wait itself fails, the
    // handle is still invalid and the error shown is the wait's.
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == 231 && WaitNamedPipeW(full.c_str(), BUSY_WAIT_MS)) {
        pipe = kernel32::CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (pipe == INVALID_HANDLE_VALUE) return fail("cannot connect to", name);
    std::string data;
    // Without TEXT, standard input is read as with -. It is read to its end after the connection
    // is made, so the server's instance stays taken meanwhile. Appending by count keeps zero
    // bytes.
    if (text == nullptr || std::string(text) == "-") {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) data.append(chunk, n);
    } else {
        data = text;
    }
    int status = 0;
    DWORD written = 0;
    // All data goes out in a single write, so a message pipe delivers it as one message.
    if (!kernel32::WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
        status = fail("cannot write to", name);
    } else if (reply) {
        std::vector<char> buffer(BUFFER_BYTES);
        DWORD done = 0;
        // One read makes the answer. ERROR_MORE_DATA still counts as success, and what fits in the
        // buffer is printed.
        if (kernel32::ReadFile(pipe, buffer.data(), BUFFER_BYTES, &done, nullptr) || GetLastError() == ERROR_MORE_DATA) {
            std::fwrite(buffer.data(), 1, done, stdout);
        } else {
            status = fail("cannot read from", name);
        }
    }
    kernel32::CloseHandle(pipe);
    return status;
}

int run_pipe(int argc, char** argv) {
    bool message = false, echo = false, reply = false;
    const char* instances = nullptr;
    const char* timeout = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv,
                          {{nullptr, "--message", &message},
                           {nullptr, "--echo", &echo},
                           {nullptr, "--reply", &reply},
                           {nullptr, "--instances", nullptr, &instances},
                           {nullptr, "--timeout", nullptr, &timeout}},
                          operands)) {
    case Parsed::help: pipe_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    const std::string action = operands.empty() ? "" : operands[0];
    // Fixes the operand count for each action, so operands[1] exists below, and after serve and
    // send are handled the only action left is wait.
    const bool sized = (action == "send" && (operands.size() == 2 || operands.size() == 3)) ||
                       ((action == "serve" || action == "wait") && operands.size() == 2);
    if (!sized) {
        pipe_usage(stderr);
        return 2;
    }
    const char* name = operands[1];
    if (action == "serve") return serve(name, message, instances != nullptr ? std::strtoul(instances, nullptr, 0) : 1, echo);
    if (action == "send") return send(name, operands.size() == 3 ? operands[2] : nullptr, reply);
    // A time-out of 0 asks WaitNamedPipeW for the default set by the pipe's server, so leaving out
    // --timeout and giving --timeout 0 do the same. Base 0 also accepts hex: 0x10 is 16 ms.
    const DWORD ms = timeout != nullptr ? static_cast<DWORD>(std::strtoul(timeout, nullptr, 0)) : 0;
    if (!WaitNamedPipeW(full_name(name).c_str(), ms)) return fail("no instance of", name);
    std::printf("%s is listening\n", name);
    return 0;
}

}  // namespace

VELMORA_COMMAND("pipe", "serve, send to and wait for named pipes", run_pipe);
