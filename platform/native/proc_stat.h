// The fields of a /proc/<pid>/stat (or task stat) line that the times
// services read, parsed from the line's text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::platform {

// Fields 14 (utime), 15 (stime) and 22 (starttime), in clock ticks.
struct stat_fields {
    std::uint64_t user_ticks;
    std::uint64_t kernel_ticks;
    std::uint64_t start_ticks;
};

// Reads them from the `size` bytes of `line` (no terminator needed); false for
// a line that does not hold them. The command name in parentheses may hold
// spaces and parentheses: fields are counted after its last ')'.
bool parse_stat_line(const char* line, std::size_t size, stat_fields* fields);

// Fields 4 (ppid), 19 (nice) and 41 (policy), which the process list reads.
struct stat_identity {
    int parent;
    int nice;
    unsigned policy;
};

// As parse_stat_line, for those fields.
bool parse_stat_identity(const char* line, std::size_t size, stat_identity* identity);

}  // namespace velmora::platform
