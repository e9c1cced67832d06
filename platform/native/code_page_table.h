// The stand-in's view of the ANSI code page (950): the generated table that the library
// converts with too (linked by code_page_data.S), read by the library's own reader.
#pragma once

#include <cstdint>

#include "nls/code_page/code_page_reader.h"

extern "C" const std::uint16_t velmora_platform_cp950[];

namespace velmora::platform {

inline nls::code_page_table ansi_code_page() { return nls::read_code_page_table(velmora_platform_cp950); }

}  // namespace velmora::platform
