// Application manifests: what an activation context keeps of one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/types.h"

namespace velmora::platform {

struct manifest {
    std::u16string identity;                   // the assembly's "name,version"
    std::vector<std::u16string> files;         // the DLLs its <file> elements name
    std::vector<std::u16string> dependencies;  // "name,version" of each dependent assembly
    std::vector<GUID> supported_os;            // the compatibility section's supportedOS ids
};

// Parses a manifest's UTF-8 bytes (namespace prefixes ignored): STATUS_SUCCESS, or
// STATUS_SXS_CANT_GEN_ACTCTX for text that is not well-formed XML or whose root is not
// an assembly.
NTSTATUS parse_manifest(const char* bytes, std::size_t size, manifest& out);

}  // namespace velmora::platform
