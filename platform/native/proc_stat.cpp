// The /proc stat line parser of the times services.
#include "platform/native/proc_stat.h"

#include <cstdio>
#include <cstring>

namespace velmora::platform {

bool parse_stat_line(const char* line, std::size_t size, stat_fields* fields) {
    // A stat line is short; one longer than this holds no fields we could trust.
    char text[1024];
    if (size >= sizeof text) return false;
    std::memcpy(text, line, size);
    text[size] = 0;
    if (std::strlen(text) != size) return false;  // an embedded NUL
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return false;
    unsigned long long user = 0, kernel = 0, start = 0;
    // After ")": state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice num_threads itrealvalue starttime.
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                    &user, &kernel, &start) != 3) {
        return false;
    }
    *fields = {user, kernel, start};
    return true;
}

}  // namespace velmora::platform
