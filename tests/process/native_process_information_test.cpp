// NtQueryInformationProcess and NtSetInformationProcess: lengths per class,
// the local answers from the process block, and refusals for other handles.
#include <cstring>
#include <string>

#include <velmora/frame.h>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using NativeProcessInformation = ProcessTest;

const HANDLE SELF = reinterpret_cast<HANDLE>(~ULONG_PTR{0});

TEST_F(NativeProcessInformation, LengthsPerClass) {
    const RTL_USER_PROCESS_PARAMETERS* parameters = NtCurrentPeb()->ProcessParameters;
    const ULONG image = 18 + parameters->ImagePathName.Length;
    const ULONG line = 18 + parameters->CommandLine.Length;
    const ULONG window = 6 + parameters->WindowTitle.Length;
    alignas(8) BYTE buffer[4096];
    struct Row {
        ULONG information_class;
        ULONG length;
        NTSTATUS status;
        ULONG returned;
    } rows[] = {
        {ProcessTimes, 32, 0, 32},
        {ProcessTimes, 31, STATUS_INFO_LENGTH_MISMATCH, 32},
        {ProcessSessionInformation, 4, 0, 4},
        {ProcessSessionInformation, 8, STATUS_INFO_LENGTH_MISMATCH, 4},
        {ProcessImageFileNameWin32, image, 0, image},
        {ProcessImageFileNameWin32, image - 1, STATUS_INFO_LENGTH_MISMATCH, image},
        {ProcessCommandLineInformation, line, 0, line},
        {ProcessWindowInformation, window, 0, window},
        {ProcessWindowInformation, window - 1, STATUS_INFO_LENGTH_MISMATCH, window},
        {ProcessDefaultHardErrorMode, 4, 0, 4},
        {ProcessDefaultHardErrorMode, 8, STATUS_INFO_LENGTH_MISMATCH, 0x77},
        {7, 4, STATUS_INVALID_INFO_CLASS, 0x77},
    };
    for (const Row& row : rows) {
        ULONG returned = 0x77;
        EXPECT_EQ(NtQueryInformationProcess(SELF, row.information_class, buffer, row.length, &returned), row.status)
            << row.information_class << " " << row.length;
        EXPECT_EQ(returned, row.returned) << row.information_class << " " << row.length;
    }
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessSessionInformation, nullptr, 4, nullptr), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessImageFileNameWin32, nullptr, image, nullptr),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(NativeProcessInformation, AnswersComeFromTheProcessBlock) {
    velmora_control_set_session_id(3);
    ASSERT_TRUE(velmora_control_set_window(0x81, u"title"));
    alignas(8) BYTE buffer[512];
    ULONG session = 0;
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessSessionInformation, &session, 4, nullptr), 0);
    EXPECT_EQ(session, 3u);
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessWindowInformation, buffer, 16, nullptr), 0);
    DWORD flags;
    USHORT bytes;
    std::memcpy(&flags, buffer, 4);
    std::memcpy(&bytes, buffer + 4, 2);
    EXPECT_EQ(flags, 0x81u);
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(std::memcmp(buffer + 6, u"title", 10), 0);

    ASSERT_TRUE(velmora_control_set_command_line(u"prog.exe -x"));
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessCommandLineInformation, buffer, sizeof buffer, nullptr), 0);
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    EXPECT_EQ(text->Length, 22);
    EXPECT_EQ(text->MaximumLength, 24);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(text->Buffer), buffer + 16);
    EXPECT_EQ(std::u16string(text->Buffer), u"prog.exe -x");

    // Another process's session is the caller's own.
    HANDLE other = keep(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 1));
    ASSERT_NE(other, nullptr);
    session = 0;
    EXPECT_EQ(NtQueryInformationProcess(other, ProcessSessionInformation, &session, 4, nullptr), 0);
    EXPECT_EQ(session, 3u);
    EXPECT_EQ(NtQueryInformationProcess(other, ProcessImageFileNameWin32, buffer, sizeof buffer, nullptr),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(NtQueryInformationProcess(handle_of(0xFFFFFF0), ProcessWindowInformation, buffer, 16, nullptr),
              STATUS_INVALID_HANDLE);
    DWORD id = 0;
    EXPECT_TRUE(ProcessIdToSessionId(1, &id));
    EXPECT_EQ(id, 3u);

    // reset_host puts the block back as the stand-in made it.
    velmora_control_reset_host();
    EXPECT_EQ(NtCurrentPeb()->SessionId, 1u);
    EXPECT_EQ(NtCurrentPeb()->ProcessParameters->WindowFlags, 0u);
    EXPECT_NE(std::u16string(NtCurrentPeb()->ProcessParameters->WindowTitle.Buffer), u"title");
}

TEST_F(NativeProcessInformation, HardErrorModeBothWays) {
    const UINT before = GetErrorMode();
    ULONG mode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(NtSetInformationProcess(SELF, ProcessDefaultHardErrorMode, &mode, 4), 0);
    ULONG read = 0, returned = 0;
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessDefaultHardErrorMode, &read, 4, &returned), 0);
    EXPECT_EQ(read, GetErrorMode());
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(NtSetInformationProcess(SELF, ProcessDefaultHardErrorMode, &mode, 8), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtSetInformationProcess(SELF, ProcessDefaultHardErrorMode, nullptr, 4), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtQueryInformationProcess(SELF, ProcessDefaultHardErrorMode, nullptr, 4, nullptr),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtSetInformationProcess(SELF, ProcessSessionInformation, &mode, 4), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(NtSetInformationProcess(handle_of(0xFFFFFF0), ProcessDefaultHardErrorMode, &mode, 4),
              STATUS_INVALID_HANDLE);
    SetErrorMode(before);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

}  // namespace
}  // namespace velmora::test
