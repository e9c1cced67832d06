// Byte-range locks between handles, and what they do to reads and writes.
#include <atomic>
#include <chrono>
#include <thread>

#include "base/native.h"
#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Checks byte-range locks through two handles that stay open on one 4096-byte file. The fixture
// opens both before each test, so a test can take a lock through one and probe it with reads,
// writes or further locks through the other. The probes only say whether a transfer passed, and
// the reason is read from the last error right after. The Ex forms also leave a status in the
// OVERLAPPED record and signal the event it names, which later tests check.
constexpr DWORD RW = GENERIC_READ_ACCESS | GENERIC_WRITE_ACCESS;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class LockFileTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        make_file("locked", std::string(4096, 'l'));
        // Both opens share reading, writing and deleting, so the second one succeeds and a refusal
        // later in a test comes from a lock, not from the share mode.
        first = open(u"C:\\locked", RW, SHARE_ALL, OPEN_EXISTING);
        second = open(u"C:\\locked", RW, SHARE_ALL, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        ASSERT_NE(second, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // Both handles are closed without a check, so a test that closes one itself has to put an
        // open handle back.
        kernel32::CloseHandle(first);
        kernel32::CloseHandle(second);
        FileTest::TearDown();
    }
    // Transfers of up to BUFFER_BYTES bytes at an offset.
    static constexpr DWORD BUFFER_BYTES = 256;
    // The position travels in the OVERLAPPED record, so neither handle's file pointer matters.
    // length must not exceed BUFFER_BYTES, since nothing here checks it.
    static bool read_at(HANDLE h, DWORD offset, DWORD length) {
        char buffer[BUFFER_BYTES];
        OVERLAPPED at{};
        at.u.Offset = offset;
        DWORD done;
        return kernel32::ReadFile(h, buffer, length, &done, &at);
    }
    static bool write_at(HANDLE h, DWORD offset, DWORD length) {
        // Writes replace the file's letters with zeros; the tests look only at whether the write
        // passed.
        const char buffer[BUFFER_BYTES] = {};
        OVERLAPPED at{};
        at.u.Offset = offset;
        DWORD done;
        return kernel32::WriteFile(h, buffer, length, &done, &at);
    }
    HANDLE first = INVALID_HANDLE_VALUE;
    HANDLE second = INVALID_HANDLE_VALUE;
};

