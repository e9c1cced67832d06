// SHA-256, for the manifests the table generators write beside their outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tools {

// Lower-case hexadecimal digest of `input`.
std::string sha256_hex(const std::vector<std::uint8_t>& input);

}  // namespace velmora::tools
