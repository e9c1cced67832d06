// Named pipes: instances and their errors, both framings against what was
// sent, waiting for an instance, overlapped I/O with events and a port,
// cancellation racing completion, and closing with requests pending.
#include <gtest/gtest.h>

#include <velmora/process.h>
#include <velmora/security.h>
#include <velmora/sync.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "base/native.h"
#include "file_fixture.h"

namespace velmora::test {
namespace {

// Drives both ends of a pipe from one process: the server side creates an instance, the client
// side opens it by name, and what one end writes is compared with what the other reads. Blocking
// calls that need a partner get a helper thread, while overlapped requests are collected through
// an event, GetOverlappedResult or a completion port. Guards own most handles, and several tests
// close one early because a closed end is what stops the other side's loop or its pending
// requests. The last tests use unnamed pipes and files for cancellation and control codes.
class NamedPipeTest : public FileTest {
protected:
    // A name no other test (or test binary) uses at the same time.
    std::u16string name(const char* leaf) {
        return w("\\\\.\\pipe\\velmora-test-" + std::to_string(getpid()) + "-" + leaf);
    }
    // The defaults give a duplex byte pipe with a single instance and 4096-byte buffers. The
    // caller owns the handle, or gets INVALID_HANDLE_VALUE with the reason in the last error.
    HANDLE server(const std::u16string& n, DWORD open_mode = PIPE_ACCESS_DUPLEX, DWORD pipe_mode = 0,
                  DWORD instances = 1) {
        return CreateNamedPipeW(n.c_str(), open_mode, pipe_mode, instances, 4096, 4096, 0, nullptr);
    }
    // Asks for both directions, so it suits duplex pipes. It does not wait: with no free instance
    // the open fails at once.
    HANDLE client(const std::u16string& n, DWORD flags = 0) {
        return kernel32::CreateFileW(n.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                                     nullptr);
    }
};

// A short write counts as failure. There is no OVERLAPPED record, so the handles passed here are
// ones opened without FILE_FLAG_OVERLAPPED.
bool write_all(HANDLE h, const void* data, DWORD length) {
    DWORD done = 0;
    return kernel32::WriteFile(h, data, length, &done, nullptr) && done == length;
}

TEST_F(NamedPipeTest, CreationAndInstances) {
    const auto n = name("create");
    handle_guard first(server(n, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 2));
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetFileType(first.h), FILE_TYPE_PIPE);
    handle_guard second(server(n, PIPE_ACCESS_DUPLEX, 0, 2));
    ASSERT_TRUE(second.valid());
    // The second instance is created all the same; this value only tells that the name was already
    // in use, so the handle decides success.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The first two rows rely on both instances above still being open. A third one under a limit
    // of 2 is busy, while asking to be first on a used name is refused access even with a limit of
    // 5.
    struct row {
        const char* name;
        std::u16string pipe;
        DWORD open_mode;
        DWORD instances;
        DWORD error;
    } rows[] = {
        {"past the instance limit", n, PIPE_ACCESS_DUPLEX, 2, ERROR_PIPE_BUSY},
        {"first instance of a name in use", n, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 5, ERROR_ACCESS_DENIED},
        {"no direction", name("none"), 0, 1, ERROR_INVALID_PARAMETER},
        {"no instances", name("zero"), PIPE_ACCESS_DUPLEX, 0, ERROR_INVALID_PARAMETER},
        {"outside the pipe names", w("C:\\pipe\\x"), PIPE_ACCESS_DUPLEX, 1, ERROR_INVALID_NAME},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A known value goes in first, so an error left by an earlier row cannot pass for this
        // one.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(server(r.pipe, r.open_mode, 0, r.instances), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
    }
    // The name lives in /proc/net/unix while an instance does.
    auto listed = [&] {
        std::ifstream table("/proc/net/unix");
        // The table holds the name in capitals, so the key is the upper-case form of what
        // name("create") built.
        std::string line, key = "VELMORA-TEST-" + std::to_string(getpid()) + "-CREATE";
        while (std::getline(table, line)) {
            if (line.find(key) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(listed());
    // The name disappears only with its last instance, so both are closed before looking again.
    first.close();
    second.close();
    EXPECT_FALSE(listed());
}

TEST_F(NamedPipeTest, ClientsMeetListeningInstances) {
    const auto n = name("clients");
    handle_guard no_pipe(client(name("absent")));
    EXPECT_FALSE(no_pipe.valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    handle_guard s(server(n));
    // The server has not called ConnectNamedPipe yet; a fresh instance already accepts a client.
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    // The instance is taken: a second client finds it busy, and connecting reports the client already there.
    handle_guard busy(client(n));
    EXPECT_FALSE(busy.valid());
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
    // FALSE with ERROR_PIPE_CONNECTED means the client came first. The connection is usable, as
    // the transfer below shows.
    EXPECT_FALSE(ConnectNamedPipe(s.h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    ASSERT_TRUE(write_all(c.h, "ping", 4));
    char buffer[8];
    DWORD done = 0;
    ASSERT_TRUE(kernel32::ReadFile(s.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "ping");
    // After a disconnect the client's end is broken and the server's not connected until it listens again.
    ASSERT_TRUE(DisconnectNamedPipe(s.h));
    EXPECT_FALSE(kernel32::ReadFile(c.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(kernel32::ReadFile(s.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    // ConnectNamedPipe below blocks until a client opens the pipe, so the client needs its own
    // thread. The 30 ms let the server start listening first, since a disconnected instance takes
    // no client.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handle_guard again(client(n));
        EXPECT_TRUE(again.valid());
    });
    EXPECT_TRUE(ConnectNamedPipe(s.h, nullptr));
    // The join comes before s is closed and before the captured locals go out of scope.
    later.join();
}

// A server end impersonates once its client has written and it has read.
TEST_F(NamedPipeTest, ImpersonatingTheClient) {
    const auto n = name("impersonate");
    handle_guard s(server(n));
    // Refused at two stages: here with no client, and again below with a client that has connected
    // but sent nothing.
    EXPECT_FALSE(ImpersonateNamedPipeClient(s.h));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_IMPERSONATE);
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    EXPECT_FALSE(ImpersonateNamedPipeClient(s.h));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_IMPERSONATE);
    ASSERT_TRUE(write_all(c.h, "x", 1));
    char byte;
    DWORD done;
    ASSERT_TRUE(kernel32::ReadFile(s.h, &byte, 1, &done, nullptr));
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(ImpersonateNamedPipeClient(s.h));
    // Success leaves the last error as it was.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // Impersonation applies to the calling thread, so it is undone before the thread goes on.
    EXPECT_TRUE(RevertToSelf());
    EXPECT_FALSE(ImpersonateNamedPipeClient(reinterpret_cast<HANDLE>(0x50000FF3)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NamedPipeTest, MessagesKeepTheirBounds) {
    const auto n = name("messages");
    handle_guard s(server(n, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE));
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(write_all(c.h, "first message", 13));
    ASSERT_TRUE(write_all(c.h, "second", 6));
    char buffer[32];
    DWORD read = 0, available = 0, left = 0;
    // A peek removes nothing: the read below gets the same five bytes again.
    ASSERT_TRUE(PeekNamedPipe(s.h, buffer, 5, &read, &available, &left));
    EXPECT_EQ(read, 5u);
    // Both messages are counted here, 13 + 6 = 19, while left covers only the rest of the first
    // one, 13 - 5 = 8.
    EXPECT_EQ(available, 19u);
    EXPECT_EQ(left, 8u);
    // A short read takes what fits (234) and keeps the rest of the message.
    DWORD done = 0;
    // FALSE here does not mean the data is lost: done is 5 and the buffer is filled.
    EXPECT_FALSE(kernel32::ReadFile(s.h, buffer, 5, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(std::string(buffer, done), "first");
    // The read stops at the end of the message, although the buffer has room and "second" is
    // already waiting.
    ASSERT_TRUE(kernel32::ReadFile(s.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), " message");
    ASSERT_TRUE(kernel32::ReadFile(s.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "second");
    // A byte pipe has no message read mode.
    handle_guard bytes(server(name("bytes")));
    DWORD mode = PIPE_READMODE_MESSAGE;
    EXPECT_FALSE(SetNamedPipeHandleState(bytes.h, &mode, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A value that is neither a read mode nor a wait mode is refused with the same error.
    mode = 4;
    EXPECT_FALSE(SetNamedPipeHandleState(bytes.h, &mode, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // With every pointer null there is nothing to change, and that counts as success.
    EXPECT_TRUE(SetNamedPipeHandleState(bytes.h, nullptr, nullptr, nullptr));
}

// Random chunkings from 1 byte to 1 MiB, both framings: the bytes read are those sent.
TEST_F(NamedPipeTest, BytesArriveAsSent) {
    // The message pipe is created without PIPE_READMODE_MESSAGE, so its reader sees a plain stream
    // and never gets ERROR_MORE_DATA.
    for (DWORD type : {PIPE_TYPE_BYTE, PIPE_TYPE_MESSAGE}) {
        SCOPED_TRACE(type == PIPE_TYPE_BYTE ? "byte pipe" : "message pipe read as bytes");
        const auto n = name(type == PIPE_TYPE_BYTE ? "chunks-b" : "chunks-m");
        handle_guard s(server(n, PIPE_ACCESS_DUPLEX, type));
        handle_guard c(client(n));
        ASSERT_TRUE(c.valid());
        // Fixed seeds make the data and the chunk sizes the same on each run.
        std::mt19937 random(5);
        std::vector<unsigned char> sent(3 << 20);
        for (auto& b : sent) b = static_cast<unsigned char>(random());
        // The 3 MiB far exceed the 4096-byte buffers, so writing and reading on one thread would
        // block with nobody to drain the pipe.
        std::thread writer([&] {
            std::mt19937 sizes(3);
            size_t at = 0;
            while (at < sent.size()) {
                // The remainder is 0 to 20, so a chunk is a power of two from 1 byte to 1 MiB, cut
                // to what is left at the end.
                const size_t chunk = std::min<size_t>(sent.size() - at, 1u << (sizes() % 21));
                if (!write_all(c.h, sent.data() + at, DWORD(chunk))) break;
                at += chunk;
            }
            // Closing the client is the reader's signal to stop; without it the last ReadFile
            // would wait forever. A failed write also ends up here.
            c.close();
        });
        // The buffer is 1 MiB because the largest read, 1 << 20, has to fit.
        std::vector<unsigned char> got, buffer(1 << 20);
        // A different seed from the writer's, so reads and writes do not line up and chunks get
        // split and joined.
        std::mt19937 sizes(9);
        for (;;) {
            DWORD done = 0;
            if (!kernel32::ReadFile(s.h, buffer.data(), DWORD(1u << (sizes() % 21)), &done, nullptr)) {
                // A broken pipe is the normal end, and it must come only after the bytes still in
                // the pipe have been read.
                EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
                break;
            }
            got.insert(got.end(), buffer.begin(), buffer.begin() + done);
        }
        writer.join();
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes; the two sizes are
        // shown instead.
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
    }
}

TEST_F(NamedPipeTest, WaitingForAnInstance) {
    const auto n = name("wait");
    handle_guard s(server(n));
    // The first row passes because s has no client yet and the name is matched with either slash
    // and in any case. The long row is the 9-character prefix plus 260 more. A name nobody serves
    // gives ERROR_FILE_NOT_FOUND rather than a timeout.
    struct row {
        const char* name;
        std::u16string pipe;
        DWORD timeout;
        BOOL result;
        DWORD error;
    } rows[] = {
        {"forward slashes and any case", w("//./PIPE/velmora-test-" + std::to_string(getpid()) + "-wait"), 0, TRUE, UNTOUCHED},
        {"the prefix alone", w("\\\\.\\pipe\\"), 0, FALSE, ERROR_INVALID_PARAMETER},
        {"another server", w("\\\\server\\pipe\\x"), 0, FALSE, ERROR_BAD_PATHNAME},
        {"too long", w("\\\\.\\pipe\\" + std::string(260, 'x')), 0, FALSE, ERROR_BAD_PATHNAME},
        {"no such pipe", name("nobody"), 10, FALSE, ERROR_FILE_NOT_FOUND},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row that succeeds expects this value back, so success must not touch the last error.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(WaitNamedPipeW(r.pipe.c_str(), r.timeout), r.result);
        EXPECT_EQ(GetLastError(), r.error);
    }
    EXPECT_FALSE(WaitNamedPipeW(nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Taken by a client: the wait runs out.
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    // The pipe exists but has no free instance, so the full 30 ms pass and the error is a timeout.
    EXPECT_FALSE(WaitNamedPipeW(n.c_str(), 30));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
}

TEST_F(NamedPipeTest, OverlappedConnectReadAndPort) {
    const auto n = name("overlapped");
    handle_guard s(server(n, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED));
    // Manual reset and initially unset, so it stays signalled once the connect completes.
    handle_guard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    // With no client yet, the connect is left pending instead of blocking. ov must stay alive
    // until it completes.
    EXPECT_FALSE(ConnectNamedPipe(s.h, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD bytes = 0;
    // The final FALSE asks for the state without waiting, so an unfinished request answers
    // ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(s.h, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    // The client's open above completes the connect, and TRUE waits for that. The port is bound
    // only afterwards, so the connect leaves no packet in it.
    EXPECT_TRUE(GetOverlappedResult(s.h, &ov, &bytes, TRUE));
    // Reads end through the port with their key, bytes and OVERLAPPED.
    handle_guard port(CreateIoCompletionPort(s.h, nullptr, 77, 0));
    ASSERT_TRUE(port.valid());
    char buffer[16];
    OVERLAPPED read_ov{};
    // The byte count pointer is null because the count arrives with the packet.
    EXPECT_FALSE(kernel32::ReadFile(s.h, buffer, sizeof buffer, nullptr, &read_ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(write_all(c.h, "abc", 3));
    ULONG_PTR key = 0;
    LPOVERLAPPED got = nullptr;
    ASSERT_TRUE(GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 5000));
    EXPECT_EQ(key, 77u);
    // The port hands back the address of the record, which is how a caller tells its requests
    // apart.
    EXPECT_EQ(got, &read_ov);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // A cancelled read ends with 995 and one packet.
    EXPECT_FALSE(kernel32::ReadFile(s.h, buffer, sizeof buffer, nullptr, &read_ov));
    ASSERT_TRUE(CancelIoEx(s.h, &read_ov));
    // FALSE here still took a packet: got is set and the last error carries the request's failure.
    // An empty port also returns FALSE, but with WAIT_TIMEOUT.
    EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 5000));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(got, &read_ov);
    // The port is empty now, so the cancelled read gave exactly one packet.
    EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 0));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    // The read has already ended, so there is nothing left to cancel.
    EXPECT_FALSE(CancelIoEx(s.h, &read_ov));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // An event with its low bit set keeps the packet out of the port.
    OVERLAPPED quiet{};
    quiet.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event.h) | 1);
    // The byte is written before the read starts, so the read completes at once and returns TRUE.
    ASSERT_TRUE(write_all(c.h, "d", 1));
    ASSERT_TRUE(kernel32::ReadFile(s.h, buffer, sizeof buffer, nullptr, &quiet));
    EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 0));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    // A handle is bound once.
    EXPECT_EQ(CreateIoCompletionPort(s.h, port.h, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(NamedPipeTest, TransactRoundTrips) {
    const auto n = name("transact");
    handle_guard s(server(n, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE));
    // Only the client is overlapped; the server end stays blocking for the echo loop.
    handle_guard c(client(n, FILE_FLAG_OVERLAPPED));
    ASSERT_TRUE(c.valid());
    // A client end starts in byte read mode, even on a message pipe, so it is switched before the
    // transaction.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(SetNamedPipeHandleState(c.h, &mode, nullptr, nullptr));
    // Sends back each message with its own length, until closing the client breaks the pipe and
    // ReadFile fails.
    std::thread echo([&] {
        char buffer[64];
        DWORD done;
        while (kernel32::ReadFile(s.h, buffer, sizeof buffer, &done, nullptr)) {
            if (!write_all(s.h, buffer, done)) break;
        }
    });
    char reply[64];
    DWORD read = 0;
    // Without an OVERLAPPED record the call waits for the reply, even on an overlapped handle.
    ASSERT_TRUE(TransactNamedPipe(c.h, const_cast<char*>("hello"), 5, reply, sizeof reply, &read, nullptr));
    EXPECT_EQ(std::string(reply, read), "hello");
    // Overlapped: marked pending from the start, so the result is waited for, not read stale.
    handle_guard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.Internal = 0;  // a stale success
    ov.hEvent = event.h;
    // The echo may answer before the call returns, so both an immediate success and a pending
    // request are accepted.
    if (!TransactNamedPipe(c.h, const_cast<char*>("again"), 5, reply, sizeof reply, &read, &ov)) {
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    DWORD bytes = 0;
    ASSERT_TRUE(GetOverlappedResult(c.h, &ov, &bytes, TRUE));
    // The length comes from GetOverlappedResult, since read may not be filled in for a request
    // that was pending.
    EXPECT_EQ(std::string(reply, bytes), "again");
    // The close comes before the join, because the echo thread is blocked in ReadFile until the
    // pipe breaks.
    c.close();
    echo.join();
}

// CancelIoEx racing the bytes that complete a read: each request ends once,
// with its byte or 995, and gives exactly one packet.
TEST_F(NamedPipeTest, CancelRacesCompletion) {
    const auto n = name("race");
    handle_guard s(server(n, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED));
    handle_guard c(client(n));
    ASSERT_TRUE(c.valid());
    handle_guard port(CreateIoCompletionPort(s.h, nullptr, 1, 0));
    int completed = 0, cancelled = 0;
    for (int i = 0; i < 300; ++i) {
        char byte = 0;
        // The record and the byte live for one round only, so the round's packet has to be
        // collected before they go out of scope.
        OVERLAPPED ov{};
        const BOOL at_once = kernel32::ReadFile(s.h, &byte, 1, nullptr, &ov);
        // The write runs on its own thread so that it really overlaps the cancel; either may win.
        std::thread writer([&] { write_all(c.h, "z", 1); });
        // The result is ignored, because a failed cancel just means that the byte came first.
        if (!at_once) CancelIoEx(s.h, &ov);
        writer.join();
        DWORD bytes;
        ULONG_PTR key;
        LPOVERLAPPED got;
        const BOOL ok = GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 5000);
        // Checked before ok is used: a null record would mean that no packet came within 5
        // seconds.
        ASSERT_EQ(got, &ov);
        if (ok) {
            ++completed;
            EXPECT_EQ(bytes, 1u);
        } else {
            ++cancelled;
            EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
            // The byte stays in the pipe: take it so the next round starts empty.
            DWORD done;
            OVERLAPPED drain{};
            // The value is nothing but the low bit, so it names no event and only keeps the
            // drain's packet out of the port.
            drain.hEvent = reinterpret_cast<HANDLE>(1);  // no packet for the drain
            // The byte may be taken at once or leave the drain pending; the wait below covers
            // both.
            ASSERT_TRUE(kernel32::ReadFile(s.h, &byte, 1, &done, &drain) || GetLastError() == ERROR_IO_PENDING);
            ASSERT_TRUE(GetOverlappedResult(s.h, &drain, &done, TRUE));
        }
        // A second packet here would mean that the read was ended by both the cancel and the
        // write.
        EXPECT_FALSE(GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 0));
    }
    EXPECT_EQ(completed + cancelled, 300);
}

TEST_F(NamedPipeTest, CloseEndsPendingRequests) {
    const auto n = name("close");
    // A bare handle rather than a guard, because the test closes it itself in the middle.
    HANDLE s = server(n, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
    handle_guard c(client(n));
    handle_guard port(CreateIoCompletionPort(s, nullptr, 9, 0));
    // Four slices of 16 bytes, one for each read, all starting as zero so that a stray write shows
    // at the end.
    std::vector<char> buffers(4 * 16);
    OVERLAPPED ovs[4] = {};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(kernel32::ReadFile(s, &buffers[i * 16], 16, nullptr, &ovs[i]));
    }
    // The close has to end all four reads before it returns, since their records are checked right
    // after without a wait.
    ASSERT_TRUE(kernel32::CloseHandle(s));
    for (int i = 0; i < 4; ++i) {
        // The status is a negative 32-bit number. Going through ULONG fills the upper half with
        // zeros; a direct cast would fill it with ones.
        EXPECT_EQ(ovs[i].Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_CANCELLED)));
    }
    int packets = 0;
    DWORD bytes;
    ULONG_PTR key;
    LPOVERLAPPED got;
    while (!GetQueuedCompletionStatus(port.h, &bytes, &key, &got, 0) && got != nullptr) ++packets;
    // The port outlives the pipe handle, so one packet for each closed read can still be
    // collected.
    EXPECT_EQ(packets, 4);
    // Bytes sent afterwards go nowhere near the buffers.
    write_all(c.h, "late", 4);
    for (char b : buffers) EXPECT_EQ(b, 0);
}

// Shared between a test and its reader thread. The pipe handle is borrowed, and error is 0 when
// the read succeeded.
struct blocked_read {
    HANDLE pipe;
    std::atomic<DWORD> error{0};
};

DWORD WINAPI blocked_reader(LPVOID context) {
    auto* read = static_cast<blocked_read*>(context);
    char byte;
    DWORD done;
    // The last error belongs to the thread, so it has to be saved here; the test's thread could
    // not read it later.
    read->error = kernel32::ReadFile(read->pipe, &byte, 1, &done, nullptr) ? 0 : GetLastError();
    return 0;
}

TEST_F(NamedPipeTest, CancellingAThreadBlockedInRead) {
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    handle_guard read(r), write(w);
    // The thread keeps a pointer to this record, so the test waits for the thread to end before
    // leaving.
    blocked_read context{r};
    HANDLE thread = kernel32::CreateThread(nullptr, 0, blocked_reader, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    handle_guard thread_guard(thread);
    IO_STATUS_BLOCK io{};
    NTSTATUS status;
    // The thread may not be blocked yet: try until its request is there.
    for (int i = 0; i < 500; ++i) {
        // Succeeds only once the thread is inside its read. With 2 ms between tries, the loop
        // allows about a second for that.
        status = NtCancelSynchronousIoFile(thread, nullptr, &io);
        if (status == STATUS_SUCCESS) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(status, STATUS_SUCCESS);
    // Waiting for the thread first makes sure that error has been stored before it is read.
    ASSERT_EQ(kernel32::WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(context.error.load(), ERROR_OPERATION_ABORTED);
    // The thread has finished, so no request is left to cancel, and the same status goes into the
    // block.
    EXPECT_EQ(NtCancelSynchronousIoFile(thread, nullptr, &io), STATUS_NOT_FOUND);
    EXPECT_EQ(io.Status, STATUS_NOT_FOUND);
    EXPECT_EQ(NtCancelSynchronousIoFile(thread, nullptr, nullptr), STATUS_ACCESS_VIOLATION);
}

TEST_F(NamedPipeTest, DeviceControl) {
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    handle_guard read(r), write(w);
    // Starts at 7 so that the 0 checked below must have been written by the call.
    DWORD returned = 7;
    OVERLAPPED ov{};
    EXPECT_FALSE(DeviceIoControl(r, 0x500000, nullptr, 0, nullptr, 0, &returned, &ov));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(returned, 0u);
    // A null input buffer with a length of 4 is refused before the code is looked at; with length
    // 0 the same code gets ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(DeviceIoControl(r, 0x500004, nullptr, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCESS);
    EXPECT_FALSE(DeviceIoControl(r, 0x500004, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // Files: allocated ranges are the file itself.
    std::ofstream(c_root / "f.bin") << std::string(100, 'x');
    handle_guard file(kernel32::CreateFileW(u"C:\\f.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // Offset 10 and length 1000 on a 100-byte file: the answer is cut at the end of the file,
    // which leaves 100 - 10 = 90 bytes from 10.
    LONGLONG in[2] = {10, 1000}, out[2] = {};
    ASSERT_TRUE(DeviceIoControl(file.h, 0x940CF, in, 16, out, 16, &returned, nullptr));
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 90);
    // One entry takes 16 bytes, so 15 cannot hold even the first.
    EXPECT_FALSE(DeviceIoControl(file.h, 0x940CF, in, 16, out, 15, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A negative offset is an invalid argument, not a range to be cut.
    in[0] = -1;
    EXPECT_FALSE(DeviceIoControl(file.h, 0x940CF, in, 16, out, 16, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DeviceIoControl(file.h, 0x900A8, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    // Starts at 9 so that the 0 below is known to come from the call.
    USHORT compression = 9;
    ASSERT_TRUE(DeviceIoControl(file.h, 0x9003C, nullptr, 0, &compression, 2, &returned, nullptr));
    EXPECT_EQ(compression, 0);
    EXPECT_EQ(returned, 2u);
    // The native form keeps the caller's last error and maps through the status table.
    SetLastError(UNTOUCHED);
    IO_STATUS_BLOCK io{};
    // The same request on the same file as above, but the status is returned as it is instead of
    // being turned into a last error.
    EXPECT_EQ(NtDeviceIoControlFile(file.h, nullptr, nullptr, nullptr, &io, 0x900A8, nullptr, 0, nullptr, 0),
              static_cast<NTSTATUS>(0xC0000275));
    EXPECT_EQ(io.Status, static_cast<NTSTATUS>(0xC0000275));
    EXPECT_EQ(NtDeviceIoControlFile(r, nullptr, nullptr, nullptr, &io, 0x500004, nullptr, 0, nullptr, 0),
              static_cast<NTSTATUS>(0xC0000010));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // With no status block to write to, the call returns an access violation as its status instead
    // of faulting.
    EXPECT_EQ(NtFsControlFile(file.h, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0),
              STATUS_ACCESS_VIOLATION);
    char peek[8];
    // The 8-byte output buffer is too small for this request's answer, and that failure too leaves
    // the last error alone.
    EXPECT_EQ(NtFsControlFile(r, nullptr, nullptr, nullptr, &io, 0x11400C, nullptr, 0, peek, 8),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

}  // namespace
}  // namespace velmora::test
