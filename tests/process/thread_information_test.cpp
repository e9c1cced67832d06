// Thread information: the stack guarantee's rounding and never-lower rule,
// descriptions checked against the Linux thread name, affinity against
// /proc's Cpus_allowed_list, the ideal processor and the refused classes.
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <velmora/memory.h>

#include "base/hresult.h"
#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using ThreadInformation = ProcessTest;

// Reads a file of the calling thread's own /proc directory, so it must run on the thread under
// test. A file that cannot be opened gives an empty string.
std::string task_file(const char* name) {
    std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the value of one line of the status file, without the blanks before it, or an empty
// string if no line matches. The colon is part of the match, so "Cpus_allowed" does not pick up
// "Cpus_allowed_list".
std::string status_field(const std::string& field) {
    std::istringstream lines(task_file("status"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            const std::size_t at = line.find_first_not_of(" \t", field.size() + 1);
            return line.substr(at);
        }
    }
    return {};
}

// Each case runs on a thread of its own so that guarantees and names do not leak.
template <typename Body>
void on_new_thread(Body body) {
    // The thread routine must convert to a plain function pointer and so cannot capture anything.
    // The body travels through this struct as the thread's parameter instead.
    struct Context {
        Body* body;
    } context{&body};
    const HANDLE thread = kernel32::CreateThread(
        nullptr, 0,
        [](LPVOID p) WINAPI -> DWORD {
            (*static_cast<Context*>(p)->body)();
            return 0;
        },
        &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // context and body live in this call's frame, so the wait also keeps them in place while the
    // thread uses them.
    EXPECT_EQ(kernel32::WaitForSingleObject(thread, 10000), 0u);
    kernel32::CloseHandle(thread);
}

TEST_F(ThreadInformation, StackGuaranteeRoundsAndNeverLowers) {
    on_new_thread([] {
        TEB* teb = NtCurrentTeb();
        // The stack runs down from StackBase to DeallocationStack, so the difference is the whole
        // reservation and not just the committed part.
        const ULONG reservation = static_cast<ULONG>(static_cast<BYTE*>(teb->NtTib.StackBase) -
                                                     static_cast<BYTE*>(teb->DeallocationStack));
        ASSERT_GT(reservation, 0x10000u);
        // The rows share one thread and depend on their order: each reported value is the
        // guarantee the row before left behind. Sizes round up to 4096-byte pages with a minimum
        // of two, so 1 gives 8192 and 0x4001 gives 0x5000. Asking for the whole reservation fails
        // and keeps 0x5000.
        struct Row {
            ULONG asked;
            ULONG reported;  // the guarantee before
            ULONG after;
            BOOL ok;
        } rows[] = {
            {0, 0, 0, TRUE},
            {1, 0, 8192, TRUE},
            {0x2FFF, 8192, 0x3000, TRUE},
            {0x3000, 0x3000, 0x3000, TRUE},
            {0x1000, 0x3000, 0x3000, TRUE},   // lower: unchanged, still success
            {0x4001, 0x3000, 0x5000, TRUE},
            {reservation, 0x5000, 0x5000, FALSE},
        };
        for (const Row& row : rows) {
            // The parameter carries the request in and the former guarantee out, so the row's
            // value is copied first.
            ULONG size = row.asked;
            SetLastError(UNTOUCHED);
            EXPECT_EQ(SetThreadStackGuarantee(&size), row.ok) << row.asked;
            EXPECT_EQ(size, row.reported) << row.asked;
            EXPECT_EQ(teb->GuaranteedStackBytes, row.after) << row.asked;
            EXPECT_EQ(GetLastError(), row.ok ? UNTOUCHED : ERROR_INVALID_PARAMETER) << row.asked;
        }
    });
}

TEST_F(ThreadInformation, DescriptionIsKeptAndNamesTheLinuxThread) {
    on_new_thread([] {
        // 0x10000000 is status 0 with the NT facility bit set, a success that is not equal to
        // S_OK. The failures below are 0xC000000D and 0xC0000008 with the same bit.
        const HANDLE self = kernel32::GetCurrentThread();
        // 16 UTF-8 bytes: the Linux name keeps 14, cut before the "é" that would straddle byte 15.
        EXPECT_EQ(SetThreadDescription(self, u"worker-abc\u00e9\u00e9\u00e9"), 0x10000000);
        // Linux allows 15 bytes and a NUL. Ten letters and two 2-byte characters make 14, and a
        // third would need bytes 15 and 16. /proc adds the newline.
        EXPECT_EQ(task_file("comm"), "worker-abc\xc3\xa9\xc3\xa9\n");
        PWSTR text = nullptr;
        EXPECT_EQ(GetThreadDescription(self, &text), 0x10000000);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), u"worker-abc\u00e9\u00e9\u00e9");
        LocalFree(text);

        // An empty description still comes back as an allocated empty string, not as null, and
        // must be freed like any other.
        EXPECT_EQ(SetThreadDescription(self, u""), 0x10000000);
        EXPECT_EQ(GetThreadDescription(self, &text), 0x10000000);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text[0], 0);
        LocalFree(text);
        EXPECT_EQ(SetThreadDescription(self, nullptr), 0x10000000);

        // 32768 units are 65536 bytes, one more than a 16-bit byte length can hold. With one unit
        // less, 65534 bytes fit.
        std::u16string long_text(32768, u'a');
        EXPECT_EQ(SetThreadDescription(self, long_text.c_str()), static_cast<HRESULT>(0xD000000D));
        long_text.pop_back();
        EXPECT_EQ(SetThreadDescription(self, long_text.c_str()), 0x10000000);
        EXPECT_EQ(GetThreadDescription(self, nullptr), E_POINTER);
        // Starting from a non-null value proves that the failing call itself clears the pointer.
        text = reinterpret_cast<PWSTR>(1);
        EXPECT_EQ(GetThreadDescription(handle_of(0xFFFFFF0), &text), static_cast<HRESULT>(0xD0000008));
        EXPECT_EQ(text, nullptr);
    });
}

