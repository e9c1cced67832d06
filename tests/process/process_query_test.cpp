// Process queries of the calling process: the image name at the exact size,
// module names, the mitigation policy, jobs, shutdown parameters, machine
// types and CreateProcessA's conversions as the runtime received them.
#include <cstring>
#include <fstream>
#include <string>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using ProcessQuery = ProcessTest;

// The pseudo-handle of the calling process on Windows, all bits set at pointer width, so the tests
// need no call to get it.
const HANDLE SELF = reinterpret_cast<HANDLE>(~ULONG_PTR{0});

TEST_F(ProcessQuery, ImageNameNeedsRoomForItsNul) {
    const UNICODE_STRING& image = NtCurrentPeb()->ProcessParameters->ImagePathName;
    // Length counts bytes and leaves out any terminator, so a 22-byte path gives 11 units.
    const DWORD units = image.Length / 2;
    WCHAR name[1024];
    DWORD size = units;
    // A size equal to the name's length leaves no place for the NUL. The call must fail and leave
    // size as it was.
    EXPECT_FALSE(QueryFullProcessImageNameW(SELF, 0, name, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, units);
    // One unit more is enough. size goes in with the NUL counted and comes back without it, so
    // units + 1 returns as units.
    size = units + 1;
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(QueryFullProcessImageNameW(SELF, 0, name, &size));
    EXPECT_EQ(size, units);
    EXPECT_EQ(std::u16string(name), std::u16string(image.Buffer, units));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // size is still units here, too small for the plain name, yet the expected error is about the
    // device: the flag decides before the size does.
    EXPECT_FALSE(QueryFullProcessImageNameW(SELF, PROCESS_NAME_NATIVE, name, &size));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVICE);
    EXPECT_FALSE(QueryFullProcessImageNameW(SELF, 0, nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessQuery, ModuleNamesOfTheCallingProcess) {
    WCHAR name[260];
    // With no room the result is 0 but the last error stays as it was, so a caller cannot learn
    // the reason from GetLastError.
    EXPECT_EQ(K32GetModuleFileNameExW(SELF, nullptr, name, 0), 0u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The second value has 4 in its low 32 bits. Code that cut handles to 32 bits would take it
    // for handle 4 instead of refusing it.
    for (HANDLE h : {handle_of(0), handle_of(0x100000004)}) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(K32GetModuleFileNameExW(h, nullptr, name, 260), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The count is read before the valid call below, so it proves that the empty buffer and both
    // bad handles were answered without asking the host.
    EXPECT_EQ(calls(host::SERVICE_PROCESS_MODULE_NAME), 0u);
    SetLastError(UNTOUCHED);
    const DWORD length = K32GetModuleFileNameExW(SELF, nullptr, name, 260);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(ProcessQuery, FixedAnswers) {
    PROCESS_MITIGATION_DEP_POLICY dep;
    // The fill makes each byte the call fails to write show up in the comparison, including the
    // three padding bytes after the Permanent flag, which must be 0.
    std::memset(&dep, 0xCC, sizeof dep);
    EXPECT_TRUE(GetProcessMitigationPolicy(SELF, ProcessDEPPolicy, &dep, sizeof dep));
    const BYTE expected[8] = {3, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&dep, expected, 8), 0);
    // Each row spoils one argument and keeps the others valid, which ties each error to a single
    // cause.
    struct Row {
        HANDLE process;
        int policy;
        SIZE_T length;
        DWORD error;
    } rows[] = {
        {handle_of(4), 0, 8, ERROR_INVALID_HANDLE},
        {SELF, 1, 8, ERROR_NOT_SUPPORTED},
        {SELF, 0, 4, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetProcessMitigationPolicy(row.process, static_cast<PROCESS_MITIGATION_POLICY>(row.policy), &dep,
                                                row.length));
        EXPECT_EQ(GetLastError(), row.error);
    }

    DWORD level = 0, flags = 9;
    EXPECT_TRUE(GetProcessShutdownParameters(&level, &flags));
    EXPECT_EQ(level, 0x280u);
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(SetProcessShutdownParameters(0x3FF, 1));
    EXPECT_TRUE(GetProcessShutdownParameters(&level, &flags));
    EXPECT_EQ(level, 0x3FFu);
    EXPECT_EQ(flags, 1u);
    // Puts back the values that the first read expects. The parameters belong to the whole
    // process, so a repeated run would otherwise start at 0x3FF.
    EXPECT_TRUE(SetProcessShutdownParameters(0x280, 0));

    EXPECT_FALSE(QueryInformationJobObject(handle_of(8), 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A null job means the caller's own job on Windows. The process is in none, as IsProcessInJob
    // confirms below, so the error differs from that of a bad handle.
    EXPECT_FALSE(QueryInformationJobObject(nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    BOOL in_job = TRUE;
    EXPECT_FALSE(IsProcessInJob(SELF, handle_of(8), &in_job));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(IsProcessInJob(SELF, nullptr, &in_job));
    EXPECT_FALSE(in_job);

    PVOID old = nullptr;
    EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(Wow64RevertWow64FsRedirection(old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(SELF, &wow));
    EXPECT_FALSE(wow);
    DWORD session = 77;
    EXPECT_TRUE(ProcessIdToSessionId(kernel32::GetCurrentProcessId(), &session));
    EXPECT_EQ(session, NtCurrentPeb()->SessionId);
}

// Returns one text of the most recently recorded creation. As used below, 1 is the command line, 2
// the directory, 3 the desktop and 4 the title.
std::u16string last_creation(std::uint32_t field) {
    char16_t text[512];
    velmora_control_last_process_creation(field, text, 512);
    return text;
}

TEST_F(ProcessQuery, CreateProcessAConvertsAndTheHostFindsNoProgramToRun) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    char desktop[] = "winsta0\\default";
    char title[] = "t\xa4\x40";  // a double-byte character of code page 950
    startup.lpDesktop = desktop;
    startup.lpTitle = title;
    PROCESS_INFORMATION information{};
    char line[] = "missing-tool --flag";
    // Field 0 without a buffer returns the running number of recorded creations. Later checks are
    // relative to it because earlier tests may have added some.
    const std::uint64_t before = velmora_control_last_process_creation(0, nullptr, 0);
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The attempt is recorded although it failed, which is what lets the converted strings be
    // inspected.
    EXPECT_EQ(velmora_control_last_process_creation(0, nullptr, 0), before + 1);
    EXPECT_EQ(last_creation(1), u"missing-tool --flag");
    EXPECT_EQ(last_creation(2), u"C:\\");
    EXPECT_EQ(last_creation(3), u"winsta0\\default");
    // Three bytes become two UTF-16 units, 't' and U+4E00. A conversion byte by byte would give
    // three.
    EXPECT_EQ(last_creation(4), u"t\u4e00");

    // An image that exists cannot run here.
    char path[1024];
    ASSERT_GT(velmora_control_host_path(u"C:\\tool.exe", path, sizeof path), 0u);
    // The temporary stream is closed at the end of this statement, so both bytes are on disk
    // before the next call looks for the file.
    std::ofstream(path) << "MZ";
    // The name has no extension while the file is tool.exe. Getting ERROR_BAD_EXE_FORMAT instead
    // of ERROR_FILE_NOT_FOUND shows that ".exe" was tried.
    char tool[] = "C:\\tool";
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(CreateProcessA(nullptr, tool, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    std::remove(path);

    SetLastError(UNTOUCHED);
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &information));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Only the missing tool and the bad image were recorded. The extended startup flag and the
    // null startup record were refused earlier.
    EXPECT_EQ(velmora_control_last_process_creation(0, nullptr, 0), before + 2);
}

}  // namespace
}  // namespace velmora::test
