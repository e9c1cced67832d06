// SleepConditionVariableCS and SleepConditionVariableSRW.
#include "base/native.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"

using namespace velmora;

// Puts the calling thread to sleep on a condition variable, turning the millisecond time-out into
// the native form and the native status into a BOOL with a last error. on_failure accepts
// STATUS_SUCCESS alone, so a sleep that ends with STATUS_TIMEOUT returns FALSE although that
// status is not negative.
VELMORA_API BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE condition_variable,
                                                 PRTL_CRITICAL_SECTION critical_section, DWORD milliseconds) {
    LARGE_INTEGER storage;
    return sync::on_failure(RtlSleepConditionVariableCS(condition_variable, critical_section,
                                                        sync::timeout_of(milliseconds, &storage)));
}

VELMORA_API BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE condition_variable, PSRWLOCK lock,
                                                  DWORD milliseconds, ULONG flags) {
    // Backs the converted time-out, so it has to stay in scope until the native sleep returns.
    LARGE_INTEGER storage;
    return sync::on_failure(
        RtlSleepConditionVariableSRW(condition_variable, lock, sync::timeout_of(milliseconds, &storage), flags));
}
