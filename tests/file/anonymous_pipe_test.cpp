// Anonymous pipes: creation, bytes against those sent, peeking, broken ends,
// closing under a blocked reader, and descriptors given back.
#include <gtest/gtest.h>
#include <dirent.h>

#include <random>
#include <thread>
#include <vector>

#include "base/handle_kind.h"
#include "file_fixture.h"

namespace velmora::test {
namespace {

using AnonymousPipeTest = FileTest;

struct pipe_pair {
    handle_guard read{INVALID_HANDLE_VALUE};
    handle_guard write{INVALID_HANDLE_VALUE};
    explicit pipe_pair(DWORD size = 0) {
        HANDLE r, w;
        if (CreatePipe(&r, &w, nullptr, size)) {
            read.h = r;
            write.h = w;
        }
    }
};

int open_descriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

TEST_F(AnonymousPipeTest, CreationRefusals) {
    HANDLE r = nullptr, w = nullptr;
    EXPECT_FALSE(CreatePipe(nullptr, &w, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CreatePipe(&r, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char descriptor[64] = {};
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
    EXPECT_FALSE(CreatePipe(&r, &w, &sa, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(r, INVALID_HANDLE_VALUE);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
}

TEST_F(AnonymousPipeTest, EndsAreHostIoPipesThatInheritAsAsked) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
    handle_guard read(r), write(w);
    EXPECT_TRUE(is_host_io_handle(r));
    EXPECT_TRUE(is_host_io_handle(w));
    EXPECT_EQ(GetFileType(r), FILE_TYPE_PIPE);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(r, &flags));
    EXPECT_EQ(flags, HANDLE_FLAG_INHERIT);
    DWORD done = 0;
    // Each end goes one way.
    char byte = 'x';
    EXPECT_FALSE(kernel32::WriteFile(r, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(kernel32::ReadFile(w, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Random chunkings from 1 byte to 1 MiB between two threads: the bytes read
// are the bytes sent, in order.
TEST_F(AnonymousPipeTest, BytesArriveAsSentInAnyChunking) {
    pipe_pair p;
    ASSERT_TRUE(p.read.valid());
    std::mt19937 random(7);
    std::vector<unsigned char> sent(4 << 20);
    for (auto& b : sent) b = static_cast<unsigned char>(random());
    std::thread writer([&] {
        std::mt19937 sizes(11);
        size_t at = 0;
        while (at < sent.size()) {
            const size_t chunk = std::min<size_t>(sent.size() - at, 1u << (sizes() % 21));
            DWORD done = 0;
            if (!kernel32::WriteFile(p.write.h, sent.data() + at, DWORD(chunk), &done, nullptr)) break;
            at += done;
        }
        p.write.close();
    });
    std::vector<unsigned char> got;
    std::vector<unsigned char> buffer(1 << 20);
    std::mt19937 sizes(13);
    for (;;) {
        DWORD done = 0;
        const DWORD want = DWORD(1u << (sizes() % 21));
        if (!kernel32::ReadFile(p.read.h, buffer.data(), want, &done, nullptr)) {
            EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
            break;
        }
        got.insert(got.end(), buffer.begin(), buffer.begin() + done);
    }
    writer.join();
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

TEST_F(AnonymousPipeTest, PeekCountsWithoutTaking) {
    pipe_pair p;
    DWORD done = 0;
    ASSERT_TRUE(kernel32::WriteFile(p.write.h, "hello", 5, &done, nullptr));
    char buffer[8] = {};
    DWORD read = 9, available = 9, left = 9;
    ASSERT_TRUE(PeekNamedPipe(p.read.h, buffer, 3, &read, &available, &left));
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(available, 5u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    ASSERT_TRUE(PeekNamedPipe(p.read.h, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 5u);
    ASSERT_TRUE(kernel32::ReadFile(p.read.h, buffer, 8, &done, nullptr));
    EXPECT_EQ(done, 5u);
    ASSERT_TRUE(PeekNamedPipe(p.read.h, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 0u);
    // Only pipes can be peeked at.
    std::ofstream(c_root / "f.txt") << "x";
    handle_guard file(kernel32::CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(PeekNamedPipe(file.h, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(PeekNamedPipe(reinterpret_cast<HANDLE>(0x50000FF3), nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(AnonymousPipeTest, ClosedEnds) {
    {
        pipe_pair p;
        DWORD done = 0;
        ASSERT_TRUE(kernel32::WriteFile(p.write.h, "ab", 2, &done, nullptr));
        p.write.close();
        char buffer[4];
        // What was written is still read, then the pipe is broken.
        ASSERT_TRUE(kernel32::ReadFile(p.read.h, buffer, 4, &done, nullptr));
        EXPECT_EQ(done, 2u);
        EXPECT_FALSE(kernel32::ReadFile(p.read.h, buffer, 4, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
        DWORD available;
        EXPECT_FALSE(PeekNamedPipe(p.read.h, nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    }
    {
        // Writing with the reader gone fails instead of raising a signal.
        pipe_pair p;
        p.read.close();
        DWORD done = 7;
        EXPECT_FALSE(kernel32::WriteFile(p.write.h, "ab", 2, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
        EXPECT_EQ(done, 0u);
    }
}

// A reader blocked on an empty pipe ends with 995 when its handle is closed.
TEST_F(AnonymousPipeTest, BlockedReadersEnd) {
    pipe_pair p;
    DWORD error = 0;
    const HANDLE read = p.read.h;
    p.read.h = INVALID_HANDLE_VALUE;  // closed below, by hand
    std::thread reader([&] {
        char buffer[4];
        DWORD done;
        if (!kernel32::ReadFile(read, buffer, 4, &done, nullptr)) error = GetLastError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(kernel32::CloseHandle(read));
    reader.join();
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
}

TEST_F(AnonymousPipeTest, CancelIoOnAPipeWithNothingPending) {
    pipe_pair p;
    EXPECT_TRUE(CancelIo(p.read.h));
    OVERLAPPED ov{};
    EXPECT_FALSE(CancelIoEx(p.read.h, &ov));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    EXPECT_FALSE(CancelIo(reinterpret_cast<HANDLE>(0x50000FF3)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(AnonymousPipeTest, DescriptorsAreGivenBack) {
    const int before = open_descriptors();
    for (int i = 0; i < 50; ++i) {
        pipe_pair p;
        DWORD done;
        ASSERT_TRUE(kernel32::WriteFile(p.write.h, "x", 1, &done, nullptr));
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(AnonymousPipeTest, OverlappedResults) {
    OVERLAPPED ov{};
    ov.Internal = static_cast<ULONG_PTR>(STATUS_PENDING);
    DWORD bytes = 5;
    EXPECT_FALSE(GetOverlappedResult(nullptr, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    ov.Internal = 0;
    ov.InternalHigh = 42;
    EXPECT_TRUE(GetOverlappedResult(nullptr, &ov, &bytes, FALSE));
    EXPECT_EQ(bytes, 42u);
    ov.Internal = static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_CANCELLED));
    ov.InternalHigh = 0;
    EXPECT_FALSE(GetOverlappedResult(nullptr, &ov, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
}

}  // namespace
}  // namespace velmora::test
