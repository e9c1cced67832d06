// Pipes and completion ports beside the peers a user would pick: 64 KiB
// transfers between two threads over CreatePipe and a byte-mode named pipe
// beside pipe(2) and socketpair(AF_UNIX, SOCK_STREAM); 64-byte
// TransactNamedPipe round trips beside a SOCK_SEQPACKET ping-pong; post and
// remove on a port (one packet, batches of 64) beside a mutex and
// condition-variable queue and an eventfd-signalled queue.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.h"
#include "file/file.h"

namespace {

namespace k32 = velmora::kernel32;

// Three shapes of traffic are measured. Bulk transfers run a writer thread against the timed
// reader through one shared template, with the pipe type supplied as a pair of callables. Round
// trips use an echo thread that returns what it receives until the near end goes away. Queue tests
// stay on one thread and put in a whole batch before taking it out, so they show the cost of the
// operations and not of waking another thread. In the threaded cases the helper is joined before
// the handles it uses are closed.
constexpr DWORD CHUNK = 64 * 1024;

// One iteration moves 64 KiB from a writer thread to this one.
template <typename Write, typename Read>
void transfer(benchmark::State& state, Write write, Read read) {
    std::vector<char> out(CHUNK, 'x'), in(CHUNK);
    // The writer needs its count before the loop starts. It equals the number of timed rounds, so
    // the bytes written match the bytes read and the join below can finish.
    const auto rounds = static_cast<size_t>(state.max_iterations);
    std::thread writer([&] {
        for (size_t i = 0; i < rounds; ++i) write(out.data(), CHUNK);
    });
    for (auto _ : state) {
        // A read may return less than asked, so the round goes on until 64 KiB have arrived.
        // Asking only for the rest keeps it out of the next round's data: after 40000 bytes it
        // asks for 25536.
        size_t got = 0;
        while (got < CHUNK) got += read(in.data(), CHUNK - got);
    }
    writer.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * CHUNK);
}

void create_pipe_64k(benchmark::State& state) {
    HANDLE r, w;
    CreatePipe(&r, &w, nullptr, CHUNK);
    // The callables capture the handles by reference, which holds because transfer joins the
    // writer before it returns.
    transfer(
        state, [&](const char* p, DWORD n) { DWORD d; k32::WriteFile(w, p, n, &d, nullptr); },
        [&](char* p, DWORD n) { DWORD d = 0; k32::ReadFile(r, p, n, &d, nullptr); return size_t{d}; });
    k32::CloseHandle(r);
    k32::CloseHandle(w);
}

void named_pipe_64k(benchmark::State& state) {
    // The process id picks the last letter, so that parallel runs are less likely to share a name:
    // id 1000 gives 1000 % 26 = 12, which is 'm'.
    const std::u16string name = u"\\\\.\\pipe\\velmora-bench-" + std::u16string(1, char16_t(u'a' + getpid() % 26));
    HANDLE s = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, CHUNK, CHUNK, 0, nullptr);
    // The open comes after CreateNamedPipeW because a client can only connect to an instance that
    // exists.
    HANDLE c = k32::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    transfer(
        state, [&](const char* p, DWORD n) { DWORD d; k32::WriteFile(c, p, n, &d, nullptr); },
        [&](char* p, DWORD n) { DWORD d = 0; k32::ReadFile(s, p, n, &d, nullptr); return size_t{d}; });
    k32::CloseHandle(c);
    k32::CloseHandle(s);
}

template <typename Make>
void descriptors_64k(benchmark::State& state, Make make) {
    int fds[2];
    make(fds);
    transfer(
        state,
        [&](const char* p, DWORD n) {
            // write may accept only part of the data, so the rest is sent from where it stopped.
            for (DWORD done = 0; done < n;) done += static_cast<DWORD>(write(fds[1], p + done, n - done));
        },
        [&](char* p, DWORD n) { return static_cast<size_t>(read(fds[0], p, n)); });
    close(fds[0]);
    close(fds[1]);
}

void pipe2_64k(benchmark::State& state) {
    descriptors_64k(state, [](int* fds) {
        pipe(fds);
        // Sets the capacity to one chunk, the size also requested from CreatePipe.
        fcntl(fds[1], F_SETPIPE_SZ, CHUNK);
    });
}

void socketpair_64k(benchmark::State& state) {
    descriptors_64k(state, [](int* fds) { socketpair(AF_UNIX, SOCK_STREAM, 0, fds); });
}

