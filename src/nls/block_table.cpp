// The block table: the one place that locates each generated NLS block.
#include "nls/nls_internal.h"

extern "C" const BYTE velmora_nls_geo_block[];
extern "C" const BYTE velmora_nls_locale_block[];
extern "C" const BYTE velmora_nls_char_mapping_block[];
extern "C" const BYTE velmora_nls_normalization_block[];
extern "C" const BYTE velmora_nls_sort_block[];

namespace velmora::nls {

namespace {

// In the order of Block: character mapping, geo, locale, normalization, sort.
constinit const BYTE* const k_blocks[BLOCK_COUNT] = {
    velmora_nls_char_mapping_block,
    velmora_nls_geo_block,
    velmora_nls_locale_block,
    velmora_nls_normalization_block,
    velmora_nls_sort_block,
};

}  // namespace

const BYTE* block(Block which) {
    auto i = static_cast<unsigned>(which);
    return i < BLOCK_COUNT ? k_blocks[i] : nullptr;
}

}  // namespace velmora::nls
