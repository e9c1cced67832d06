// What a callback may ask of its worker: CallbackMayRunLong and
// FreeLibraryWhenCallbackReturns.
#include <dlfcn.h>
#include <velmora/module.h>
#include <velmora/threadpool.h>

#include <string>
#include <thread>

#include "threadpool/threadpool_fixture.h"

namespace velmora::test {
namespace {

using CallbackInstanceTest = PoolTest;

// Carries the inputs into the callback and its findings back out. The fields are plain because the
// test reads them only after waiting for the work.
struct may_run_long_probe {
    PTP_POOL pool;
    BOOL results[2];
    DWORD errors[2];
    std::size_t workers_after[2];
    BOOL other_thread_result;
    DWORD other_thread_error;
    bool inject_failure;
};

void CALLBACK ask_twice(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK) {
    auto* probe = static_cast<may_run_long_probe*>(context);
    // Armed inside the callback, when the worker running it already exists, so the failure hits
    // the replacement worker and not the first one.
    if (probe->inject_failure) velmora_control_fail_thread_creation(0, 1, ERROR_NO_SYSTEM_RESOURCES);
    for (int i = 0; i < 2; ++i) {
        // Reset before each call, so that an error left by the first call cannot be taken for one
        // of the second.
        SetLastError(UNTOUCHED);
        probe->results[i] = CallbackMayRunLong(instance);
        probe->errors[i] = GetLastError();
        probe->workers_after[i] = live_workers(probe->pool);
    }
    // Asks with a valid instance from a thread that is not running the callback, which must be
    // refused. The join keeps the instance and the probe in use only while the callback is still
    // active.
    std::thread other([&] {
        SetLastError(UNTOUCHED);
        probe->other_thread_result = CallbackMayRunLong(instance);
        probe->other_thread_error = GetLastError();
    });
    other.join();
}

TEST_F(CallbackInstanceTest, MayRunLong) {
    struct row {
        const char* name;
        DWORD maximum;
        bool inject_failure;
        BOOL result;
        DWORD error;
        // Includes the worker that runs the callback: 2 is that worker plus its replacement, 1
        // means no replacement was started.
        std::size_t workers;  // after the first call
    };
    const row rows[] = {
        {"a new worker takes the others' place", 4, false, TRUE, UNTOUCHED, 2},
        {"no room at the maximum", 1, false, FALSE, ERROR_MAX_THRDS_REACHED, 1},
        {"the new worker cannot start", 4, true, FALSE, ERROR_NO_SYSTEM_RESOURCES, 1},
    };
    for (const row& r : rows) {
        PTP_POOL pool = CreateThreadpool(nullptr);
        SetThreadpoolThreadMaximum(pool, r.maximum);
        TP_CALLBACK_ENVIRON environment = environment_for(pool);
        may_run_long_probe probe{};
        probe.pool = pool;
        probe.inject_failure = r.inject_failure;
        PTP_WORK work = CreateThreadpoolWork(ask_twice, &probe, &environment);
        SubmitThreadpoolWork(work);
        WaitForThreadpoolWorkCallbacks(work, FALSE);
        EXPECT_EQ(probe.results[0], r.result) << r.name;
        EXPECT_EQ(probe.errors[0], r.error) << r.name;
        // The count was taken inside the callback, while its worker was still busy. With maximum 1
        // there is no room for a second worker, so the count stays 1 and the call gives FALSE.
        EXPECT_EQ(probe.workers_after[0], r.workers) << r.name;
        // The second call finds the mark: TRUE, and no other worker.
        EXPECT_EQ(probe.results[1], TRUE) << r.name;
        EXPECT_EQ(probe.errors[1], UNTOUCHED) << r.name;
        EXPECT_EQ(probe.workers_after[1], r.workers) << r.name;
        EXPECT_EQ(probe.other_thread_result, FALSE) << r.name;
        EXPECT_EQ(probe.other_thread_error, ERROR_INVALID_PARAMETER) << r.name;
        CloseThreadpoolWork(work);
        CloseThreadpool(pool);
        EXPECT_TRUE(eventually([&] { return live_workers(pool) == 0; })) << r.name;
    }
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(CallbackMayRunLong(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Widens the path one char at a time, which gives correct UTF-16 only for an ASCII path.
std::u16string fixture_path() {
    const std::string narrow = VELMORA_FIXTURE_MODULE;
    return std::u16string(narrow.begin(), narrow.end());
}

struct library_probe {
    HMODULE module;
    std::u16string path;
    bool loaded_in_finalization = false;
};

void CALLBACK free_twice(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK) {
    auto* probe = static_cast<library_probe*>(context);
    FreeLibraryWhenCallbackReturns(instance, probe->module);
    FreeLibraryWhenCallbackReturns(instance, GetModuleHandleW(nullptr));  // the first one stays
}
// Runs as the finalization callback, after free_twice has returned, and looks the module up by
// path to record whether it is still loaded at that point.
void CALLBACK see_library(PTP_CALLBACK_INSTANCE, PVOID context) {
    auto* probe = static_cast<library_probe*>(context);
    probe->loaded_in_finalization = GetModuleHandleW(probe->path.c_str()) != nullptr;
}

TEST_F(CallbackInstanceTest, LibraryIsFreedAfterTheFinalization) {
    // The reference taken here is the one the callback gives up through
    // FreeLibraryWhenCallbackReturns, so the test has no dlclose of its own.
    void* loaded = dlopen(VELMORA_FIXTURE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    library_probe probe{nullptr, fixture_path()};
    probe.module = GetModuleHandleW(probe.path.c_str());
    ASSERT_NE(probe.module, nullptr);
    TP_CALLBACK_ENVIRON environment = environment_for(nullptr);
    // Has to be set before CreateThreadpoolWork is given the environment.
    environment.FinalizationCallback = see_library;
    PTP_WORK work = CreateThreadpoolWork(free_twice, &probe, &environment);
    SubmitThreadpoolWork(work);
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    CloseThreadpoolWork(work);
    // Together with the failed lookup below this fixes the order: callback, finalization, then the
    // release of the module.
    EXPECT_TRUE(probe.loaded_in_finalization);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetModuleHandleW(probe.path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The main program's handle, the second one offered, was not freed.
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

}  // namespace
}  // namespace velmora::test
