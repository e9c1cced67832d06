// `velmora tz`: the library's reported zone, or the zone rule built from a tzdata
// file, and UTC times converted under it beside glibc's localtime_r.
#include <unicode/ucal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "platform/control.h"
#include "tools/common/tzif.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Converts between FILETIME differences, which count 100-ns units, and the minutes that zone
// records use.
constexpr long long TICKS_PER_MINUTE = 600'000'000;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora tz [--zone NAME] [--set-bias] [TIME...]\n\n"
                 "Prints the zone the library reports (GetDynamicTimeZoneInformation), or with --zone the\n"
                 "zone rule built from the footer of NAME's tzdata file. Each TIME (UTC, as\n"
                 "YYYY-MM-DDTHH:MM[:SS]Z) is converted with SystemTimeToTzSpecificLocalTime and shown\n"
                 "beside glibc's localtime_r, with the period the rule gives it.\n\n"
                 "  --zone NAME  a tzdata zone, such as Europe/Dublin (TZDIR, else /usr/share/zoneinfo)\n"
                 "  --set-bias   set the stand-in's time zone bias to the zone's current offset first\n");
    return code;
}

// For printing names in plain ASCII: a unit of 0x80 or above becomes '?', so a surrogate pair
// gives two. The text must end with a null.
std::string narrow(const WCHAR* text) {
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// A zone record's dates are rules rather than moments. Month 0 means there is no change. Year 0
// means a weekday within the month, with wDay as its occurrence and 5 as the last one: month 10,
// day 5, weekday 0, hour 1 reads "last Sunday of month 10 at 01:00".
std::string show_date(const SYSTEMTIME& d) {
    static const char* const DAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const NTH[] = {"", "first", "second", "third", "fourth", "last"};
    char text[80];
    if (d.wMonth == 0) return "none";
    if (d.wYear == 0) {
        // Both indexes are checked before the lookup, so an odd record prints "?" instead of
        // reading past the arrays.
        std::snprintf(text, sizeof text, "%s %s of month %u at %02u:%02u", d.wDay <= 5 ? NTH[d.wDay] : "?",
                      d.wDayOfWeek <= 6 ? DAYS[d.wDayOfWeek] : "?", d.wMonth, d.wHour, d.wMinute);
    } else {
        std::snprintf(text, sizeof text, "every %02u-%02u at %02u:%02u", d.wMonth, d.wDay, d.wHour, d.wMinute);
    }
    return text;
}

// Leaves out milliseconds and a zone mark; callers add the Z for UTC.
std::string show_time(const SYSTEMTIME& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// Takes the shorter record, which both kinds of zone share, and the key name on its own because
// only the dynamic record has one.
void print_zone(const TIME_ZONE_INFORMATION& zone, const WCHAR* key_name) {
    std::printf("bias           %d min\n", zone.Bias);
    std::printf("standard name  %s\n", narrow(zone.StandardName).c_str());
    std::printf("standard date  %s\n", show_date(zone.StandardDate).c_str());
    std::printf("standard bias  %d min\n", zone.StandardBias);
    std::printf("daylight name  %s\n", narrow(zone.DaylightName).c_str());
    std::printf("daylight date  %s\n", show_date(zone.DaylightDate).c_str());
    std::printf("daylight bias  %d min\n", zone.DaylightBias);
    if (key_name != nullptr) std::printf("key name       %s\n", narrow(key_name).c_str());
}

// "2025-10-26T00:30Z", seconds optional; `refused` tells a date that parses
// but SystemTimeToFileTime rejects (its last error is left for the message).
bool parse_utc(const char* text, SYSTEMTIME* out, bool* refused) {
    *refused = false;
    unsigned year, month, day, hour, minute, second = 0;
    int used = 0;
    // %n stores how many characters were read but does not count as a conversion, so full success
    // is 5. used then points to where the seconds or the Z must start.
    if (std::sscanf(text, "%4u-%2u-%2uT%2u:%2u%n", &year, &month, &day, &hour, &minute, &used) != 5) return false;
    const char* rest = text + used;
    if (*rest == ':') {
        int more = 0;
        if (std::sscanf(rest, ":%2u%n", &second, &more) != 1) return false;
        rest += more;
    }
    // The Z has to be the last character, which refuses both local times and trailing text.
    if (rest[0] != 'Z' || rest[1] != '\0') return false;
    *out = SYSTEMTIME{static_cast<WORD>(year),   static_cast<WORD>(month),  0, static_cast<WORD>(day),
                      static_cast<WORD>(hour),   static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    // The conversion is used as a calendar check: 2025-02-30 matches the pattern but is refused
    // here. The weekday may stay 0, since SystemTimeToFileTime ignores it.
    FILETIME check;
    *refused = SystemTimeToFileTime(out, &check) == FALSE;
    return !*refused;
}

// The key name that CLDR's zone mapping gives the tzdata name, or empty.
void key_name_of(const std::string& zone, WCHAR* out, int capacity) {
    // Widens byte by byte, which is enough for the ASCII names that tzdata uses.
    std::u16string id(zone.begin(), zone.end());
    UErrorCode status = U_ZERO_ERROR;
    // ICU is told of one unit less than there is, so that a terminator fits even after a name that
    // fills the rest.
    const int length = ucal_getWindowsTimeZoneID(reinterpret_cast<const UChar*>(id.c_str()), -1,
                                                 reinterpret_cast<UChar*>(out), capacity - 1, &status);
    // Ends the name at its length, or makes it empty when ICU reports an error. A zone without a
    // mapping has length 0 and comes out empty as well.
    out[U_SUCCESS(status) && length < capacity ? length : 0] = 0;
}

// The POSIX form of the reported zone's fixed offset, for localtime_r.
std::string posix_of_bias(LONG bias) {
    // POSIX counts offsets west of Greenwich as positive, as Bias does, so the sign carries over:
    // -330 gives "<UTC>-5:30" and 300 gives "<UTC>5:00".
    char text[40];
    // Widened before the sign is turned, because the lowest LONG has no positive counterpart in
    // its own type.
    const long long magnitude = bias < 0 ? -static_cast<long long>(bias) : bias;
    std::snprintf(text, sizeof text, "<UTC>%s%lld:%02lld", bias < 0 ? "-" : "", magnitude / 60, magnitude % 60);
    return text;
}

// Works in a fixed order: check the times, obtain the zone record, set the bias if asked, print
// the zone, then convert. The one record in zone feeds both the printout and the conversions,
// wherever it came from.
int run_tz(int argc, char** argv) {
    const char* zone_name = nullptr;
    bool set_bias = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--zone", nullptr, &zone_name}, {nullptr, "--set-bias", &set_bias}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    std::vector<SYSTEMTIME> times;
    // All times are checked before anything is printed, so one bad operand ends the command
    // without partial output.
    for (const char* operand : operands) {
        SYSTEMTIME t;
        bool refused;
        if (!parse_utc(operand, &t, &refused)) {
            // A refused date was well formed, so the message gives the library's reason; otherwise
            // it shows the expected pattern.
            if (refused) {
                std::fprintf(stderr, "velmora tz: bad time '%s': SystemTimeToFileTime failed: %s\n", operand,
                             error_text(GetLastError()).c_str());
            } else {
                std::fprintf(stderr, "velmora tz: bad time '%s' (want YYYY-MM-DDTHH:MM[:SS]Z)\n", operand);
            }
            return 1;
        }
        times.push_back(t);
    }

    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    std::string posix;
    if (zone_name != nullptr) {
        // glibc consults the same variable when it looks up TZ below, so both sides of the
        // comparison read the same zone files.
        const char* dir = std::getenv("TZDIR");
        const std::string path = std::string(dir != nullptr ? dir : "/usr/share/zoneinfo") + "/" + zone_name;
        std::string error, why;
        if (!velmora::tools::tzif_footer_of_file(path, &posix, &error)) {
            std::fprintf(stderr, "velmora tz: unknown zone '%s': %s\n", zone_name, error.c_str());
            return 1;
        }
        TIME_ZONE_INFORMATION rule;
        // A zone record holds at most one pair of yearly changes, so some POSIX rules have no
        // equivalent; the reason is passed on to the user instead of an approximation.
        if (velmora::tools::zone_rule_from_posix(posix, &rule, &why) != velmora::tools::rule_result::mapped) {
            std::fprintf(stderr, "velmora tz: zone '%s' has a rule a zone record cannot hold (%s): %s\n", zone_name,
                         posix.c_str(), why.c_str());
            return 1;
        }
        static_assert(sizeof rule <= sizeof zone);
        // The dynamic record begins with the same fields in the same order as the plain one, so
        // copying the bytes fills that part. The key name lies beyond it and is set separately.
        std::memcpy(&zone, &rule, sizeof rule);
        key_name_of(zone_name, zone.TimeZoneKeyName, 128);
    }
    if (set_bias) {
        SYSTEMTIME now_utc, now_local;
        GetSystemTime(&now_utc);
        if (zone_name != nullptr) {
            // Passing the record asks for this zone's rule and not the library's own zone, so the
            // result holds whatever bias is in force.
            if (!SystemTimeToTzSpecificLocalTime(reinterpret_cast<const TIME_ZONE_INFORMATION*>(&zone), &now_utc,
                                                 &now_local)) {
                std::fprintf(stderr, "velmora tz: SystemTimeToTzSpecificLocalTime failed: %s\n",
                             error_text(GetLastError()).c_str());
                return 1;
            }
            FILETIME utc_ft, local_ft;
            SystemTimeToFileTime(&now_utc, &utc_ft);
            SystemTimeToFileTime(&now_local, &local_ft);
            const auto ticks = [](const FILETIME& f) {
                return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                              f.dwLowDateTime);
            };
            // UTC minus local in 100-ns units, with daylight time included if it applies now. A
            // zone two hours ahead at this moment gives -72,000,000,000.
            velmora_control_set_time_zone_bias(ticks(utc_ft) - ticks(local_ft));
        }
    }
    if (zone_name == nullptr) {
        // Runs after the --set-bias step, so it sees the bias in force at this point.
        if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
            std::fprintf(stderr, "velmora tz: GetDynamicTimeZoneInformation failed: %s\n",
                         error_text(GetLastError()).c_str());
            return 1;
        }
        // Gives localtime_r an equivalent of the reported Bias, as there is no tzdata name to hand
        // to it.
        posix = posix_of_bias(zone.Bias);
        std::printf("zone           reported by the library\n");
    } else {
        std::printf("zone           %s (%s)\n", zone_name, posix.c_str());
    }
    print_zone(*reinterpret_cast<const TIME_ZONE_INFORMATION*>(&zone), zone.TimeZoneKeyName);
    if (set_bias) {
        // Asks the library again instead of repeating the value that was set, so the line shows
        // what programs would now be told.
        TIME_ZONE_INFORMATION reported;
        GetTimeZoneInformation(&reported);
        std::printf("stand-in bias  %d min (the reported zone's Bias now)\n", reported.Bias);
    }

    setenv("TZ", zone_name != nullptr ? zone_name : posix.c_str(), 1);
    // localtime_r is not required to look at TZ by itself, so the change takes effect through
    // tzset. One call is enough, as the zone stays the same for the whole loop.
    tzset();
    const auto* rule = reinterpret_cast<const TIME_ZONE_INFORMATION*>(&zone);
    int status = 0;
    for (const SYSTEMTIME& utc : times) {
        SYSTEMTIME local{};
        if (!SystemTimeToTzSpecificLocalTime(rule, &utc, &local)) {
            // A time that cannot be converted gets its own line, and the loop goes on; the exit
            // status is still 1 at the end.
            std::printf("%sZ  failed: %s\n", show_time(utc).c_str(), error_text(GetLastError()).c_str());
            status = 1;
            continue;
        }
        FILETIME utc_ft, local_ft;
        SystemTimeToFileTime(&utc, &utc_ft);
        SystemTimeToFileTime(&local, &local_ft);
        const long long utc_ticks = (static_cast<long long>(utc_ft.dwHighDateTime) << 32) | utc_ft.dwLowDateTime;
        const long long local_ticks = (static_cast<long long>(local_ft.dwHighDateTime) << 32) | local_ft.dwLowDateTime;
        // Has the sign of Bias, so it can be compared with the record's fields. For a zone with
        // Bias -60 and DaylightBias -60, a summer time gives -120.
        const long long offset = (utc_ticks - local_ticks) / TICKS_PER_MINUTE;
        const char* period = "no daylight rule";
        std::string name = narrow(rule->StandardName);
        // The period is inferred from the offset, as the conversion does not report it. If both
        // biases were equal the offset could not tell the periods apart, and the time counts as
        // standard.
        if (rule->DaylightDate.wMonth != 0 && offset == static_cast<long long>(rule->Bias) + rule->DaylightBias &&
            rule->DaylightBias != rule->StandardBias) {
            period = "daylight";
            name = narrow(rule->DaylightName);
        } else if (rule->DaylightDate.wMonth != 0) {
            period = "standard";
        }

        std::tm tm{};
        // FILETIME counts 100-ns units from 1601 and time_t counts seconds from 1970, so the
        // origin is moved and then the unit changed. parse_utc leaves the milliseconds at 0, so
        // the division is exact, before 1970 too.
        const std::time_t t = (utc_ticks - 116444736000000000LL) / 10'000'000;
        localtime_r(&t, &tm);
        char glibc[64];
        // tm_year counts from 1900 and tm_mon from 0, hence the additions.
        std::snprintf(glibc, sizeof glibc, "%04d-%02d-%02dT%02d:%02d:%02d %s", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_zone);
        // The offset's sign is turned for display, since people write zones ahead of UTC with a
        // plus: -120 prints as UTC+120 min. The two local times stand on one line so that a
        // difference is easy to spot.
        std::printf("%sZ  %s %s (%s, UTC%+lld min)  localtime_r %s\n", show_time(utc).c_str(),
                    show_time(local).c_str(), name.c_str(), period, -offset, glibc);
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("tz", "the reported time zone, or a tzdata zone's rule, and UTC times converted under it", run_tz);
