// Version tests with condition masks: three bits of condition per tested field.
#include "base/errors.h"
#include "frame/status.h"
#include "system/system.h"
#include "system/system_internal.h"

using namespace velmora;

namespace {

constexpr DWORD LOCK = 0x10;  // a carried condition that every later chained field uses

// Type bits from the highest, with the position of their condition in the mask.
struct condition_slot {
    DWORD type;
    int shift;
};
constexpr condition_slot SLOTS[] = {
    {VER_PRODUCT_TYPE, 21},     {VER_SUITENAME, 18}, {VER_SERVICEPACKMAJOR, 15}, {VER_SERVICEPACKMINOR, 12},
    {VER_PLATFORMID, 9},        {VER_BUILDNUMBER, 6}, {VER_MAJORVERSION, 3},     {VER_MINORVERSION, 0},
};

DWORD condition_of(DWORDLONG mask, DWORD type) {
    for (const condition_slot& slot : SLOTS) {
        if (slot.type == type) return static_cast<DWORD>(mask >> slot.shift) & 7;
    }
    return 0;
}

bool is_comparison(DWORD condition) { return condition >= VER_EQUAL && condition <= VER_LESS_EQUAL; }

// Conditions 1-5 on unsigned numbers; any other condition does not hold.
bool compare(DWORD current, DWORD requested, DWORD condition) {
    switch (condition) {
    case VER_EQUAL: return current == requested;
    case VER_GREATER: return current > requested;
    case VER_GREATER_EQUAL: return current >= requested;
    case VER_LESS: return current < requested;
    case VER_LESS_EQUAL: return current <= requested;
    default: return false;
    }
}

// The single tests of product type, suite, platform and build: 0 when they hold, else the error.
DWORD single_tests(const OSVERSIONINFOEXW& current, const OSVERSIONINFOEXW& requested, DWORD types, DWORDLONG mask) {
    if ((types & VER_PRODUCT_TYPE) != 0) {
        const DWORD c = condition_of(mask, VER_PRODUCT_TYPE);
        if (!is_comparison(c) || !compare(current.wProductType, requested.wProductType, c)) return ERROR_OLD_WIN_VERSION;
    }
    if ((types & VER_SUITENAME) != 0) {
        const DWORD c = condition_of(mask, VER_SUITENAME);
        const DWORD want = requested.wSuiteMask;
        if (c == VER_OR) {
            if (want != 0 && (want & current.wSuiteMask) == 0) return ERROR_OLD_WIN_VERSION;
        } else if (c == VER_AND) {
            if ((want & current.wSuiteMask) != want) return ERROR_OLD_WIN_VERSION;
        } else {
            return ERROR_BAD_ARGUMENTS;
        }
    }
    if ((types & VER_PLATFORMID) != 0) {
        const DWORD c = condition_of(mask, VER_PLATFORMID);
        if (!is_comparison(c) || !compare(current.dwPlatformId, requested.dwPlatformId, c)) return ERROR_OLD_WIN_VERSION;
    }
    if ((types & VER_BUILDNUMBER) != 0) {
        const DWORD c = condition_of(mask, VER_BUILDNUMBER);
        if (!is_comparison(c) || !compare(current.dwBuildNumber, requested.dwBuildNumber, c)) return ERROR_OLD_WIN_VERSION;
    }
    return 0;
}

// The condition a chained field uses, given the one carried from the fields before it.
DWORD chained_condition(DWORD* carried, DWORD own) {
    const DWORD c = *carried;
    if (c == 0) {
        *carried = own == 0 ? LOCK : own;
        return own;
    }
    if (c == VER_EQUAL && is_comparison(own)) {
        *carried = own;
        return own;
    }
    if ((c == VER_GREATER || c == VER_GREATER_EQUAL) &&
        (own == VER_EQUAL || own == VER_GREATER || own == VER_GREATER_EQUAL))
        return own;
    if ((c == VER_LESS || c == VER_LESS_EQUAL) && (own == VER_EQUAL || own == VER_LESS || own == VER_LESS_EQUAL))
        return own;
    if (own == 0) *carried = c | LOCK;
    return c & ~LOCK;
}

struct chained_field {
    DWORD type;
    DWORD current, requested;
};

}  // namespace

VELMORA_API DWORDLONG WINAPI VerSetConditionMask(DWORDLONG mask, DWORD type_mask, BYTE condition) {
    const DWORDLONG bits = condition & 7;
    for (const condition_slot& slot : SLOTS) {
        if ((type_mask & slot.type) != 0) return mask | bits << slot.shift;
    }
    return mask;
}

VELMORA_API BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW requested, DWORD types, DWORDLONG mask) {
    OSVERSIONINFOEXW current = {};
    current.dwOSVersionInfoSize = sizeof current;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&current))) return FALSE;
    if (types == 0 || mask == 0) return frame::fail_with(ERROR_BAD_ARGUMENTS);
    if (const DWORD error = single_tests(current, *requested, types, mask); error != 0) return frame::fail_with(error);
    constexpr DWORD CHAINED = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
    if ((types & CHAINED) == 0) return TRUE;
    const chained_field fields[] = {
        {VER_MAJORVERSION, current.dwMajorVersion, requested->dwMajorVersion},
        {VER_MINORVERSION, current.dwMinorVersion, requested->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, current.wServicePackMajor, requested->wServicePackMajor},
        {VER_SERVICEPACKMINOR, current.wServicePackMinor, requested->wServicePackMinor},
    };
    bool result = true;
    bool go_on = true;
    DWORD carried = 0;
    for (const chained_field& field : fields) {
        if ((types & field.type) == 0 || !go_on) continue;
        const DWORD used = chained_condition(&carried, condition_of(mask, field.type));
        result = compare(field.current, field.requested, used);
        // The service pack minor field is the last word.
        if (field.type == VER_SERVICEPACKMINOR) break;
        go_on = field.current == field.requested && is_comparison(used);
    }
    if (!result) return frame::fail_with(ERROR_OLD_WIN_VERSION);
    return TRUE;
}

VELMORA_API BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA requested, DWORD types, DWORDLONG mask) {
    OSVERSIONINFOEXW wide = {};
    wide.dwOSVersionInfoSize = sizeof wide;
    system::copy_numbers(wide, *requested);
    system::copy_extended(wide, *requested);
    return VerifyVersionInfoW(&wide, types, mask);
}
