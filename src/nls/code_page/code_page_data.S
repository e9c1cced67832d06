// The generated code page tables (src/nls/data, made by tools/cpgen).
#include "base/embedded_data.h"

    EMBEDDED_DATA_SECTION

EMBEDDED_DATA(velmora_nls_cp1252, "nls/data/cp1252.nls")
EMBEDDED_DATA(velmora_nls_cp950, "nls/data/cp950.nls")

    EMBEDDED_DATA_FILE_END
