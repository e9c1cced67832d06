// Zone-rule conversions against glibc over every tzdata zone whose footer a
// zone record can hold. glibc reads the zone's own file (explicit transitions,
// then the footer); a year in which the footer alone gives other transitions
// is skipped, since the record carries only the footer's rule.
//
// Intended differences, kept out of the compared points:
// - the repeated local hour: the library takes its first pass (daylight time
//   in the north), mktime may take either; such times are not compared;
// - the skipped local hour: the library reads it as daylight time (02:30 in
//   New York is 06:30 UTC), where mktime and zoneinfo's fold=0 give 07:30
//   UTC; the unit tests hold these rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "tools/common/tzif.h"

namespace velmora::test {
namespace {

constexpr const char* ZONE_ROOT = "/usr/share/zoneinfo";
constexpr int FIRST_YEAR = 2026;
constexpr int LAST_YEAR = 2060;

void set_tz(const std::string& value) {
    setenv("TZ", value.c_str(), 1);
    tzset();
}

long offset_at(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

std::time_t year_start(int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
    return timegm(&tm);
}

// The instants of the year at which the offset changes, to the second.
std::vector<std::time_t> transitions_of(int year) {
    std::vector<std::time_t> found;
    const std::time_t end = year_start(year + 1);
    constexpr std::time_t STEP = 3 * 86400;
    for (std::time_t t = year_start(year); t < end; t += STEP) {
        std::time_t low = t, high = t + STEP;
        if (offset_at(low) == offset_at(high)) continue;
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (offset_at(middle) == offset_at(low) ? low : high) = middle;
        }
        found.push_back(high);
    }
    return found;
}

SYSTEMTIME fields_of(const std::tm& tm) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    return st;
}

SYSTEMTIME utc_fields(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fields_of(tm);
}

bool same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wDayOfWeek == b.wDayOfWeek;
}

std::string show(const SYSTEMTIME& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// One compared instant: glibc's local time for it, and whether that local time
// names only this instant (so mktime's answer is the one answer).
struct point {
    std::time_t utc;
    SYSTEMTIME local;
    bool unambiguous;
};

// A local time is unambiguous when exactly one of the offsets around it maps
// it back onto itself.
bool unambiguous(std::time_t t, const std::tm& local) {
    std::tm copy = local;
    const std::time_t local_seconds = timegm(&copy);
    const long before = offset_at(t - 2 * 86400), after = offset_at(t + 2 * 86400);
    int fits = 0;
    for (long offset : {before, after}) {
        if (offset_at(local_seconds - offset) == offset) ++fits;
        if (before == after) break;
    }
    return fits == 1;
}

std::vector<std::string> zone_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZONE_ROOT)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().lexically_relative(ZONE_ROOT).string();
        if (name.rfind("posix/", 0) == 0 || name.rfind("right/", 0) == 0) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TimeZoneOracle, EveryRepresentableZoneAgreesWithGlibc) {
    if (!std::filesystem::exists(std::string(ZONE_ROOT) + "/America/New_York")) GTEST_SKIP() << "no tzdata";
    const char* saved = std::getenv("TZ");
    const std::string saved_tz = saved != nullptr ? saved : "";

    std::map<std::string, std::vector<std::string>> skipped;  // reason -> zones
    std::map<std::string, int> skipped_years;                 // zone -> years
    int zones_compared = 0, years_skipped = 0, to_local = 0, to_universal = 0, disagreements = 0;
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (const std::string& name : zone_names()) {
        std::string footer, error;
        if (!tools::tzif_footer_of_file(std::string(ZONE_ROOT) + "/" + name, &footer, &error)) {
            if (error != "not a TZif file") skipped["unreadable: " + error].push_back(name);
            continue;
        }
        TIME_ZONE_INFORMATION zone;
        std::string why;
        const tools::rule_result mapped = tools::zone_rule_from_posix(footer, &zone, &why);
        if (mapped != tools::rule_result::mapped) {
            skipped[(mapped == tools::rule_result::malformed ? "malformed: " : "") + why].push_back(name + " " + footer);
            continue;
        }
        ++zones_compared;

        // The zone's own data: transitions and the compared points.
        set_tz(name);
        std::map<int, std::vector<std::time_t>> own;
        std::vector<std::pair<int, point>> points;
        for (int year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
            own[year] = transitions_of(year);
            std::vector<std::time_t> instants;
            for (std::time_t t : own[year]) {
                for (std::time_t d : {-3600, -60, -1, 0, 60, 3600}) instants.push_back(t + d);
            }
            for (int i = 0; i < 6; ++i) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                instants.push_back(year_start(year) + static_cast<std::time_t>((seed >> 33) % (365 * 86400)));
            }
            for (std::time_t t : instants) {
                std::tm local{};
                localtime_r(&t, &local);
                points.push_back({year, point{t, fields_of(local), unambiguous(t, local)}});
            }
        }
        // The footer alone.
        set_tz(footer);
        std::map<int, bool> year_ok;
        for (int year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
            year_ok[year] = transitions_of(year) == own[year];
            if (!year_ok[year]) {
                ++years_skipped;
                ++skipped_years[name];
            }
        }

        for (const auto& [year, p] : points) {
            if (!year_ok[year]) continue;
            const SYSTEMTIME utc = utc_fields(p.utc);
            SYSTEMTIME local{};
            ++to_local;
            if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !same(local, p.local)) {
                if (++disagreements <= 20) {
                    ADD_FAILURE() << name << " (" << footer << ") " << show(utc) << "Z: library " << show(local)
                                  << ", glibc " << show(p.local);
                }
            }
            if (!p.unambiguous) continue;
            SYSTEMTIME back{};
            ++to_universal;
            if (!TzSpecificLocalTimeToSystemTime(&zone, &p.local, &back) || !same(back, utc)) {
                if (++disagreements <= 20) {
                    ADD_FAILURE() << name << " (" << footer << ") local " << show(p.local) << ": library "
                                  << show(back) << "Z, mktime " << show(utc) << "Z";
                }
            }
        }
    }
    if (saved != nullptr) set_tz(saved_tz); else { unsetenv("TZ"); tzset(); }

    std::printf("zones compared: %d; years skipped (explicit transitions differ from the footer): %d\n",
                zones_compared, years_skipped);
    std::printf("points: %d UTC to local, %d local to UTC; disagreements: %d\n", to_local, to_universal,
                disagreements);
    for (const auto& [zone_name, years] : skipped_years) std::printf("  %s: %d years\n", zone_name.c_str(), years);
    for (const auto& [reason, zones] : skipped) {
        std::printf("skipped, %s: %zu:", reason.c_str(), zones.size());
        for (const auto& z : zones) std::printf(" %s;", z.c_str());
        std::printf("\n");
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(zones_compared, 300);
}

}  // namespace
}  // namespace velmora::test
