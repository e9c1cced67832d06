// Bounds of the sort table that its generator and its readers share. Header-only and
// freestanding, so the generator holds the data to the bounds the readers check.
#pragma once

#include <cstdint>

namespace velmora::nls {

// Contraction tables: a sort descriptor names one by an index below this, and an index at or
// above it (0xFFFFFFFF, say) means that the sort has none.
inline constexpr std::uint32_t CONTRACTION_TABLE_LIMIT = 62;

}  // namespace velmora::nls
