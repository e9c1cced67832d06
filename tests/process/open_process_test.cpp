// Opening processes and threads: a child started with posix_spawn stands for
// another process (its id, times, class, image name and a wait that ends when
// it exits); threads are opened by their Linux tids.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/process/process_fixture.h"

extern char** environ;

namespace velmora::test {
namespace {

using OpenProcessTest = ProcessTest;

std::uint64_t filetime_now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 116444736000000000ull + std::uint64_t(now.tv_sec) * 10000000 + std::uint64_t(now.tv_nsec) / 100;
}

std::uint64_t value_of(const FILETIME& t) { return std::uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

TEST_F(OpenProcessTest, AChildProcessAnswersFromProc) {
    pid_t child = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "0.5";
    char* argv[] = {sleep_name, seconds, nullptr};
    const std::uint64_t before = filetime_now();
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    const HANDLE process = keep(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, DWORD(child)));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(process) >> 32, 0u);
    EXPECT_EQ(GetProcessId(process), DWORD(child));

    FILETIME creation, exit, kernel, user;
    EXPECT_TRUE(GetProcessTimes(process, &creation, &exit, &kernel, &user));
    // The kernel counts start times in clock ticks (10 ms).
    EXPECT_GE(value_of(creation) + 200000, before);
    EXPECT_LE(value_of(creation), filetime_now() + 200000);
    EXPECT_EQ(value_of(exit), 0u);

    EXPECT_EQ(GetPriorityClass(process), NORMAL_PRIORITY_CLASS);
    EXPECT_FALSE(SetPriorityClass(process, HIGH_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    USHORT machine = 1, native = 0;
    EXPECT_TRUE(IsWow64Process2(process, &machine, &native));
    EXPECT_EQ(machine, IMAGE_FILE_MACHINE_UNKNOWN);
    EXPECT_EQ(native, IMAGE_FILE_MACHINE_AMD64);

    // /usr/bin/sleep lies under no drive root.
    WCHAR name[260];
    SetLastError(UNTOUCHED);
    const HANDLE readable = keep(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(child)));
    EXPECT_EQ(K32GetModuleFileNameExW(readable, nullptr, name, 260), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    DWORD size = 260;
    EXPECT_FALSE(QueryFullProcessImageNameW(process, 0, name, &size));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_EQ(kernel32::WaitForSingleObject(process, 0), 0x102u);
    EXPECT_EQ(kernel32::WaitForSingleObject(process, 10000), 0u);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(OpenProcessTest, AChildUnderADriveRootIsNamedByItsDosPath) {
    char path[1024];
    ASSERT_GT(velmora_control_host_path(u"C:\\sleep-copy", path, sizeof path), 0u);
    {
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(path, 0755), 0);
    pid_t child = 0;
    char seconds[] = "5";
    char* argv[] = {path, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&child, path, nullptr, nullptr, argv, environ), 0);
    const HANDLE process =
        keep(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, DWORD(child)));
    ASSERT_NE(process, nullptr);
    WCHAR name[64];
    EXPECT_EQ(K32GetModuleFileNameExW(process, nullptr, name, 64), 13u);
    EXPECT_EQ(std::u16string(name), u"C:\\sleep-copy");
    // Cut to the buffer, terminated.
    EXPECT_EQ(K32GetModuleFileNameExW(process, nullptr, name, 4), 3u);
    EXPECT_EQ(std::u16string(name), u"C:\\");
    kill(child, SIGKILL);
    EXPECT_EQ(kernel32::WaitForSingleObject(process, 10000), 0u);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    std::remove(path);
}

TEST_F(OpenProcessTest, UnknownIdsAreBadParameters) {
    SetLastError(UNTOUCHED);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(OpenProcessTest, OwnProcessAndThreadsByTheirIds) {
    const HANDLE self = keep(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, TRUE, kernel32::GetCurrentProcessId()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetProcessId(self), DWORD(getpid()));
    const HANDLE thread = keep(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, DWORD(gettid())));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadId(thread), DWORD(gettid()));
    EXPECT_TRUE(CompareObjectHandles(thread, kernel32::GetCurrentThread()));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(CompareObjectHandles(thread, self));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_OBJECT);
    // Without the set right the priority is refused.
    EXPECT_FALSE(SetThreadPriority(thread, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(kernel32::GetCurrentProcess(), thread, kernel32::GetCurrentProcess(), &copy, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    keep(copy);
    EXPECT_TRUE(CompareObjectHandles(copy, thread));
    BOOL in_job = TRUE;
    EXPECT_TRUE(IsProcessInJob(self, nullptr, &in_job));
    EXPECT_FALSE(in_job);
}

TEST_F(OpenProcessTest, ThreadTimesFollowTheThreadsClock) {
    volatile std::uint64_t spin = 0;
    for (int i = 0; i < 20000000; ++i) spin = spin + i;
    FILETIME creation, exit, kernel, user;
    rusage before;
    getrusage(RUSAGE_THREAD, &before);
    EXPECT_TRUE(GetThreadTimes(kernel32::GetCurrentThread(), &creation, &exit, &kernel, &user));
    rusage after;
    getrusage(RUSAGE_THREAD, &after);
    auto ticks = [](const timeval& t) { return std::uint64_t(t.tv_sec) * 10000000 + std::uint64_t(t.tv_usec) * 10; };
    EXPECT_GE(value_of(user), ticks(before.ru_utime));
    EXPECT_LE(value_of(user), ticks(after.ru_utime));
    EXPECT_EQ(value_of(exit), 0u);
    EXPECT_LE(value_of(creation), filetime_now());
    ULONG64 cycles = 0;
    EXPECT_TRUE(QueryThreadCycleTime(kernel32::GetCurrentThread(), &cycles));
    EXPECT_GT(cycles, 0u);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(QueryThreadCycleTime(kernel32::GetCurrentThread(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (HANDLE h : WIDE_HANDLES) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetThreadTimes(h, &creation, &exit, &kernel, &user));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetProcessTimes(h, &creation, &exit, &kernel, &user));
        EXPECT_FALSE(IsWow64Process2(h, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(calls(host::SERVICE_TIMES), 2u);
    EXPECT_EQ(calls(host::SERVICE_MACHINE_TYPES), 0u);
}

}  // namespace
}  // namespace velmora::test
