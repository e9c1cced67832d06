// The host gateway: entry points at fixed addresses outside the library.
// Both builds call through the constant addresses; in the native build the
// stand-in maps a page there whose entries jump into its host.
#pragma once

#include "base/records.h"
#include "base/types.h"
#include "host/services.h"  // the services a call names

namespace velmora::host {

// Host service call: (handle or 0, service, operation, parameter block) -> 32-bit result.
inline constexpr ULONG_PTR SERVICE_CALL = 0x7FF000051200;

// Direct entries. A new one must also join the entry list of the stand-in's page (platform/host/gateway.cpp).
inline constexpr ULONG_PTR ENTRY_VIRTUAL_ALLOC = 0x7FF000051170;
inline constexpr ULONG_PTR ENTRY_VIRTUAL_FREE = 0x7FF000051172;
inline constexpr ULONG_PTR ENTRY_SET_UNHANDLED_FILTER = 0x7FF00005122A;
inline constexpr ULONG_PTR ENTRY_UNHANDLED_FILTER = 0x7FF000051230;
inline constexpr ULONG_PTR ENTRY_INIT_CRITICAL_SECTION = 0x7FF000051234;
inline constexpr ULONG_PTR ENTRY_SET_ENVIRONMENT_VARIABLE = 0x7FF000051236;
inline constexpr ULONG_PTR ENTRY_TICK_COUNT = 0x7FF000051284;
inline constexpr ULONG_PTR ENTRY_OPEN_EVENT = 0x7FF00005129A;
inline constexpr ULONG_PTR ENTRY_WAIT_MULTIPLE = 0x7FF0000512AE;
inline constexpr ULONG_PTR ENTRY_OFFER_MEMORY = 0x7FF0000512E8;
inline constexpr ULONG_PTR ENTRY_WAIT_SINGLE = 0x7FF000051362;
inline constexpr ULONG_PTR ENTRY_LOCALE_REGISTRY_QUERY = 0x7FF000051364;

// Signatures of the entries, as their callers use them: the platform's convention.
using ServiceCallFn = DWORD(WINAPI*)(ULONG_PTR handle, ULONG_PTR service, ULONG_PTR operation, void* block);
using TickCountFn = ULONGLONG(WINAPI*)();
using VirtualAllocFn = NTSTATUS(WINAPI*)(HANDLE process, PVOID* base, ULONG_PTR zero_bits, SIZE_T* size,
                                         ULONG type, ULONG protect);
using VirtualFreeFn = NTSTATUS(WINAPI*)(HANDLE process, PVOID* base, SIZE_T* size, ULONG type);
using InitCriticalSectionFn = NTSTATUS(WINAPI*)(RTL_CRITICAL_SECTION* cs, ULONG spin_count, ULONG flags);
using SetEnvironmentVariableFn = BOOL(WINAPI*)(LPCWSTR name, LPCWSTR value);
using OpenEventFn = NTSTATUS(WINAPI*)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
using WaitMultipleFn = NTSTATUS(WINAPI*)(ULONG count, const HANDLE* handles, ULONG wait_type,
                                         BOOLEAN alertable, PLARGE_INTEGER timeout);
using WaitSingleFn = NTSTATUS(WINAPI*)(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);
using OfferMemoryFn = DWORD(WINAPI*)(PVOID address, SIZE_T size, ULONG priority);
using LocaleRegistryQueryFn = LONG(WINAPI*)(HKEY root, LPCWSTR key, LPCWSTR value, DWORD* type, void* data,
                                            DWORD* size);

template <typename Fn>
inline Fn entry(ULONG_PTR address) {
    return reinterpret_cast<Fn>(address);
}

// Calls a host service. The meaning of the result belongs to the service
// (an NT status, a plain error code or an attribute-or-error value).
inline DWORD call(ULONG_PTR service, ULONG_PTR operation, void* block, HANDLE handle = nullptr) {
    return entry<ServiceCallFn>(SERVICE_CALL)(reinterpret_cast<ULONG_PTR>(handle), service, operation, block);
}

inline ULONGLONG tick_count() { return entry<TickCountFn>(ENTRY_TICK_COUNT)(); }

// The attributes of a NUL-terminated full DOS path: an attribute-or-error value.
inline DWORD path_attributes(const WCHAR* full) {
    return call(SERVICE_PATH_QUERY, PATH_QUERY_ATTRIBUTES, const_cast<WCHAR*>(full));
}

}  // namespace velmora::host
