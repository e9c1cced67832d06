// The stand-in loader's module table, for the runtime's module functions.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/types.h"
#include "platform/pe_loader/image.h"

namespace velmora::platform::loader {

struct module_entry {
    std::uint8_t* base;
    std::size_t size;          // mapped bytes: SizeOfImage rounded up to pages
    std::uint8_t* entry_point; // never called
    pe::image_info info;
    std::u16string full_name;  // DOS path it was loaded from
    std::u16string base_name;
    std::uint32_t load_count;
    bool pinned;
    bool thread_callouts_disabled;
};

// What LdrLoadDll received: its first argument (0 for a search path) and the name's lengths.
struct load_call {
    ULONG first_argument;
    USHORT length;
    USHORT maximum_length;
};

// The loader lock; entries found under it stay valid while it is held.
std::recursive_mutex& lock();
// The module holding `address`, or null.
module_entry* find_module(const void* address);
// A loaded module by base name (".dll" added when it has no extension) or full path.
module_entry* find_module_by_name(const std::u16string& name);

}  // namespace velmora::platform::loader
