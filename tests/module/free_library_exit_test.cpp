// FreeLibraryAndExitThread: the handle is freed and the thread ends there.
#include <atomic>

#include "base/runtime.h"
#include "module_fixture.h"

namespace velmora::test {
namespace {

// A thread frees a data-file handle and exits in one call; the test then checks that the statement
// after that call never ran. The request lives on the test's stack, so the wait must finish before
// the test returns.
struct exit_request {
    HMODULE module;
    std::atomic<bool> returned{false};
};

DWORD WINAPI free_and_exit(LPVOID context) {
    auto* request = static_cast<exit_request*>(context);
    FreeLibraryAndExitThread(request->module, 42);
    request->returned = true;
    return 7;
}

class FreeLibraryExit : public ModuleTest {};

TEST_F(FreeLibraryExit, FreesTheHandleAndEndsTheThread) {
    place_image("app/local.dll");
    exit_request request;
    request.module = LoadLibraryExW(u"C:\\app\\local.dll", nullptr, 0x2);
    ASSERT_NE(request.module, nullptr);
    HANDLE thread = kernel32::CreateThread(nullptr, 0, free_and_exit, &request, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), 0u);
    EXPECT_FALSE(request.returned);
    EXPECT_TRUE(kernel32::CloseHandle(thread));
    SetLastError(UNTOUCHED);
    // The thread's free already used the handle up, so freeing it again must report
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FreeLibrary(request.module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace velmora::test
