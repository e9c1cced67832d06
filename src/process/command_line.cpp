// GetCommandLineA: the command line in the ANSI code page, converted once and
// published once; the copy lives as long as the process.
#include <atomic>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/publish_once.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "process/process.h"

namespace velmora::process {
namespace {

constinit std::atomic<char*> ansi_command_line{nullptr};

}  // namespace
}  // namespace velmora::process

using namespace velmora;

VELMORA_API LPSTR WINAPI GetCommandLineA() {
    char* cached = process::ansi_command_line.load(std::memory_order_acquire);
    if (cached != nullptr) return cached;

    const WCHAR* wide = kernel32::GetCommandLineW();
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) return nullptr;
    base::heap_block copy(static_cast<SIZE_T>(size));
    if (!copy) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, copy.as<char>(), size, nullptr, nullptr) == 0) return nullptr;
    // The winner's copy is the process's; a thread that lost frees its own.
    return base::publish_once(process::ansi_command_line, static_cast<char*>(copy.release()),
                              [](char* lost) { kernel32::HeapFree(kernel32::GetProcessHeap(), 0, lost); });
}
