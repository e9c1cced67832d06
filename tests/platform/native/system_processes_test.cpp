// The process list of NtQuerySystemInformation class 5 over /proc: the record
// for id 0, this process's record against /proc/self, and too short a buffer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "base/system_records.h"

namespace velmora::test {
namespace {

std::vector<unsigned char> process_list() {
    std::vector<unsigned char> buffer(4096);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status =
            NtQuerySystemInformation(SystemProcessInformation, buffer.data(), ULONG(buffer.size()), &needed);
        if (status == STATUS_SUCCESS) return buffer;
        EXPECT_EQ(status, STATUS_INFO_LENGTH_MISMATCH);
        EXPECT_GT(needed, buffer.size());
        buffer.resize(needed + 4096);
    }
}

TEST(SystemProcesses, ListStartsWithIdZeroAndHoldsThisProcess) {
    const std::vector<unsigned char> buffer = process_list();
    const auto* first = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data());
    EXPECT_EQ(first->UniqueProcessId, nullptr);
    EXPECT_EQ(first->ImageName.Length, 0);
    EXPECT_EQ(first->NumberOfThreads, 0u);
    const SYSTEM_PROCESS_INFORMATION* own = nullptr;
    for (const unsigned char* at = buffer.data();;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        if (process->UniqueProcessId == reinterpret_cast<HANDLE>(ULONG_PTR(getpid()))) own = process;
        if (process->NextEntryOffset == 0) break;
        at += process->NextEntryOffset;
    }
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->InheritedFromUniqueProcessId, reinterpret_cast<HANDLE>(ULONG_PTR(getppid())));
    // This process is named by its image path's base name.
    const UNICODE_STRING& image = RtlGetCurrentPeb()->ProcessParameters->ImagePathName;
    std::u16string_view path(image.Buffer, image.Length / 2);
    path.remove_prefix(path.find_last_of(u"\\/") + 1);
    EXPECT_EQ(std::u16string_view(own->ImageName.Buffer, own->ImageName.Length / 2), path);
    // Its threads follow it: one per task.
    const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(own + 1);
    bool found_self = false;
    for (ULONG i = 0; i < own->NumberOfThreads; ++i) {
        EXPECT_EQ(threads[i].ClientId.UniqueProcess, own->UniqueProcessId);
        found_self = found_self || threads[i].ClientId.UniqueThread == reinterpret_cast<HANDLE>(ULONG_PTR(gettid()));
    }
    EXPECT_TRUE(found_self);
}

TEST(SystemProcesses, TooShortBufferGivesTheLengthNeeded) {
    ULONG needed = 0;
    unsigned char small[64];
    EXPECT_EQ(NtQuerySystemInformation(SystemProcessInformation, small, sizeof small, &needed),
              STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_GT(needed, ULONG(sizeof(SYSTEM_PROCESS_INFORMATION)));
    EXPECT_EQ(NtQuerySystemInformation(SystemProcessInformation, nullptr, 0, &needed), STATUS_INFO_LENGTH_MISMATCH);
}

}  // namespace
}  // namespace velmora::test
