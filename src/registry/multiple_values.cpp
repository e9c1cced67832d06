// RegQueryMultipleValuesW: several values packed back to back into one buffer.
#include "base/runtime.h"
#include "registry/registry_internal.h"

using namespace velmora;

extern "C" LONG WINAPI RegQueryMultipleValuesW(HKEY key, PVALENTW entries, DWORD count, LPWSTR buffer,
                                               LPDWORD total) {
    const DWORD capacity = *total;
    auto* next = reinterpret_cast<BYTE*>(buffer);
    DWORD sum = 0;
    for (DWORD i = 0; i < count; ++i) {
        VALENTW& entry = entries[i];
        entry.ve_valuelen = 0;
        LONG r = advapi32::RegQueryValueExW(key, entry.ve_valuename, nullptr, nullptr, nullptr, &entry.ve_valuelen);
        if (r != ERROR_SUCCESS) return r;
        // Once one value does not fit no later one is written, as sum only grows.
        if (buffer != nullptr && sum + entry.ve_valuelen <= capacity) {
            DWORD length = entry.ve_valuelen;
            r = advapi32::RegQueryValueExW(key, entry.ve_valuename, nullptr, &entry.ve_type, next, &length);
            if (r != ERROR_SUCCESS) return r;
            entry.ve_valueptr = reinterpret_cast<DWORD_PTR>(next);
            next += entry.ve_valuelen;
        }
        sum += entry.ve_valuelen;
    }
    *total = sum;
    return buffer != nullptr && sum <= capacity ? ERROR_SUCCESS : ERROR_MORE_DATA;
}
