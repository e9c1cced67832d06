#!/bin/sh
# Builds the path-name fuzzer with the fuzz preset (clang, libFuzzer, ASan and
# UBSan) and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default),
# starting from a few seeds: a drive path, a UNC path, a verbatim form and
# names around the 32767-unit limit.
targets="full_path_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os
out = sys.argv[1]
def seed(name, cd, size, text):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([cd, size & 0xFF, size >> 8]) + text.encode("utf-16-le"))
seed("drive", 0, 260, "C:\\a\\b\\..\\.\\c")
seed("unc", 1, 260, "//server/share/x/../y")
seed("verbatim", 0, 0, "\\\\?\\UNC\\s\\sh\\x")
seed("relative", 2, 300, "..\\x\\.\\con.txt")
seed("other_drive", 3, 260, "e:x\\y")
seed("longest", 0, 0xFFFF, "C:\\" + "a" * 32763)
seed("too_long", 1, 0xFFFF, "b" * 32767)
PY
"$build/fuzz/full_path_fuzz" -dict="$root/fuzz/full_path.dict" -max_len=65600 -max_total_time="$seconds" \
    -print_final_stats=1 "$corpus"
