// Thread priorities and priority classes: the handle rule before any host
// call, the class test before everything, and values kept exactly by the host
// without touching Linux scheduling.
#include <sched.h>
#include <sys/resource.h>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using Priority = ProcessTest;

TEST_F(Priority, HandleRuleRefusesWideHandlesBeforeTheHost) {
    for (HANDLE h : WIDE_HANDLES) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ERROR_RETURN) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetThreadPriority(h, 0)) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetPriorityClass(h), 0u) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    }
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetPriorityClass(kernel32::GetCurrentThread()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(calls(host::SERVICE_HANDLE_QUERY), 0u);
    EXPECT_EQ(calls(host::SERVICE_PRIORITY_CLASS), 0u);
    // Either pseudo handle passes the thread priorities' rule; the host knows the process is no thread.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetThreadPriority(kernel32::GetCurrentProcess()), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(calls(host::SERVICE_HANDLE_QUERY), 1u);
}

TEST_F(Priority, ThreadPrioritiesAreKeptExactly) {
    const HANDLE self = kernel32::GetCurrentThread();
    const int before = getpriority(PRIO_PROCESS, 0);
    for (int p : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                  THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL}) {
        EXPECT_TRUE(SetThreadPriority(self, p)) << p;
        EXPECT_EQ(GetThreadPriority(self), p);
    }
    // Outside the published set: the host refuses it and keeps the last value.
    for (int p : {3, -3, 16, 0x7FFFFFFF}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetThreadPriority(self, p)) << p;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << p;
    }
    EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
    EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_NORMAL));
}

TEST_F(Priority, ClassIsCheckedFirstAndKeptWithoutTouchingTheMachine) {
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetPriorityClass(handle_of(0x100000004), 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(calls(host::SERVICE_PRIORITY_CLASS), 0u);

    SetLastError(UNTOUCHED);
    const HANDLE self = kernel32::GetCurrentProcess();
    const int policy = sched_getscheduler(0);
    const int nice = getpriority(PRIO_PROCESS, 0);
    for (DWORD c : {IDLE_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                    HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}) {
        EXPECT_TRUE(SetPriorityClass(self, c)) << c;
        EXPECT_EQ(GetPriorityClass(self), c);
        EXPECT_EQ(sched_getscheduler(0), policy);
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), nice);
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Priority, UnknownNativeClassGivesZeroAndKeepsTheError) {
    // The host's block says nothing (a forced answer of 0 leaves it 0).
    velmora_control_force_host_result(host::SERVICE_PRIORITY_CLASS, 0, 1);
    EXPECT_EQ(GetPriorityClass(kernel32::GetCurrentProcess()), 0u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

}  // namespace
}  // namespace velmora::test
