// Handle duplication and comparison, over the native object calls.
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

VELMORA_API BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                                        DWORD access, BOOL inherit, DWORD options) {
    const ULONG attributes = inherit ? OBJ_INHERIT : 0;
    return process::on_failure(
        NtDuplicateObject(source_process, source, target_process, target, access, attributes, options));
}

VELMORA_API BOOL WINAPI CompareObjectHandles(HANDLE first, HANDLE second) {
    return process::on_failure(NtCompareObjects(first, second));
}
