// The runtime's heap and critical-section functions: GetProcessHeap, HeapAlloc,
// HeapReAlloc, HeapFree, HeapSize, HeapValidate, HeapCreate, HeapDestroy,
// EnterCriticalSection, LeaveCriticalSection.
//
// Most are the native heap routines under their runtime names; those set the
// last error themselves where the platform's do (HeapAlloc, HeapSize and
// HeapValidate never set it; HeapReAlloc and HeapFree do on failure).
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "platform/native/heap.h"
#include "platform/native/process_block.h"

namespace velmora::kernel32 {

// The process block is one for every thread: read it without the thread's block.
HANDLE WINAPI GetProcessHeap() {
    HANDLE heap = platform::process_block()->ProcessHeap;
    return heap != nullptr ? heap : platform::process_heap();
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) { return RtlAllocateHeap(heap, flags, bytes); }

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
    return RtlReAllocateHeap(heap, flags, block, bytes);
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block) { return RtlFreeHeap(heap, flags, block); }

SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block) { return RtlSizeHeap(heap, flags, block); }

BOOL WINAPI HeapValidate(HANDLE heap, DWORD flags, LPCVOID block) { return RtlValidateHeap(heap, flags, block); }

HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum) {
    constexpr DWORD kept = HEAP_NO_SERIALIZE | HEAP_GENERATE_EXCEPTIONS | HEAP_CREATE_ENABLE_EXECUTE;
    HANDLE heap = platform::create_heap(options & kept, initial, maximum);
    if (heap == nullptr) NtCurrentTeb()->LastErrorValue = ERROR_NOT_ENOUGH_MEMORY;
    return heap;
}

BOOL WINAPI HeapDestroy(HANDLE heap) {
    if (RtlDestroyHeap(heap) == nullptr) return TRUE;
    NtCurrentTeb()->LastErrorValue = ERROR_INVALID_HANDLE;
    return FALSE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { RtlEnterCriticalSection(cs); }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { RtlLeaveCriticalSection(cs); }

}  // namespace velmora::kernel32
