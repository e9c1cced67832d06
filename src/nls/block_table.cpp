// The block table: the one place that locates each generated NLS block.
#include "nls/data/geo_layout.h"
#include "nls/data/nls_layout.h"
#include "nls/nls_internal.h"

extern "C" const BYTE velmora_nls_geo_block[];
extern "C" const BYTE velmora_nls_locale_block[];
extern "C" const BYTE velmora_nls_char_mapping_block[];
extern "C" const BYTE velmora_nls_normalization_block[];
extern "C" const BYTE velmora_nls_sort_block[];

namespace velmora::nls {

// The sizes the generator recorded for the blocks it wrote are those of the shared layouts.
static_assert(layout::LOCALE_RECORD_SIZE == field::RECORD_SIZE);
static_assert(layout::CALENDAR_RECORD_SIZE == calendar_field::RECORD_SIZE);
static_assert(layout::GEO_RECORD_SIZE == geo_field::SIZE);

namespace {

// In the order of block_id: character mapping, geo, locale, normalization, sort.
constinit const BYTE* const BLOCKS[BLOCK_COUNT] = {
    velmora_nls_char_mapping_block,
    velmora_nls_geo_block,
    velmora_nls_locale_block,
    velmora_nls_normalization_block,
    velmora_nls_sort_block,
};

}  // namespace

const BYTE* block(block_id which) {
    auto i = static_cast<unsigned>(which);
    return i < BLOCK_COUNT ? BLOCKS[i] : nullptr;
}

}  // namespace velmora::nls