// One iteration: 64 bytes there and back.
void transact_64(benchmark::State& state) {
    // The extra "t" keeps this name apart from the one in named_pipe_64k.
    const std::u16string name = u"\\\\.\\pipe\\velmora-bench-t" + std::u16string(1, char16_t(u'a' + getpid() % 26));
    HANDLE s = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096,
                                4096, 0, nullptr);
    HANDLE c = k32::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A client handle starts in byte-read mode even on a message pipe, and TransactNamedPipe needs
    // message-read mode.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(c, &mode, nullptr, nullptr);
    std::thread echo([&] {
        char buffer[64];
        DWORD done;
        // done carries the received length into the write, so the reply has the size of the
        // request. The loop ends when a call fails, which the closing of the client brings about.
        while (k32::ReadFile(s, buffer, sizeof buffer, &done, nullptr) && k32::WriteFile(s, buffer, done, &done, nullptr)) {
        }
    });
    char out[64] = {}, in[64];
    for (auto _ : state) {
        DWORD read = 0;
        TransactNamedPipe(c, out, sizeof out, in, sizeof in, &read, nullptr);
    }
    // Closing the client first makes the echo thread's ReadFile fail and lets the join return. The
    // server handle must stay open until then, because that thread still uses it.
    k32::CloseHandle(c);
    echo.join();
    k32::CloseHandle(s);
}

void seqpacket_64(benchmark::State& state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    std::thread echo([&] {
        char buffer[64];
        ssize_t n;
        while ((n = recv(fds[1], buffer, sizeof buffer, 0)) > 0) send(fds[1], buffer, static_cast<size_t>(n), 0);
    });
    char out[64] = {}, in[64];
    for (auto _ : state) {
        send(fds[0], out, sizeof out, 0);
        recv(fds[0], in, sizeof in, 0);
    }
    // The shutdown makes the peer's recv return 0, which ends the echo loop. Both descriptors are
    // closed only after the join.
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
}

// One iteration posts `batch` packets and removes them (one thread).
void port_post_remove(benchmark::State& state) {
    const auto batch = static_cast<ULONG>(state.range(0));
    // INVALID_HANDLE_VALUE with a null port creates a new port tied to no file, so only posted
    // packets arrive.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    std::vector<OVERLAPPED_ENTRY> entries(batch);
    for (auto _ : state) {
        for (ULONG i = 0; i < batch; ++i) PostQueuedCompletionStatus(port, i, i, nullptr);
        // A single packet is removed with the plain call. Larger batches use the Ex form, which
        // can return up to batch entries at once. The packets are already queued, so the infinite
        // timeout has nothing to wait for.
        if (batch == 1) {
            DWORD bytes;
            ULONG_PTR key;
            LPOVERLAPPED ov;
            GetQueuedCompletionStatus(port, &bytes, &key, &ov, INFINITE);
        } else {
            ULONG removed;
            GetQueuedCompletionStatusEx(port, entries.data(), batch, &removed, INFINITE, FALSE);
        }
    }
    k32::CloseHandle(port);
}

struct packet {
    ULONG_PTR key;
    DWORD bytes;
};

void condition_variable_queue(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    std::mutex m;
    std::condition_variable cv;
    std::deque<packet> queue;
    std::vector<packet> taken(batch);
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i) {
            // The lock is taken and released per packet, matching one post call per packet on the
            // port.
            std::lock_guard lock(m);
            queue.push_back({i, DWORD(i)});
            cv.notify_one();
        }
        std::unique_lock lock(m);
        // The packets were pushed by this same thread, so the condition already holds and the wait
        // returns without sleeping.
        cv.wait(lock, [&] { return !queue.empty(); });
        for (size_t i = 0; i < batch && !queue.empty(); ++i) {
            taken[i] = queue.front();
            queue.pop_front();
        }
    }
}

void eventfd_queue(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    // Without EFD_SEMAPHORE a read returns the whole counter and resets it to zero, so 64 writes
    // of 1 are consumed by one read that yields 64.
    const int fd = eventfd(0, 0);
    std::mutex m;
    std::deque<packet> queue;
    std::vector<packet> taken(batch);
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i) {
            {
                // The inner scope releases the mutex before the write, so the system call is made
                // without holding it.
                std::lock_guard lock(m);
                queue.push_back({i, DWORD(i)});
            }
            const std::uint64_t one = 1;
            if (write(fd, &one, sizeof one) < 0) break;
        }
        std::uint64_t count;
        if (read(fd, &count, sizeof count) < 0) break;
        std::lock_guard lock(m);
        for (size_t i = 0; i < batch && !queue.empty(); ++i) {
            taken[i] = queue.front();
            queue.pop_front();
        }
    }
    close(fd);
}

}  // namespace

BENCHMARK(create_pipe_64k);
BENCHMARK(named_pipe_64k);
BENCHMARK(pipe2_64k);
BENCHMARK(socketpair_64k);
BENCHMARK(transact_64);
BENCHMARK(seqpacket_64);
// The queue benchmarks take the same two batch sizes, so rows with equal arguments compare
// directly.
BENCHMARK(port_post_remove)->Arg(1)->Arg(64);
BENCHMARK(condition_variable_queue)->Arg(1)->Arg(64);
BENCHMARK(eventfd_queue)->Arg(1)->Arg(64);
BENCHMARK_MAIN();
