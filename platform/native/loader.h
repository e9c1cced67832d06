// The stand-in loader's module table: the process block's loader data, whose
// entries the runtime's module functions read under the loader lock.
#pragma once

#include <cstdint>
#include <string>

#include "base/loader_records.h"
#include "base/types.h"
#include "platform/pe_loader/image.h"

namespace velmora::platform::loader {

// One mapped image; `record` is what the process block's lists link.
struct module_entry {
    LDR_DATA_TABLE_ENTRY record;
    std::uint8_t* base;
    std::size_t size;          // mapped bytes: SizeOfImage rounded up to pages
    pe::image_info info;
    std::u16string full_name;  // DOS path it was loaded from
    std::u16string base_name;
    std::uint32_t load_count;
    bool pinned;
};

// What LdrLoadDll received: its first argument (0 for a search path) and the name's lengths.
struct load_call {
    ULONG first_argument;
    USHORT length;
    USHORT maximum_length;
};

// Holds the process block's loader lock (a critical section, so it may be taken again).
struct loader_guard {
    loader_guard();
    ~loader_guard();
    loader_guard(const loader_guard&) = delete;
    loader_guard& operator=(const loader_guard&) = delete;
};

// Under the loader lock: the module holding `address`, or null; a module by base
// name (".dll" added when it has no extension) or full path, without case.
module_entry* find_module(const void* address);
module_entry* find_module_by_name(const std::u16string& name);

}  // namespace velmora::platform::loader
