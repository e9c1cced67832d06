// The generated character property block (src/nls/data, made by tools/nlsgen).
#include "base/embedded_data.h"

    EMBEDDED_DATA_SECTION

EMBEDDED_DATA(velmora_nls_char_props_block, "nls/data/char_props.nlsbin")

    EMBEDDED_DATA_FILE_END
