// GetCommandLineA: the command line in the ANSI code page, converted once and
// published with a compare-and-exchange; the copy lives as long as the process.
#include <atomic>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "nls/nls.h"

namespace velmora::nls {
namespace {

constinit std::atomic<char*> ansi_command_line{nullptr};

}  // namespace
}  // namespace velmora::nls

using namespace velmora;

VELMORA_API LPSTR WINAPI GetCommandLineA() {
    char* cached = nls::ansi_command_line.load(std::memory_order_acquire);
    if (cached != nullptr) return cached;

    const WCHAR* wide = kernel32::GetCommandLineW();
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) return nullptr;
    HANDLE heap = kernel32::GetProcessHeap();
    char* copy = static_cast<char*>(kernel32::HeapAlloc(heap, 0, static_cast<SIZE_T>(size)));
    if (copy == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, copy, size, nullptr, nullptr) == 0) {
        kernel32::HeapFree(heap, 0, copy);
        return nullptr;
    }
    char* expected = nullptr;
    if (!nls::ansi_command_line.compare_exchange_strong(expected, copy, std::memory_order_acq_rel,
                                                        std::memory_order_acquire)) {
        kernel32::HeapFree(heap, 0, copy);  // another thread published first
        return expected;
    }
    return copy;
}
