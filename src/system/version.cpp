// The operating system version a process sees, chosen once per process from the
// compatibility information of its activation context, else from its main
// image's header, and the exports that report it.
#include "base/activation_records.h"
#include "base/errors.h"
#include "base/heap_block.h"
#include "base/image_records.h"
#include "base/native.h"
#include "base/teb.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "system/system.h"
#include "system/system_internal.h"

using namespace velmora;

namespace {

struct os_version {
    DWORD major, minor, build;
};

constexpr os_version CURRENT = {10, 0, 19045};
constexpr os_version BLUE = {6, 3, 9600};
constexpr os_version EIGHT = {6, 2, 9200};  // declares neither identifier

// The supported-system identifiers a manifest may declare, in the order they are looked for.
struct compatibility_row {
    GUID id;
    os_version version;
};
constexpr compatibility_row COMPATIBILITY[] = {
    {{0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}, CURRENT},
    {{0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}, BLUE},
};

constexpr DWORD SIZE_W = 276, SIZE_EX_W = 284, SIZE_A = 148, SIZE_EX_A = 156;

constinit RTL_RUN_ONCE cache_once = {};
constinit OSVERSIONINFOEXW cache = {};


void set_version(const os_version& v) {
    cache.dwMajorVersion = v.major;
    cache.dwMinorVersion = v.minor;
    cache.dwBuildNumber = v.build;
}

void set_default() {
    cache = {};
    cache.dwOSVersionInfoSize = SIZE_EX_W;
    set_version(CURRENT);
    cache.dwPlatformId = VER_PLATFORM_WIN32_NT;
    cache.wSuiteMask = VER_SUITE_SINGLEUSERTS;
    cache.wProductType = VER_NT_WORKSTATION;
}

// The version named by the operating system elements, or false when there are none.
// Only the first `count` elements the answer holds are read.
bool version_from_elements(const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION* info, SIZE_T count) {
    bool any = false;
    for (SIZE_T i = 0; i < count; ++i) any = any || info->Elements[i].Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
    if (!any) return false;
    for (const compatibility_row& row : COMPATIBILITY) {
        for (SIZE_T i = 0; i < count; ++i) {
            const COMPATIBILITY_CONTEXT_ELEMENT& e = info->Elements[i];
            if (e.Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS && system::same_guid(e.Id, row.id)) {
                set_version(row.version);
                return true;
            }
        }
    }
    set_version(EIGHT);
    return true;
}

void version_from_image() {
    const IMAGE_NT_HEADERS64* nt = RtlImageNtHeader(NtCurrentPeb()->ImageBaseAddress);
    if (nt == nullptr) return set_version(EIGHT);
    const DWORD major = nt->OptionalHeader.MajorOperatingSystemVersion;
    const DWORD minor = nt->OptionalHeader.MinorOperatingSystemVersion;
    if (major >= 10) return set_version(CURRENT);
    if (major >= 7 || (major == 6 && minor >= 3)) return set_version(BLUE);
    set_version(EIGHT);
}

// Fills the cache; false (last error 8) when the compatibility answer cannot be held.
bool fill_cache() {
    set_default();
    HANDLE context = NtCurrentPeb()->ActivationContextData;
    SIZE_T size = 0;
    NTSTATUS status = RtlQueryInformationActivationContext(0, context, nullptr,
                                                           CompatibilityInformationInActivationContext, nullptr, 0, &size);
    base::heap_block buffer;
    SIZE_T answered = 0;
    if (status == STATUS_BUFFER_TOO_SMALL && size != 0) {
        if (buffer.allocate(size) == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        status = RtlQueryInformationActivationContext(0, context, nullptr, CompatibilityInformationInActivationContext,
                                                      buffer.data, size, &answered);
    }
    const auto* info = static_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(buffer.data);
    constexpr SIZE_T HEAD = offsetof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION, Elements);
    bool decided = false;
    if (status == STATUS_SUCCESS && info != nullptr && answered >= HEAD && size >= HEAD) {
        // The count is the answer's claim: read no element beyond what it returned.
        SIZE_T returned = answered < size ? answered : size;
        SIZE_T count = info->ElementCount;
        const SIZE_T room = (returned - HEAD) / sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
        if (count > room) count = room;
        decided = version_from_elements(info, count);
    }
    if (!decided) version_from_image();
    return true;
}

// The cached version, initialized once per process; false with the last error set.
bool cached_version() {
    PVOID unused = nullptr;
    const NTSTATUS begun = RtlRunOnceBeginInitialize(&cache_once, 0, &unused);
    if (begun == STATUS_SUCCESS) return true;
    if (begun != STATUS_PENDING) return frame::fail_status(begun);
    if (!fill_cache()) {
        // Failed: a later call tries again.
        RtlRunOnceComplete(&cache_once, RTL_RUN_ONCE_INIT_FAILED, nullptr);
        return false;
    }
    const NTSTATUS completed = RtlRunOnceComplete(&cache_once, 0, nullptr);
    if (completed != STATUS_SUCCESS) return frame::fail_status(completed);
    return true;
}

}  // namespace

VELMORA_API BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    if ((info->dwOSVersionInfoSize | 8) != SIZE_EX_W) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (!cached_version()) return FALSE;
    system::copy_numbers(*info, cache);
    int i = 0;
    for (; i < 127 && cache.szCSDVersion[i] != 0; ++i) info->szCSDVersion[i] = cache.szCSDVersion[i];
    info->szCSDVersion[i] = 0;
    if (info->dwOSVersionInfoSize == SIZE_EX_W) system::copy_extended(*info, cache);
    return TRUE;
}

VELMORA_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if ((info->dwOSVersionInfoSize | 8) != SIZE_EX_A) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    OSVERSIONINFOEXW wide = {};
    wide.dwOSVersionInfoSize = SIZE_EX_W;
    if (!GetVersionExW(&wide)) return FALSE;
    system::copy_numbers(*info, wide);
    WideCharToMultiByte(CP_ACP, 0, wide.szCSDVersion, -1, info->szCSDVersion, sizeof info->szCSDVersion, nullptr,
                        nullptr);
    if (info->dwOSVersionInfoSize == SIZE_EX_A) system::copy_extended(*info, wide);
    return TRUE;
}

VELMORA_API DWORD WINAPI GetVersion() {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = SIZE_EX_W;
    if (!GetVersionExW(&info)) return 0;
    DWORD packed = (info.dwMajorVersion & 0xFF) | (info.dwMinorVersion & 0xFF) << 8;
    // The build is not masked: it is shifted in whole.
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) packed |= info.dwBuildNumber << 16;
    return packed;
}
