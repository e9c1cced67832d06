#!/bin/sh
# Builds the /proc stat line parser's fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan)
# and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from real and odd lines.
targets="proc_stat_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os
out = sys.argv[1]
def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
seed("self", open("/proc/self/stat", "rb").read())
seed("name_with_parentheses", b"7 (a) b) S 1 2 3 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0 99 0 0\n")
seed("cut", b"7 (x) S 1 2 3 0 -1 0 0 0 0 0 5")
PY
"$build/fuzz/proc_stat_fuzz" -max_len=1100 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
