// FreeLibrary and FreeLibraryAndExitThread: a module handle goes back to the
// native loader; a data-file handle is unlinked under the image list lock and
// its image released after the lock is dropped.
#include <velmora/memory.h>

#include "base/native.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "module/module.h"
#include "module/module_internal.h"

using namespace velmora;

namespace {

// Unlinks the record whose tagged base is `handle`; null when there is none.
module::mapped_image* unlink_data_file(ULONG_PTR handle) {
    RtlEnterCriticalSection(&module::image_list_lock);
    module::mapped_image** link = &module::data_file_list;
    while (*link != nullptr && module::tagged_base(**link) != handle) link = &(*link)->next;
    module::mapped_image* found = *link;
    if (found != nullptr) *link = found->next;
    RtlLeaveCriticalSection(&module::image_list_lock);
    return found;
}

}  // namespace

VELMORA_API BOOL WINAPI FreeLibrary(HMODULE module) {
    const auto handle = reinterpret_cast<ULONG_PTR>(module);
    if ((handle & module::HANDLE_TAG_MASK) == 0) {
        if (module == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
        const NTSTATUS status = LdrUnloadDll(module);
        if (!NT_SUCCESS(status)) frame::set_error_from_status_no_teb(status);
        return status >= 0;
    }
    module::mapped_image* image = unlink_data_file(handle);
    if (image == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    const BOOL released = image->image_layout != 0 ? VirtualFree(image->base, 0, MEM_RELEASE)
                                                   : UnmapViewOfFile(image->base);
    kernel32::HeapFree(kernel32::GetProcessHeap(), 0, image);
    return released;
}

VELMORA_API void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exit_code) {
    FreeLibrary(module);
    kernel32::ExitThread(exit_code);
}
