// The published declarations of forwarded exports (<velmora/*.h>) against the routines
// they forward to, as the library declares those for its own calls: a caller of a
// forwarder must pass what the target reads. Targets whose published form differs by
// design are left out: InitializeCriticalSection and DeleteCriticalSection return
// nothing where the native routines return a status, TryEnterCriticalSection and
// HeapFree widen a BOOLEAN, and WakeByAddressSingle/All take the address as non-const.
#include <type_traits>

#include <velmora/velmora.h>

#include "base/native.h"
#include "base/runtime.h"

#define VELMORA_SAME_SIGNATURE(name, target) \
    static_assert(std::is_same_v<decltype(::name), decltype(target)>, #name " differs from " #target)

namespace k32 = velmora::kernel32;
namespace reg = velmora::advapi32;

VELMORA_SAME_SIGNATURE(CreateFileW, k32::CreateFileW);
VELMORA_SAME_SIGNATURE(CreateFileA, k32::CreateFileA);
VELMORA_SAME_SIGNATURE(ReadFile, k32::ReadFile);
VELMORA_SAME_SIGNATURE(WriteFile, k32::WriteFile);
VELMORA_SAME_SIGNATURE(CloseHandle, k32::CloseHandle);
VELMORA_SAME_SIGNATURE(lstrlen, k32::lstrlenA);
VELMORA_SAME_SIGNATURE(lstrlenA, k32::lstrlenA);
VELMORA_SAME_SIGNATURE(lstrlenW, k32::lstrlenW);
VELMORA_SAME_SIGNATURE(WaitForSingleObject, k32::WaitForSingleObject);
VELMORA_SAME_SIGNATURE(WaitForSingleObjectEx, k32::WaitForSingleObjectEx);
VELMORA_SAME_SIGNATURE(GetCommandLineW, k32::GetCommandLineW);
VELMORA_SAME_SIGNATURE(GetEnvironmentVariableW, k32::GetEnvironmentVariableW);
VELMORA_SAME_SIGNATURE(ExpandEnvironmentStringsW, k32::ExpandEnvironmentStringsW);
VELMORA_SAME_SIGNATURE(SHExpandEnvironmentStringsW, k32::ExpandEnvironmentStringsW);
VELMORA_SAME_SIGNATURE(GetEnvironmentStringsW, k32::GetEnvironmentStringsW);
VELMORA_SAME_SIGNATURE(FreeEnvironmentStringsW, k32::FreeEnvironmentStringsW);
VELMORA_SAME_SIGNATURE(SetEnvironmentStringsW, k32::SetEnvironmentStringsW);
VELMORA_SAME_SIGNATURE(EncodePointer, RtlEncodePointer);
VELMORA_SAME_SIGNATURE(DecodePointer, RtlDecodePointer);
VELMORA_SAME_SIGNATURE(GetProcessHeap, k32::GetProcessHeap);
VELMORA_SAME_SIGNATURE(HeapCreate, k32::HeapCreate);
VELMORA_SAME_SIGNATURE(HeapValidate, k32::HeapValidate);
VELMORA_SAME_SIGNATURE(HeapAlloc, RtlAllocateHeap);
VELMORA_SAME_SIGNATURE(HeapReAlloc, RtlReAllocateHeap);
VELMORA_SAME_SIGNATURE(HeapSize, RtlSizeHeap);
VELMORA_SAME_SIGNATURE(GetProcessHeaps, RtlGetProcessHeaps);
VELMORA_SAME_SIGNATURE(EnterCriticalSection, k32::EnterCriticalSection);
VELMORA_SAME_SIGNATURE(LeaveCriticalSection, k32::LeaveCriticalSection);
VELMORA_SAME_SIGNATURE(SetCriticalSectionSpinCount, RtlSetCriticalSectionSpinCount);

VELMORA_SAME_SIGNATURE(QueryPerformanceCounter, RtlQueryPerformanceCounter);
VELMORA_SAME_SIGNATURE(CopyMemoryNonTemporal, RtlCopyMemoryNonTemporal);
VELMORA_SAME_SIGNATURE(QueryPerformanceFrequency, RtlQueryPerformanceFrequency);
VELMORA_SAME_SIGNATURE(RestoreLastError, RtlRestoreLastWin32Error);
VELMORA_SAME_SIGNATURE(FlushProcessWriteBuffers, NtFlushProcessWriteBuffers);
VELMORA_SAME_SIGNATURE(InitializeSRWLock, RtlInitializeSRWLock);
VELMORA_SAME_SIGNATURE(AcquireSRWLockExclusive, RtlAcquireSRWLockExclusive);
VELMORA_SAME_SIGNATURE(AcquireSRWLockShared, RtlAcquireSRWLockShared);
VELMORA_SAME_SIGNATURE(ReleaseSRWLockExclusive, RtlReleaseSRWLockExclusive);
VELMORA_SAME_SIGNATURE(ReleaseSRWLockShared, RtlReleaseSRWLockShared);
VELMORA_SAME_SIGNATURE(TryAcquireSRWLockExclusive, RtlTryAcquireSRWLockExclusive);
VELMORA_SAME_SIGNATURE(TryAcquireSRWLockShared, RtlTryAcquireSRWLockShared);
VELMORA_SAME_SIGNATURE(InitializeConditionVariable, RtlInitializeConditionVariable);
VELMORA_SAME_SIGNATURE(WakeConditionVariable, RtlWakeConditionVariable);
VELMORA_SAME_SIGNATURE(WakeAllConditionVariable, RtlWakeAllConditionVariable);
VELMORA_SAME_SIGNATURE(InitializeSListHead, RtlInitializeSListHead);
VELMORA_SAME_SIGNATURE(InterlockedPushEntrySList, RtlInterlockedPushEntrySList);
VELMORA_SAME_SIGNATURE(InterlockedPopEntrySList, RtlInterlockedPopEntrySList);
VELMORA_SAME_SIGNATURE(InterlockedFlushSList, RtlInterlockedFlushSList);
VELMORA_SAME_SIGNATURE(QueryDepthSList, RtlQueryDepthSList);

VELMORA_SAME_SIGNATURE(RegOpenKeyExW, reg::RegOpenKeyExW);
VELMORA_SAME_SIGNATURE(RegCreateKeyExW, reg::RegCreateKeyExW);
VELMORA_SAME_SIGNATURE(RegQueryValueExW, reg::RegQueryValueExW);
VELMORA_SAME_SIGNATURE(RegSetValueExW, reg::RegSetValueExW);
VELMORA_SAME_SIGNATURE(RegCloseKey, reg::RegCloseKey);
