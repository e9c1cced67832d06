// The generated code page tables of the library (src/nls/data, made by tools/cpgen),
// linked into the stand-in too so its ANSI routines read the same mapping.
#include "base/embedded_data.h"

    EMBEDDED_DATA_SECTION

EMBEDDED_DATA(velmora_platform_cp1252, "nls/data/cp1252.nls")
EMBEDDED_DATA(velmora_platform_cp950, "nls/data/cp950.nls")

    EMBEDDED_DATA_FILE_END
