// GetProcessId and GetThreadId: the pseudo handles answered without the host,
// the handle rule before any host call, and real handles through the host
// with their access and kind checked.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "host/services.h"
#include "platform/control.h"
#include "process/process.h"
#include "support/support.h"

namespace velmora::test {
namespace {

constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;

HANDLE handle_of(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }

std::uint64_t calls(std::uint64_t service) { return velmora_control_host_call_count(service); }

class Identity : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        for (HANDLE h : handles_)
            if (h != nullptr) kernel32::CloseHandle(h);
    }
    HANDLE duplicate(HANDLE source, ACCESS_MASK access) {
        HANDLE copy = nullptr;
        const HANDLE self = kernel32::GetCurrentProcess();
        EXPECT_EQ(NtDuplicateObject(self, source, self, &copy, access, 0, 0), 0);
        handles_[count_++] = copy;
        return copy;
    }
    HANDLE handles_[8] = {};
    int count_ = 0;
};

TEST_F(Identity, PseudoHandlesNeedNoHost) {
    EXPECT_EQ(GetProcessId(kernel32::GetCurrentProcess()), kernel32::GetCurrentProcessId());
    EXPECT_EQ(GetThreadId(kernel32::GetCurrentThread()), kernel32::GetCurrentThreadId());
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(calls(host::SERVICE_PROCESS_ID), 0u);
    EXPECT_EQ(calls(host::SERVICE_THREAD_ID), 0u);
}

TEST_F(Identity, HandlesAbove32BitsAreRefusedBeforeTheHost) {
    const HANDLE wide[] = {
        kernel32::GetCurrentThread(),   // the other pseudo handle, for processes
        handle_of(0x100000004),
        handle_of(0xFFFFFFFF00000004),
        handle_of(0x8000000000000000),
    };
    for (HANDLE h : wide) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetProcessId(h), 0u) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    }
    const HANDLE wide_threads[] = {kernel32::GetCurrentProcess(), handle_of(0x100000004), handle_of(0xFFFFFFFF00000008)};
    for (HANDLE h : wide_threads) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetThreadId(h), 0u) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    }
    EXPECT_EQ(calls(host::SERVICE_PROCESS_ID), 0u);
    EXPECT_EQ(calls(host::SERVICE_THREAD_ID), 0u);
}

DWORD WINAPI report_own_id(LPVOID out) {
    *static_cast<DWORD*>(out) = kernel32::GetCurrentThreadId();
    return 0;
}

TEST_F(Identity, HostAnswersRealHandles) {
    const HANDLE process = duplicate(kernel32::GetCurrentProcess(), PROCESS_QUERY_LIMITED_INFORMATION);
    EXPECT_EQ(GetProcessId(process), kernel32::GetCurrentProcessId());
    EXPECT_EQ(calls(host::SERVICE_PROCESS_ID), 1u);

    DWORD seen = 0, reported = 0;
    const HANDLE thread = kernel32::CreateThread(nullptr, 0, report_own_id, &seen, 0, &reported);
    ASSERT_NE(thread, nullptr);
    handles_[count_++] = thread;
    // The id while the thread may still run, then after it ended: the handle keeps it.
    const DWORD early = GetThreadId(thread);
    ASSERT_EQ(kernel32::WaitForSingleObject(thread, 10000), 0u);
    EXPECT_EQ(early, seen);
    EXPECT_EQ(GetThreadId(thread), seen);
    EXPECT_EQ(reported, seen);
    EXPECT_EQ(GetThreadId(duplicate(thread, THREAD_QUERY_LIMITED_INFORMATION)), seen);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Identity, HostRefusalsBecomeLastErrors) {
    const HANDLE process_without_query = duplicate(kernel32::GetCurrentProcess(), SYNCHRONIZE);
    const HANDLE thread_without_query = duplicate(kernel32::GetCurrentThread(), SYNCHRONIZE);
    const HANDLE thread = duplicate(kernel32::GetCurrentThread(), THREAD_QUERY_LIMITED_INFORMATION);
    const HANDLE process = duplicate(kernel32::GetCurrentProcess(), PROCESS_QUERY_LIMITED_INFORMATION);
    struct Row {
        const char* name;
        DWORD(WINAPI* query)(HANDLE);
        HANDLE handle;
        DWORD error;
    } rows[] = {
        {"process without a query right", GetProcessId, process_without_query, ERROR_ACCESS_DENIED},
        {"thread without a query right", GetThreadId, thread_without_query, ERROR_ACCESS_DENIED},
        {"a thread as a process", GetProcessId, thread, ERROR_INVALID_HANDLE},
        {"a process as a thread", GetThreadId, process, ERROR_INVALID_HANDLE},
        {"unknown process handle", GetProcessId, handle_of(0xFFFFFF0), ERROR_INVALID_HANDLE},
        {"unknown thread handle", GetThreadId, handle_of(0xFFFFFF0), ERROR_INVALID_HANDLE},
        {"null process", GetProcessId, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(row.query(row.handle), 0u);
        EXPECT_EQ(GetLastError(), row.error);
    }
}

}  // namespace
}  // namespace velmora::test
