// Zone rules from the system's tzdata: the POSIX TZ string at the end of a
// TZif file (version 2 or later), mapped onto a TIME_ZONE_INFORMATION.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/frame.h"

namespace velmora::tools {

// The footer of a TZif image, or false with the reason in `error`. Nothing
// outside [data, data + size) is read.
bool tzif_footer(const std::uint8_t* data, std::size_t size, std::string* footer, std::string* error);

// The footer of the file at `path`.
bool tzif_footer_of_file(const std::string& path, std::string* footer, std::string* error);

enum class rule_result { mapped, unrepresentable, malformed };

// Maps "std offset [dst [offset] ,start[/time],end[/time]]" onto a zone rule:
// Bias and DaylightBias from the offsets, DaylightDate from the start rule (in
// standard local time), StandardDate from the end rule (in daylight local
// time), the names from the abbreviations. Rules a zone record cannot hold
// (times outside 0-23 hours, the zero-based day form, offsets with seconds,
// daylight time without rules) are `unrepresentable`, with the reason.
rule_result zone_rule_from_posix(const std::string& tz, TIME_ZONE_INFORMATION* zone, std::string* why);

}  // namespace velmora::tools
