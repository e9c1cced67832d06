// Fuzzes the application manifest reader with arbitrary bytes: every input is
// either read (a parse that then reads the same again) or refused with
// STATUS_SXS_CANT_GEN_ACTCTX, and nothing reads or writes outside its buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/activation_records.h"
#include "base/status.h"
#include "platform/native/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::platform::manifest first;
    const NTSTATUS status = velmora::platform::parse_manifest(reinterpret_cast<const char*>(data), size, first);
    if (status != STATUS_SUCCESS && status != STATUS_SXS_CANT_GEN_ACTCTX && status != STATUS_NO_MEMORY) {
        std::fprintf(stderr, "manifest_fuzz: unexpected status 0x%08X\n", static_cast<unsigned>(status));
        std::abort();
    }
    if (status == STATUS_SUCCESS) {
        velmora::platform::manifest second;
        if (velmora::platform::parse_manifest(reinterpret_cast<const char*>(data), size, second) != STATUS_SUCCESS ||
            second.files != first.files || second.identity != first.identity ||
            second.supported_os.size() != first.supported_os.size()) {
            std::fprintf(stderr, "manifest_fuzz: a second read differs\n");
            std::abort();
        }
    }
    return 0;
}
