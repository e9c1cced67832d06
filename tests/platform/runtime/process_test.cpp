// kernel32's identity of the current process and thread, command line, string
// lengths and process exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "platform/control.h"

namespace {

namespace k32 = velmora::kernel32;

TEST(CurrentProcess, PseudoHandlesAndIds) {
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(k32::GetCurrentProcess()), -1);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(k32::GetCurrentThread()), -2);
    EXPECT_EQ(k32::GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(k32::GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    DWORD other = 0, other_linux = 0;
    // The thread writes both locals by reference; joining in the same statement makes them ready
    // for the checks below.
    std::thread([&] {
        other = k32::GetCurrentThreadId();
        other_linux = static_cast<DWORD>(gettid());
    }).join();
    EXPECT_EQ(other, other_linux);
    EXPECT_NE(other, k32::GetCurrentThreadId());
}

TEST(CurrentProcess, CommandLineIsTheParametersBuffer) {
    RTL_USER_PROCESS_PARAMETERS* p = RtlGetCurrentPeb()->ProcessParameters;
    // Compares pointers, not text: the call must hand out the buffer in the process parameters
    // itself.
    EXPECT_EQ(k32::GetCommandLineW(), p->CommandLine.Buffer);

    LPWSTR before = k32::GetCommandLineW();
    const std::u16string original(before);
    ASSERT_TRUE(velmora_control_set_command_line(u"prog.exe \"a b\" c"));
    EXPECT_EQ(std::u16string(k32::GetCommandLineW()), u"prog.exe \"a b\" c");
    // Length is in bytes without the terminator: 16 characters of 2 bytes each make 32.
    EXPECT_EQ(p->CommandLine.Length, 32);
    EXPECT_EQ(std::u16string(before), original) << "a pointer handed out earlier stays valid";
    EXPECT_FALSE(velmora_control_set_command_line(nullptr));
    // Brings back the starting command line, which also keeps the replacement from reaching later
    // tests.
    velmora_control_reset_host();
    EXPECT_EQ(std::u16string(k32::GetCommandLineW()), original);
}

TEST(StringLengths, WideAndAnsi) {
    EXPECT_EQ(k32::lstrlenW(nullptr), 0);
    EXPECT_EQ(k32::lstrlenW(u""), 0);
    // Counting stops at the first zero, so the part after it is ignored.
    EXPECT_EQ(k32::lstrlenW(u"abc\0def"), 3);
    EXPECT_EQ(k32::lstrlenA(nullptr), 0);
    EXPECT_EQ(k32::lstrlenA(""), 0);
    EXPECT_EQ(k32::lstrlenA("abcd"), 4);
}

using ProcessExitDeathTest = testing::Test;

TEST_F(ProcessExitDeathTest, ExitAndTerminateEndTheProcessWithTheCode) {
    // EXPECT_EXIT runs the call in a child process, so the test program itself goes on and can
    // check the exit code.
    EXPECT_EXIT(k32::ExitProcess(3), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(k32::TerminateProcess(k32::GetCurrentProcess(), 7), testing::ExitedWithCode(7), "");
}

TEST(ProcessExit, TerminateRefusesOtherHandles) {
    // Cleared first, so the error found below must come from this call.
    NtCurrentTeb()->LastErrorValue = 0;
    // This value is not the current process's pseudo handle of -1, so the call has to fail and
    // return. It runs in the test process itself, with no child around it.
    EXPECT_FALSE(k32::TerminateProcess(reinterpret_cast<HANDLE>(0x1234), 1));
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, ERROR_INVALID_HANDLE);
}

}  // namespace
