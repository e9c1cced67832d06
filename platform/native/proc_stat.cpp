// The /proc stat line parser of the times services.
#include "platform/native/proc_stat.h"

#include <cstdio>
#include <cstring>

namespace velmora::platform {

namespace {

// A stat line is short; one longer than this holds no fields we could trust.
constexpr std::size_t LINE_CAPACITY = 1024;

// Copies the line into `text` with a terminator and returns what follows the
// command's last ')', or null for a line too long, with a NUL or without ')'.
const char* after_command(const char* line, std::size_t size, char (&text)[LINE_CAPACITY]) {
    if (size >= sizeof text) return nullptr;
    std::memcpy(text, line, size);
    text[size] = 0;
    if (std::strlen(text) != size) return nullptr;  // an embedded NUL
    const char* at = std::strrchr(text, ')');
    return at == nullptr ? nullptr : at + 1;
}

}  // namespace

bool parse_stat_line(const char* line, std::size_t size, stat_fields* fields) {
    char text[LINE_CAPACITY];
    const char* at = after_command(line, size, text);
    if (at == nullptr) return false;
    unsigned long long user = 0, kernel = 0, start = 0;
    // After ")": state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice num_threads itrealvalue starttime.
    if (std::sscanf(at, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                    &user, &kernel, &start) != 3) {
        return false;
    }
    *fields = {user, kernel, start};
    return true;
}

bool parse_stat_identity(const char* line, std::size_t size, stat_identity* identity) {
    char text[LINE_CAPACITY];
    const char* at = after_command(line, size, text);
    if (at == nullptr) return false;
    int parent = 0, nice = 0;
    unsigned policy = 0;
    // After ")": fields 3 to 41; ppid is the 2nd, nice the 17th, policy the 39th.
    if (std::sscanf(at,
                    " %*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %d %*d %*d %*u %*u %*d %*u"
                    " %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*u %*d %*d %*u %u",
                    &parent, &nice, &policy) != 3) {
        return false;
    }
    *identity = {parent, nice, policy};
    return true;
}

}  // namespace velmora::platform
