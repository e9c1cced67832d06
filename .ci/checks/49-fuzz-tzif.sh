#!/bin/sh
# Builds the TZif reader's fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from a few tzdata files and TZ strings.
targets="tzif_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
for zone in Europe/Dublin America/New_York Australia/Sydney America/Santiago UTC; do
  if [ -f "/usr/share/zoneinfo/$zone" ]; then cp "/usr/share/zoneinfo/$zone" "$corpus/$(echo "$zone" | tr / _)"; fi
done
printf 'EST5EDT,M3.2.0,M11.1.0' >"$corpus/posix_us"
printf '<-04>4<-03>,M9.1.6/24,M4.1.6/24' >"$corpus/posix_hour_24"
printf 'IST-1GMT0,J60/1:30,300' >"$corpus/posix_days"
"$build/fuzz/tzif_fuzz" -max_len=65536 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
