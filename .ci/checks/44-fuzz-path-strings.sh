#!/bin/sh
# Builds the path string fuzzer with the fuzz preset (clang, libFuzzer, ASan and
# UBSan) and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default),
# starting from the canonicalization and combination edge cases: dots at the
# root, verbatim and volume forms, UNC roots, and drive paths around 260 and
# 32767 units.
targets=path_string_fuzz
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os
out = sys.argv[1]
def seed(name, flags, size, first, second=""):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags, size & 0xFF, size >> 8, len(first) & 0xFF, len(first) >> 8]) + (first + second).encode("utf-16-le"))
volume = "\\\\?\\Volume{12345678-9abc-def0-1234-56789abcdef0}"
seed("dots", 0, 260, "C:\\a\\.\\b\\..\\c", "..\\d")
seed("trailing", 0, 260, "C:\\a..", "x.")
seed("drive_dots", 0x30, 40, "C:..", "C:a")
seed("verbatim", 0x10, 260, "\\\\?\\C:\\a", "\\b")
seed("unc", 0x20, 260, "\\\\?\\UNC\\srv\\sh\\x", "\\\\srv\\sh\\..\\y")
seed("volume", 0, 260, volume + "\\a\\..", "..\\b")
seed("star", 0x08, 260, "a\\*..\\.", "*.\\..")
seed("empty", 0, 1, "", "")
seed("long", 0x01, 0x8000, "C:\\" + "a" * 297, "b")
seed("long_names", 0x03, 0x8000, "C:\\" + "a" * 250, "b" * 20)
seed("limit", 0x10, 0x8000, "C:\\" + "a" * 32764, "")
PY
"$build/fuzz/path_string_fuzz" -dict="$root/fuzz/path_string.dict" -max_len=65600 -max_total_time="$seconds" \
    -print_final_stats=1 "$corpus"
