// The TZif reader and the POSIX TZ string mapping over arbitrary bytes: the
// file as a whole, and the bytes taken as a TZ string.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/common/tzif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string footer, error, why;
    TIME_ZONE_INFORMATION zone;
    if (velmora::tools::tzif_footer(data, size, &footer, &error)) {
        velmora::tools::zone_rule_from_posix(footer, &zone, &why);
    }
    velmora::tools::zone_rule_from_posix(std::string(reinterpret_cast<const char*>(data), size), &zone, &why);
    return 0;
}
