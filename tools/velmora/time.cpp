// `velmora time`: the system time, local time, tick count and time zone bias as the library reports them.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/frame.h"
#include "platform/control.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// One minute is 60 seconds of 10,000,000 units each. The same factor turns --bias minutes into
// units and the measured bias back into minutes.
constexpr long long TICKS_PER_MINUTE = 600'000'000;  // 100-ns units

// The range check on wDayOfWeek keeps the lookup inside days[] whatever the library returns.
void print_system_time(const char* label, const SYSTEMTIME& t, const char* zone) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::printf("%-15s%04u-%02u-%02u %02u:%02u:%02u.%03u %s%s\n", label, t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek < 7 ? days[t.wDayOfWeek] : "?", zone);
}

// Widens the high half before shifting, since a 32-bit value cannot be shifted by 32. The signed
// result lets two times be subtracted in either order.
long long as_ticks(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora time [--bias MINUTES]\n\n"
                 "Prints the system time (GetSystemTime), the local time (GetLocalTime), the tick count\n"
                 "(GetTickCount64) and the time zone bias the library applies (the difference\n"
                 "FileTimeToLocalFileTime makes; local time = UTC - bias).\n\n"
                 "  --bias MINUTES  first set the stand-in's time zone bias, in minutes\n");
    return code;
}

int run_time(int argc, char** argv) {
    const char* bias_text = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--bias", nullptr, &bias_text}}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora time: unexpected argument '%s' (see velmora time --help)\n", operands[0]);
        return 2;
    }
    if (bias_text != nullptr) {
        char* end = nullptr;
        const long long minutes = std::strtoll(bias_text, &end, 10);
        // Rejects text without digits, trailing characters such as "60x", and values beyond a day
        // either way. A number too large for strtoll comes back as its limit, so the range test
        // catches it too.
        if (end == bias_text || *end != '\0' || minutes < -24 * 60 || minutes > 24 * 60) {
            std::fprintf(stderr, "velmora time: --bias wants minutes between -1440 and 1440\n");
            return 2;
        }
        // Must come before the clock is read below, so that the local time and the measured bias
        // reflect the new setting. The value is in 100-ns units: 60 minutes are passed as
        // 36,000,000,000.
        velmora_control_set_time_zone_bias(minutes * TICKS_PER_MINUTE);
    }

    SYSTEMTIME system_time{};
    SYSTEMTIME local_time{};
    GetSystemTime(&system_time);
    GetLocalTime(&local_time);
    const unsigned long long ticks = GetTickCount64();  // ULONGLONG is unsigned long on Linux

    FILETIME utc{};
    FILETIME local{};
    // The bias is worked out from a single reading converted to local time. Comparing the two
    // clocks read above would mix in the time that passes between the calls.
    GetSystemTimeAsFileTime(&utc);
    if (!FileTimeToLocalFileTime(&utc, &local)) {
        std::fprintf(stderr, "velmora time: FileTimeToLocalFileTime failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    // UTC minus local, so zones east of Greenwich come out negative: one hour ahead gives -60 min.
    long long bias = as_ticks(utc) - as_ticks(local);

    print_system_time("system time", system_time, " UTC");
    print_system_time("local time", local_time, "");
    // Example: 93,784,000 ms prints as 1 d 02:03:04. It is 26 whole hours, and 26 % 24 leaves 2;
    // 1563 minutes leave 3, and 93,784 seconds leave 4.
    std::printf("%-15s%llu ms (%llu d %02llu:%02llu:%02llu)\n", "tick count", ticks, ticks / 86'400'000,
                ticks / 3'600'000 % 24, ticks / 60'000 % 60, ticks / 1000 % 60);
    std::printf("%-15s%lld min", "time zone bias", bias / TICKS_PER_MINUTE);
    // The division above drops a part of a minute, so the full bias follows in its own units:
    // -900,000,000 shows as -1 min and then the exact figure.
    if (bias % TICKS_PER_MINUTE != 0) std::printf(" (%lld x 100 ns)", bias);
    std::printf("\n");
    return 0;
}

}  // namespace

VELMORA_COMMAND("time", "system time, local time, tick count and time zone bias", run_time);
