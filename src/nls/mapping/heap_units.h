// A block of UTF-16 units from the process heap, freed when the holder goes out of scope.
#pragma once

#include "base/runtime.h"
#include "base/types.h"

namespace velmora::nls {

struct heap_units {
    WCHAR* units = nullptr;

    heap_units() = default;
    heap_units(const heap_units&) = delete;
    heap_units& operator=(const heap_units&) = delete;
    ~heap_units() { release(); }

    // Replaces the block with one of `count` units (a 64-bit count: callers size it without
    // overflow); false when the heap refuses it.
    bool allocate(unsigned long long count) {
        release();
        if (count > ~SIZE_T{0} / sizeof(WCHAR)) return false;
        units = static_cast<WCHAR*>(kernel32::HeapAlloc(kernel32::GetProcessHeap(), 0,
                                                        static_cast<SIZE_T>(count) * sizeof(WCHAR)));
        return units != nullptr;
    }
    void release() {
        if (units) kernel32::HeapFree(kernel32::GetProcessHeap(), 0, units);
        units = nullptr;
    }
};

}  // namespace velmora::nls
