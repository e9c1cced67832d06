// The generated NLS blocks (src/nls/data, made by tools/nlsgen).
#include "base/embedded_data.h"

    EMBEDDED_DATA_SECTION

EMBEDDED_DATA(velmora_nls_geo_block, "nls/data/geo.nlsbin")
EMBEDDED_DATA(velmora_nls_locale_block, "nls/data/locale.nlsbin")
EMBEDDED_DATA(velmora_nls_char_mapping_block, "nls/data/char_mapping.nlsbin")
EMBEDDED_DATA(velmora_nls_normalization_block, "nls/data/normalization.nlsbin")
EMBEDDED_DATA(velmora_nls_sort_block, "nls/data/sort_table.nlsbin")

    EMBEDDED_DATA_FILE_END
