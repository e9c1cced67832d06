// InitializeCriticalSectionEx and InitializeCriticalSectionAndSpinCount, through
// the host's critical-section entry, which fills the caller's record for the
// native enter, leave and delete.
#include "base/native.h"
#include "base/status.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "sync/sync.h"

using namespace velmora;

VELMORA_API BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION critical_section, DWORD spin_count,
                                                    DWORD flags) {
    const NTSTATUS status =
        host::entry<host::InitCriticalSectionFn>(host::ENTRY_INIT_CRITICAL_SECTION)(critical_section, spin_count, flags);
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    return TRUE;
}

VELMORA_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION critical_section,
                                                              DWORD spin_count) {
    return InitializeCriticalSectionEx(critical_section, spin_count, 0);
}
