#!/bin/sh
# Builds the locale settings fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and
# runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default), from seeds: numbers with
# blanks, signs and overflow, a format with quotes, an odd-sized string, a list of names.
targets="locale_settings_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import os, sys
out = sys.argv[1]
seeds = [(1, 0, " -1\0"), (6, 0, "+99999999999\0"), (3, 0, "yyyy'-'MM'x'dd\0"), (0, 0, ",,"),
         (10, 0, " 94\0"), (11, 1, "de-DE\0fr-FR\0\0"), (12, 0, "de," + "x" * 140 + "\0"), (5, 2, "\1\0")]
for i, (setting, kind, text) in enumerate(seeds):
    with open(os.path.join(out, "s%d" % i), "wb") as f:
        f.write(bytes([setting, kind]) + text.encode("utf-16-le"))
PY
"$build/fuzz/locale_settings_fuzz" -max_len=1024 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