TEST_F(ThreadInformation, AffinityIsRealAndReportedBack) {
    on_new_thread([] {
        const HANDLE self = kernel32::GetCurrentThread();
        cpu_set_t set;
        // Process id 0 means the calling thread. The mask is taken from Linux before anything
        // changes, as the reference for the values reported back.
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = -1;
        DWORD_PTR all = 0;
        // A mask has 64 bits, one per processor. If CPUs 2 and 3 are allowed, first is 2 and all
        // is 0xC.
        for (int cpu = 0; cpu < 64; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                if (first < 0) first = cpu;
                all |= DWORD_PTR{1} << cpu;
            }
        }
        ASSERT_GE(first, 0);
        // The return value is the mask in force before the call, here the full one the thread
        // started with.
        EXPECT_EQ(SetThreadAffinityMask(self, DWORD_PTR{1} << first), all);
        EXPECT_EQ(status_field("Cpus_allowed_list"), std::to_string(first));
        GROUP_AFFINITY affinity{};
        EXPECT_TRUE(GetThreadGroupAffinity(self, &affinity));
        EXPECT_EQ(affinity.Mask, DWORD_PTR{1} << first);
        EXPECT_EQ(affinity.Group, 0);

        GROUP_AFFINITY back{all, 0, {0, 0, 0}};
        GROUP_AFFINITY previous{};
        // The previous mask is the one set through SetThreadAffinityMask, so both interfaces must
        // work on the same state. The next call sets the full mask again just to read it back.
        EXPECT_TRUE(SetThreadGroupAffinity(self, &back, &previous));
        EXPECT_EQ(previous.Mask, DWORD_PTR{1} << first);
        EXPECT_EQ(SetThreadAffinityMask(self, all), all);

        SetLastError(UNTOUCHED);
        // 0 is both the refused mask and the failure result, so the last error has to tell why.
        EXPECT_EQ(SetThreadAffinityMask(self, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(GetThreadGroupAffinity(self, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

        DWORD_PTR process_mask = 0, system_mask = 0;
        SYSTEM_INFO info;
        GetNativeSystemInfo(&info);
        EXPECT_TRUE(GetProcessAffinityMask(kernel32::GetCurrentProcess(), &process_mask, &system_mask));
        EXPECT_EQ(process_mask, info.dwActiveProcessorMask);
        EXPECT_EQ(system_mask, info.dwActiveProcessorMask);
    });
}

TEST_F(ThreadInformation, IdealProcessorReturnsThePreviousOne) {
    on_new_thread([] {
        const HANDLE self = kernel32::GetCurrentThread();
        // A new thread reports 0 as its former ideal processor, which is why this case needs a
        // thread of its own.
        EXPECT_EQ(SetThreadIdealProcessor(self, 0), 0u);
        if (sysconf(_SC_NPROCESSORS_CONF) > 1) {
            EXPECT_EQ(SetThreadIdealProcessor(self, 1), 0u);
            EXPECT_EQ(SetThreadIdealProcessor(self, 0), 1u);
        }
        SetLastError(UNTOUCHED);
        // Failure is all ones because 0 is a valid former processor.
        EXPECT_EQ(SetThreadIdealProcessor(self, 64), 0xFFFFFFFFu);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    });
}

TEST_F(ThreadInformation, OnlyTheDynamicCodePolicyIsServed) {
    const HANDLE self = kernel32::GetCurrentThread();
    ULONG policy = 1;
    EXPECT_TRUE(SetThreadInformation(self, ThreadDynamicCodePolicy, &policy, sizeof policy));
    // Overwritten so that the 1 read back must come from the call. This test runs on the test's
    // own thread, so the policy is set to 0 again afterwards.
    policy = 7;
    EXPECT_TRUE(GetThreadInformation(self, ThreadDynamicCodePolicy, &policy, sizeof policy));
    EXPECT_EQ(policy, 1u);
    policy = 0;
    EXPECT_TRUE(SetThreadInformation(self, ThreadDynamicCodePolicy, &policy, sizeof policy));
    // Three known classes that are not served, one value outside the range, and the served class
    // with a wrong size each get a distinct kind of error.
    struct Row {
        THREAD_INFORMATION_CLASS information_class;
        ULONG size;
        DWORD error;
    } rows[] = {
        {ThreadMemoryPriority, 4, ERROR_NOT_SUPPORTED},
        {ThreadAbsoluteCpuPriority, 4, ERROR_NOT_SUPPORTED},
        {ThreadPowerThrottling, 4, ERROR_NOT_SUPPORTED},
        {ThreadInformationClassMax, 4, ERROR_INVALID_PARAMETER},
        {ThreadDynamicCodePolicy, 8, ERROR_BAD_LENGTH},
    };
    for (const Row& row : rows) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetThreadInformation(self, row.information_class, &policy, row.size)) << row.information_class;
        EXPECT_EQ(GetLastError(), row.error) << row.information_class;
    }
    EXPECT_FALSE(IsThreadAFiber());
}

}  // namespace
}  // namespace velmora::test
