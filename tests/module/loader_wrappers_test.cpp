// The loader's thin wrappers: each one's own checks and the form its failing
// status takes, API-set presence, and call targets, which are never accepted.
#include <functional>

#include "base/activation_records.h"
#include "base/native.h"
#include "module_fixture.h"

namespace velmora::test {
namespace {

class LoaderWrappers : public ModuleTest {};

TEST_F(LoaderWrappers, DisableThreadLibraryCallsNeedsALoadedModule) {
    place_image("app/local.dll");
    HMODULE module = LoadLibraryExW(u"local.dll", nullptr, 0);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(0x10000)));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, static_cast<NTSTATUS>(0xC0000135));  // recorded too
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderWrappers, FindActCtxSectionStringWNeedsItsOutput) {
    EXPECT_FALSE(FindActCtxSectionStringW(0, nullptr, 2, u"a.dll", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A failing status is recorded as the last status too (form 3), its error as the last error.
TEST_F(LoaderWrappers, ActivationContextCallsRecordTheirStatus) {
    struct row {
        const char* name;
        std::function<BOOL()> call;
    } rows[] = {
        {"section string not found",
         [] {
             ACTCTX_SECTION_KEYED_DATA data{};
             data.cbSize = sizeof data;
             return FindActCtxSectionStringW(0, nullptr, 2, u"nowhere-to-be-found.dll", &data);
         }},
        {"unknown information class",
         [] {
             SIZE_T written = 0;
             BYTE buffer[64];
             return QueryActCtxW(0, nullptr, nullptr, 0x7FFF, buffer, sizeof buffer, &written);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        NtCurrentTeb()->LastStatusValue = 0;
        EXPECT_FALSE(r.call());
        const NTSTATUS status = NtCurrentTeb()->LastStatusValue;
        EXPECT_LT(status, 0);
        EXPECT_EQ(GetLastError(), RtlNtStatusToDosError(status));
    }
}

TEST_F(LoaderWrappers, IsApiSetImplementedAnswersFromTheContractTable) {
    struct row {
        const char* contract;
        BOOL implemented;
    } rows[] = {
        {"api-ms-win-core-synch-l1-2-0", TRUE},
        {"API-MS-WIN-CORE-SYNCH-L1-2-0.dll", TRUE},
        {"api-ms-win-core-synch-l1-2-9", FALSE},
        {"ext-ms-win-nothing-l1-1-0", FALSE},
        {"kernel32", FALSE},
        {"", FALSE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.contract);
        EXPECT_EQ(IsApiSetImplemented(r.contract), r.implemented);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(LoaderWrappers, SetProcessValidCallTargetsNeverSucceeds) {
    CFG_CALL_TARGET_INFO target{0, 1};
    HANDLE process = reinterpret_cast<HANDLE>(-1);
    void* base = &target;
    struct row {
        const char* name;
        HANDLE process;
        void* base;
        SIZE_T size;
        ULONG count;
        CFG_CALL_TARGET_INFO* targets;
        DWORD error;
    } rows[] = {
        {"null process", nullptr, nullptr, 0, 0, nullptr, ERROR_INVALID_HANDLE},
        {"null base", process, nullptr, 16, 1, &target, ERROR_INVALID_PARAMETER},
        {"zero size", process, base, 0, 1, &target, ERROR_INVALID_PARAMETER},
        {"zero count", process, base, 16, 0, &target, ERROR_INVALID_PARAMETER},
        {"null entries", process, base, 16, 1, nullptr, ERROR_INVALID_PARAMETER},
        {"everything given", process, base, 16, 1, &target, ERROR_NOT_SUPPORTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetProcessValidCallTargets(r.process, r.base, r.size, r.count, r.targets));
        EXPECT_EQ(GetLastError(), r.error);
    }
}

}  // namespace
}  // namespace velmora::test
