// GetLocaleInfoEx and GetLocaleInfoW for de-DE beside what a program on Linux would call
// instead: ICU's display names and number symbols built per call, its date symbols on a
// prepared formatter, and glibc's nl_langinfo_l with a locale made per call or prepared.
// The name lookup alone shows its share of a GetLocaleInfoEx call.
#include <benchmark/benchmark.h>
#include <langinfo.h>
#include <locale.h>
#include <unicode/dcfmtsym.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <cstdlib>

#include "nls/nls.h"
#include "nls/nls_internal.h"

namespace {

// glibc's de_DE is compiled into the build tree (see CMakeLists.txt).
locale_t glibc_locale() {
    setenv("LOCPATH", VELMORA_BENCH_LOCPATH, 1);
    return newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
}

void velmora_info_ex(benchmark::State& state, LCTYPE item) {
    WCHAR buffer[128];
    for (auto _ : state) benchmark::DoNotOptimize(GetLocaleInfoEx(u"de-DE", item, buffer, 128));
}
BENCHMARK_CAPTURE(velmora_info_ex, decimal, LOCALE_SDECIMAL);
BENCHMARK_CAPTURE(velmora_info_ex, english_display_name, LOCALE_SENGLISHDISPLAYNAME);
BENCHMARK_CAPTURE(velmora_info_ex, month_name_1, LOCALE_SMONTHNAME1);
BENCHMARK_CAPTURE(velmora_info_ex, derived_date_order, LOCALE_IDATE);

void velmora_info_lcid(benchmark::State& state) {
    WCHAR buffer[16];
    for (auto _ : state) benchmark::DoNotOptimize(GetLocaleInfoW(0x407, LOCALE_SDECIMAL, buffer, 16));
}
BENCHMARK(velmora_info_lcid);

// What GetLocaleInfoEx spends on finding the record.
void velmora_name_lookup(benchmark::State& state) {
    for (auto _ : state) {
        velmora::nls::locale_match m;
        benchmark::DoNotOptimize(velmora::nls::find_locale_by_name(u"de-DE", &m));
    }
}
BENCHMARK(velmora_name_lookup);

void icu_display_name_per_call(benchmark::State& state) {
    UChar name[128];
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(uloc_getDisplayName("de_DE", "en", name, 128, &status));
    }
}
BENCHMARK(icu_display_name_per_call);

void icu_decimal_symbols_per_call(benchmark::State& state) {
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        icu::DecimalFormatSymbols symbols(icu::Locale("de_DE"), status);
        benchmark::DoNotOptimize(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).length());
    }
}
BENCHMARK(icu_decimal_symbols_per_call);

void icu_month_name_prepared(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, "de_DE", nullptr, 0, nullptr, 0, &status);
    UChar month[64];
    for (auto _ : state) {
        UErrorCode s = U_ZERO_ERROR;
        benchmark::DoNotOptimize(udat_getSymbols(format, UDAT_MONTHS, 0, month, 64, &s));
    }
    udat_close(format);
}
BENCHMARK(icu_month_name_prepared);

void glibc_decimal_per_call(benchmark::State& state) {
    setenv("LOCPATH", VELMORA_BENCH_LOCPATH, 1);
    for (auto _ : state) {
        locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        if (!l) {
            state.SkipWithError("de_DE.UTF-8 is not compiled");
            break;
        }
        benchmark::DoNotOptimize(nl_langinfo_l(RADIXCHAR, l));
        freelocale(l);
    }
}
BENCHMARK(glibc_decimal_per_call);

void glibc_prepared(benchmark::State& state, nl_item item) {
    locale_t l = glibc_locale();
    if (!l) {
        state.SkipWithError("de_DE.UTF-8 is not compiled");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(nl_langinfo_l(item, l));
    freelocale(l);
}
BENCHMARK_CAPTURE(glibc_prepared, decimal, RADIXCHAR);
BENCHMARK_CAPTURE(glibc_prepared, month_name_1, MON_1);

}  // namespace

BENCHMARK_MAIN();
