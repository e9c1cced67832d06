// ReadProcessMemory and WriteProcessMemory: the copy routine's steps in order,
// the probe over read-only pages, guard pages, unmapped pages and ranges that
// wrap, and the count written from the handle check on.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <velmora/memory.h>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

class ProcessMemory : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        page_ = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        pages_ = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(pages_, nullptr);
        // Page 0 read-write, page 1 read-only, page 2 reserved only.
        ASSERT_NE(VirtualAlloc(pages_, 2 * page_, MEM_COMMIT, PAGE_READWRITE), nullptr);
        std::memset(pages_, 0x5A, 2 * page_);
        DWORD old;
        ASSERT_TRUE(VirtualProtect(pages_ + page_, page_, PAGE_READONLY, &old));
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        VirtualFree(pages_, 0, MEM_RELEASE);
        ProcessTest::TearDown();
    }
    SIZE_T page_ = 0;
    BYTE* pages_ = nullptr;
};

const HANDLE SELF = reinterpret_cast<HANDLE>(~ULONG_PTR{0});

TEST_F(ProcessMemory, CopiesWithinTheProcess) {
    BYTE source[64];
    for (int i = 0; i < 64; ++i) source[i] = static_cast<BYTE>(i);
    SIZE_T count = 1234;
    EXPECT_TRUE(WriteProcessMemory(SELF, pages_, source, sizeof source, &count));
    EXPECT_EQ(count, 64u);
    BYTE back[64] = {};
    EXPECT_TRUE(ReadProcessMemory(SELF, pages_, back, sizeof back, &count));
    EXPECT_EQ(std::memcmp(back, source, sizeof back), 0);
    // Overlapping ranges move as memmove does, both ways.
    EXPECT_TRUE(ReadProcessMemory(SELF, pages_, pages_ + 1, 63, nullptr));
    EXPECT_EQ(pages_[63], 62);
    EXPECT_TRUE(ReadProcessMemory(SELF, pages_ + 2, pages_, 8, nullptr));
    EXPECT_EQ(pages_[0], 1);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(ProcessMemory, RefusalsInTheRoutinesOrder) {
    BYTE buffer[32] = {};
    BYTE* readonly = pages_ + page_;
    BYTE* reserved = pages_ + 2 * page_;
    struct Row {
        const char* name;
        bool write;  // WriteProcessMemory (buffer -> address), else ReadProcessMemory (address -> buffer)
        HANDLE process;
        void* address;
        SIZE_T size;
        DWORD error;
        SIZE_T count;
    } rows[] = {
        {"write to a read-only page", true, SELF, readonly, 16, ERROR_NOACCESS, 0},
        {"write into a reserved page", true, SELF, reserved - 8, 16, ERROR_NOACCESS, 0},
        {"read from a reserved page", false, SELF, reserved - 8, 16, ERROR_PARTIAL_COPY, 0},
        {"read-only pages read", false, SELF, readonly, 16, 0, 16},
        {"another process", true, handle_of(0x44), pages_, 16, ERROR_NOT_SUPPORTED, 0},
        {"null process", false, nullptr, pages_, 16, ERROR_INVALID_HANDLE, 0},
        {"a source that wraps", false, SELF, reinterpret_cast<void*>(~ULONG_PTR{0} - 4), 16, ERROR_PARTIAL_COPY, 0},
        {"a destination that wraps", true, SELF, reinterpret_cast<void*>(~ULONG_PTR{0} - 4), 16, ERROR_NOACCESS, 0},
        {"no bytes: no probe", true, SELF, reserved, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SIZE_T count = 777;
        SetLastError(UNTOUCHED);
        const BOOL ok = row.write ? WriteProcessMemory(row.process, row.address, buffer, row.size, &count)
                                  : ReadProcessMemory(row.process, row.address, buffer, row.size, &count);
        EXPECT_EQ(ok, row.error == 0) << row.name;
        EXPECT_EQ(GetLastError(), row.error == 0 ? UNTOUCHED : row.error) << row.name;
        EXPECT_EQ(count, row.count) << row.name;
    }
    EXPECT_EQ(readonly[0], 0x5A);
}

TEST_F(ProcessMemory, GuardPagesAreNotRead) {
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages_, page_, PAGE_READWRITE | PAGE_GUARD, &old));
    BYTE buffer[16];
    SIZE_T count = 9;
    EXPECT_FALSE(ReadProcessMemory(SELF, pages_, buffer, sizeof buffer, &count));
    EXPECT_EQ(GetLastError(), ERROR_PARTIAL_COPY);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(VirtualProtect(pages_, page_, PAGE_READWRITE, &old));
}

TEST_F(ProcessMemory, AnUnwritableCountFailsFirstAndIsNotWritten) {
    BYTE buffer[16];
    auto* count = reinterpret_cast<SIZE_T*>(pages_ + page_);  // the read-only page
    EXPECT_FALSE(ReadProcessMemory(nullptr, pages_, buffer, sizeof buffer, count));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(pages_[page_], 0x5A);
    auto* last = reinterpret_cast<SIZE_T*>(~ULONG_PTR{0} - 6);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(ReadProcessMemory(SELF, pages_, buffer, sizeof buffer, last));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST_F(ProcessMemory, TheStackIsReadable) {
    volatile BYTE local[64];
    for (int i = 0; i < 64; ++i) local[i] = static_cast<BYTE>(i * 3);
    BYTE copy[64];
    EXPECT_TRUE(ReadProcessMemory(SELF, const_cast<BYTE*>(local), copy, sizeof copy, nullptr));
    EXPECT_EQ(copy[10], 30);
}

}  // namespace
}  // namespace velmora::test
