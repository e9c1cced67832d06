// Zone-rule conversions under the New York rule beside glibc: UTC to local time
// against localtime_r, local time to UTC against mktime, both with TZ set to the
// same zone and tzset done outside the timed loops. The instants walk a year
// hour by hour, so both directions cross the transitions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "frame/frame.h"

namespace {

// Times both directions of time zone conversion over the same 8760 hourly values. hours_of_2021
// and the glibc benchmarks derive them from start_of_2021, and the library gets its rule from
// new_york while glibc reads it from TZ. prepare_glibc must therefore run before a localtime_r or
// mktime loop starts.
constexpr int INSTANTS = 8760;  // the hours of 2021

TIME_ZONE_INFORMATION new_york() {
    TIME_ZONE_INFORMATION zone{};
    // Biases are minutes added to local time to get UTC: 300 in standard time, 300 - 60 = 240 in
    // daylight time.
    zone.Bias = 300;
    // Year 0 marks a yearly rule in which the day field counts weeks: the first Sunday of November
    // at 02:00, and below, the second Sunday of March.
    zone.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    zone.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    zone.DaylightBias = -60;
    return zone;
}

std::time_t start_of_2021() {
    std::tm tm{};
    // tm_year counts from 1900, and the zeroed tm_mon is January. timegm reads the fields as UTC,
    // so TZ has no effect on the result.
    tm.tm_year = 121;
    tm.tm_mday = 1;
    return timegm(&tm);
}

void prepare_glibc() {
    setenv("TZ", "America/New_York", 1);
    // localtime_r is not required to read TZ itself, so the zone is loaded here.
    tzset();
}

std::vector<SYSTEMTIME> hours_of_2021() {
    std::vector<SYSTEMTIME> all;
    const std::time_t start = start_of_2021();
    for (int i = 0; i < INSTANTS; ++i) {
        const std::time_t t = start + i * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        all.push_back(SYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1), 0,
                                 static_cast<WORD>(tm.tm_mday), static_cast<WORD>(tm.tm_hour), 0, 0, 0});
    }
    return all;
}

void BM_velmora_to_local(benchmark::State& state) {
    const TIME_ZONE_INFORMATION zone = new_york();
    const std::vector<SYSTEMTIME> utc = hours_of_2021();
    std::size_t i = 0;
    for (auto _ : state) {
        SYSTEMTIME local;
        benchmark::DoNotOptimize(SystemTimeToTzSpecificLocalTime(&zone, &utc[i], &local));
        benchmark::DoNotOptimize(local);
        i = i + 1 == utc.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_velmora_to_local);

void BM_localtime_r(benchmark::State& state) {
    prepare_glibc();
    const std::time_t start = start_of_2021();
    int i = 0;
    for (auto _ : state) {
        const std::time_t t = start + i * 3600;
        std::tm tm;
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
        i = i + 1 == INSTANTS ? 0 : i + 1;
    }
}
BENCHMARK(BM_localtime_r);

void BM_velmora_to_universal(benchmark::State& state) {
    const TIME_ZONE_INFORMATION zone = new_york();
    // The same field values now serve as local times, so they include 02:00 on 14 March, which the
    // clock skips, and 01:00 on 7 November, which occurs twice.
    const std::vector<SYSTEMTIME> local = hours_of_2021();
    std::size_t i = 0;
    for (auto _ : state) {
        SYSTEMTIME utc;
        benchmark::DoNotOptimize(TzSpecificLocalTimeToSystemTime(&zone, &local[i], &utc));
        benchmark::DoNotOptimize(utc);
        i = i + 1 == local.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_velmora_to_universal);

void BM_mktime(benchmark::State& state) {
    prepare_glibc();
    std::vector<std::tm> local;
    const std::time_t start = start_of_2021();
    for (int i = 0; i < INSTANTS; ++i) {
        const std::time_t t = start + i * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        // gmtime_r leaves 0 here, which would declare standard time all year; -1 makes mktime work
        // out daylight time itself.
        tm.tm_isdst = -1;
        local.push_back(tm);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // mktime normalizes its argument in place, so it gets a copy and the prepared entry keeps
        // its -1 for the next pass.
        std::tm tm = local[i];
        benchmark::DoNotOptimize(mktime(&tm));
        i = i + 1 == local.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_mktime);

}  // namespace

BENCHMARK_MAIN();