TEST_F(LockFileTest, ExclusiveLocksKeepOtherHandlesOut) {
    // The arguments are offset low, offset high, length low, length high, so this locks bytes 100
    // to 149.
    ASSERT_TRUE(LockFile(first, 100, 0, 50, 0));
    // Edges of the lock on 100 to 149: 11 bytes at 90 end on byte 100 and collide by one byte,
    // while 100 bytes at 0 end on 99 and 10 bytes at 150 start just past it.
    struct Case {
        DWORD offset, length;
        bool read_ok, write_ok;
    } cases[] = {
        {100, 10, false, false}, {140, 20, false, false}, {90, 11, false, false},
        {150, 10, true, true},   {0, 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes at " << c.offset);
        EXPECT_EQ(read_at(second, c.offset, c.length), c.read_ok);
        // The last error is read before write_at runs, because that call may replace it.
        if (!c.read_ok) {
            EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
        }
        EXPECT_EQ(write_at(second, c.offset, c.length), c.write_ok);
        // The handle that holds the lock reads and writes it freely.
        EXPECT_TRUE(read_at(first, c.offset, c.length));
        EXPECT_TRUE(write_at(first, c.offset, c.length));
    }
    EXPECT_FALSE(LockFile(second, 120, 0, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(LockFile(first, 120, 0, 1, 0));  // nor twice through one handle
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // The range is right but the lock belongs to the first handle, so the second cannot release
    // it.
    EXPECT_FALSE(UnlockFile(second, 100, 0, 50, 0));
    EXPECT_EQ(GetLastError(), 158u);
    EXPECT_FALSE(UnlockFile(first, 100, 0, 49, 0));  // only the exact range unlocks
    EXPECT_EQ(GetLastError(), 158u);
    ASSERT_TRUE(UnlockFile(first, 100, 0, 50, 0));
    // The same read and one-byte lock that were refused above now pass, so the lock alone was
    // holding them off.
    EXPECT_TRUE(read_at(second, 100, 10));
    EXPECT_TRUE(LockFile(second, 120, 0, 1, 0));
}

TEST_F(LockFileTest, SharedLocksLetEveryoneReadAndNobodyWrite) {
    OVERLAPPED at{};
    at.u.Offset = 0;
    // Flag 2 asks for an exclusive lock and flag 1 for an answer without waiting. So 1 is shared,
    // 3 is exclusive and fails at once, and 2 alone waits.
    ASSERT_TRUE(LockFileEx(first, 1, 0, 200, 0, &at));
    EXPECT_EQ(at.Internal, 0u);
    OVERLAPPED again{};
    EXPECT_TRUE(LockFileEx(second, 1, 0, 100, 0, &again));
    EXPECT_TRUE(read_at(second, 10, 10));
    EXPECT_FALSE(write_at(second, 10, 10));
    EXPECT_FALSE(write_at(first, 10, 10));  // a shared lock holds off its own handle's writes too
    OVERLAPPED exclusive{};
    EXPECT_FALSE(LockFileEx(second, 3, 0, 10, 0, &exclusive));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // Internal is as wide as a pointer, so the cast compares only the 32 bits of the status.
    EXPECT_EQ(static_cast<DWORD>(exclusive.Internal), 0xC0000054u);
    EXPECT_EQ(exclusive.InternalHigh, 0u);
    OVERLAPPED unlock{};
    EXPECT_TRUE(UnlockFileEx(second, 0, 100, 0, &unlock));
    // The first unlock used up the second handle's only lock, and the failure is also recorded in
    // the same record.
    EXPECT_FALSE(UnlockFileEx(second, 0, 100, 0, &unlock));
    EXPECT_EQ(static_cast<DWORD>(unlock.Internal), 0xC000007Eu);
}

TEST_F(LockFileTest, ExFormsCheckTheirArguments) {
    OVERLAPPED at{};
    struct Case {
        DWORD flags, reserved;
        OVERLAPPED* overlapped;
    } cases[] = {{4, 0, &at}, {0, 1, &at}, {3, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", reserved " << c.reserved
                                        << (c.overlapped ? "" : ", no overlapped record"));
        EXPECT_FALSE(LockFileEx(first, c.flags, c.reserved, 1, 0, c.overlapped));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(UnlockFileEx(first, 1, 1, 0, &at));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Zero calls show that bad arguments are turned away before the host is asked for a lock.
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_BYTE_RANGE_LOCK), 0u);
    // The low 32 bits of this value are all zero, so cutting it to 32 bits would lose the
    // difference from a null handle.
    const HANDLE wide = reinterpret_cast<HANDLE>(ULONG_PTR{1} << 34);
    EXPECT_FALSE(LockFile(wide, 0, 0, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(LockFileEx(wide, 3, 0, 1, 0, &at));
    EXPECT_EQ(static_cast<DWORD>(at.Internal), 0xC0000008u);
}

TEST_F(LockFileTest, ZeroLengthAndWholeFileRanges) {
    EXPECT_TRUE(LockFile(first, 10, 0, 0, 0));  // a lock of no bytes conflicts with nothing
    EXPECT_TRUE(LockFile(second, 10, 0, 0, 0));
    EXPECT_TRUE(read_at(second, 10, 1));
    EXPECT_TRUE(UnlockFile(first, 10, 0, 0, 0));
    // The second handle still has its zero-length lock at 10, yet this lock from 0 over 2^64 - 1
    // bytes is granted.
    EXPECT_TRUE(LockFile(first, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_FALSE(write_at(second, 4000, 1));
    // High 0x10 and low 0xFFFFFFF0 make offset 0x10FFFFFFF0, far past the end of the file; locks
    // conflict there too.
    EXPECT_FALSE(LockFile(second, 0xFFFFFFF0, 0x10, 1, 0));
    EXPECT_TRUE(UnlockFile(first, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_TRUE(write_at(second, 4000, 1));
}

TEST_F(LockFileTest, AWaitingLockIsGrantedWhenTheHolderUnlocks) {
    ASSERT_TRUE(LockFile(first, 0, 0, 10, 0));
    std::atomic<bool> granted{false};
    std::thread waiter([&] {
        OVERLAPPED at{};
        if (LockFileEx(second, 2, 0, 10, 0, &at)) granted = true;
    });
    // The pause gives the waiter time to block. If the thread starts late, the check below still
    // holds, so a slow machine cannot fail it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted.load());
    // The unlock has to come before the join, or the waiter would never return.
    ASSERT_TRUE(UnlockFile(first, 0, 0, 10, 0));
    waiter.join();
    EXPECT_TRUE(granted.load());
    // The lock now belongs to the second handle, although another thread took it.
    EXPECT_FALSE(read_at(first, 0, 5));
}

TEST_F(LockFileTest, ExFormsAndOverlappedTransfersSignalTheirEvent) {
    struct Case {
        ULONG_PTR low_bit;
    } cases[] = {{0}, {1}};  // the low bit only keeps completion ports out
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event handle low bit " << c.low_bit);
        HANDLE event = nullptr;
        // A notification event stays set until it is reset, so each step below resets it to prove
        // that the next call signals it again.
        ASSERT_EQ(NtCreateEvent(&event, 0x1F0003, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
        OVERLAPPED at{};
        // Only the record carries the marked value; waits, resets and the close use the plain
        // handle.
        at.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | c.low_bit);
        ASSERT_TRUE(LockFileEx(first, 3, 0, 10, 0, &at));
        EXPECT_EQ(kernel32::WaitForSingleObject(event, 0), 0u);
        NtResetEvent(event, nullptr);
        ASSERT_TRUE(UnlockFileEx(first, 0, 10, 0, &at));
        EXPECT_EQ(kernel32::WaitForSingleObject(event, 0), 0u);
        NtResetEvent(event, nullptr);
        char buffer[8];
        DWORD done = 0;
        ASSERT_TRUE(kernel32::ReadFile(first, buffer, sizeof buffer, &done, &at));
        EXPECT_EQ(kernel32::WaitForSingleObject(event, 0), 0u);
        kernel32::CloseHandle(event);
    }
}

TEST_F(LockFileTest, ClosingAHandleReleasesItsLocks) {
    ASSERT_TRUE(LockFile(second, 0, 0, 100, 0));
    kernel32::CloseHandle(second);
    // Reopened so that TearDown has a valid handle to close. No unlock was called, so the lock
    // below passes only if closing released the range.
    second = open(u"C:\\locked", RW, SHARE_ALL, OPEN_EXISTING);
    EXPECT_TRUE(LockFile(first, 0, 0, 100, 0));
}

}  // namespace
}  // namespace velmora::test
