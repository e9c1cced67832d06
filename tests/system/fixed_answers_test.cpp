// The fixed identity answers, the debugger flag under a Linux tracer, and QISearch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "frame/frame.h"
#include "support/support.h"
#include "system/system.h"

namespace velmora::test {
namespace {

TEST(FixedAnswers, ManufacturingModeIsOff) {
    BOOL enabled = 7;
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(GetOsManufacturingMode(&enabled));
    EXPECT_EQ(enabled, FALSE);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(GetOsManufacturingMode(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FixedAnswers, HResults) {
    double inches = 3.5;
    struct row {
        const char* name;
        HRESULT result, expected;
    } rows[] = {
        {"display size", GetIntegratedDisplaySize(&inches), static_cast<HRESULT>(0x80070490)},
        {"display size, null", GetIntegratedDisplaySize(nullptr), static_cast<HRESULT>(0x80070057)},
        {"register a block", WerRegisterMemoryBlock(&inches, sizeof inches), static_cast<HRESULT>(0x80004001)},
        {"unregister a block", WerUnregisterMemoryBlock(&inches), static_cast<HRESULT>(0x80004001)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.result, r.expected);
    }
    EXPECT_EQ(inches, 0.0);
}

constexpr const char* CHILD = "VELMORA_DEBUGGER_CHILD";

// Run by DebuggerFlagFollowsTheTracer in a child of its own: exits with the flag.
TEST(Debugger, ReportOfAChild) {
    if (std::getenv(CHILD) == nullptr) GTEST_SKIP() << "the child half of DebuggerFlagFollowsTheTracer";
    std::_Exit(IsDebuggerPresent() ? 1 : 0);
}

// Starts this binary again to run only ReportOfAChild, traced or not, and returns its exit code.
int child_flag(bool traced) {
    const pid_t child = fork();
    if (child == 0) {
        if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        setenv(CHILD, "1", 1);
        char filter[] = "--gtest_filter=Debugger.ReportOfAChild";
        char self[] = "/proc/self/exe";
        char* arguments[] = {self, filter, nullptr};
        execv(self, arguments);
        std::_Exit(100);
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -1;
        // A tracee stops at its exec and at each signal: let it go on with the signal.
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
}

TEST(Debugger, FlagFollowsTheTracer) {
    EXPECT_EQ(child_flag(true), 1);
    EXPECT_EQ(child_flag(false), 0);
}

// An object with three interfaces, each a table pointer followed by its reference count.
struct fake_interface;
using add_ref = ULONG(WINAPI*)(fake_interface*);
struct fake_interface {
    void* const* functions;
    ULONG references;
};

ULONG WINAPI count_reference(fake_interface* self) { return ++self->references; }
void* const FUNCTIONS[3] = {nullptr, reinterpret_cast<void*>(&count_reference), nullptr};

struct fake_object {
    fake_interface first{FUNCTIONS, 0};
    fake_interface second{FUNCTIONS, 0};
    fake_interface third{FUNCTIONS, 0};
};

constexpr GUID IID_A = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GUID IID_B = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
constexpr GUID IID_C = {0xAAAAAAAA, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GUID IID_UNKNOWN = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_NONE = {0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

TEST(QISearch, FindsTheRowAndCountsAReference) {
    fake_object object;
    const QITAB table[] = {{&IID_B, offsetof(fake_object, second)},
                           {&IID_A, offsetof(fake_object, first)},
                           {&IID_C, offsetof(fake_object, third)},
                           {nullptr, 0}};
    struct row {
        const char* name;
        const GUID* iid;
        HRESULT result;
        fake_interface* expected;
    } rows[] = {
        {"first row", &IID_B, 0, &object.second},
        {"a later row", &IID_A, 0, &object.first},
        {"last row", &IID_C, 0, &object.third},
        {"IUnknown: the first row's interface", &IID_UNKNOWN, 0, &object.second},
        {"unknown identifier", &IID_NONE, static_cast<HRESULT>(0x80004002), nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const ULONG before = r.expected != nullptr ? r.expected->references : 0;
        void* out = &object;
        EXPECT_EQ(QISearch(&object, table, r.iid, &out), r.result);
        EXPECT_EQ(out, r.expected);
        if (r.expected != nullptr) {
            EXPECT_EQ(r.expected->references, before + 1);
        }
    }
}

TEST(QISearch, EmptyTableAndNullOut) {
    fake_object object;
    const QITAB empty[] = {{nullptr, 0}};
    void* out = &object;
    EXPECT_EQ(QISearch(&object, empty, &IID_UNKNOWN, &out), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(QISearch(&object, empty, &IID_A, nullptr), static_cast<HRESULT>(0x80004003));
    EXPECT_EQ(object.first.references, 0u);
}

}  // namespace
}  // namespace velmora::test
