#!/bin/sh
# Builds the message fuzzers with the fuzz preset (clang, libFuzzer, ASan and
# UBSan) and runs each for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default):
# the format engine from a few messages with escapes, reflow and insert formats,
# and the message-table walk from a small well-formed table. A failing input is
# kept in build/fuzz.
targets="format_message_fuzz message_table_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
mkdir "$corpus/format" "$corpus/table"
python3 - "$corpus" <<'PY'
import sys, os, struct
out = sys.argv[1]
def seed(name, mode, width, size, text):
    with open(os.path.join(out, "format", name), "wb") as f:
        f.write(bytes([mode, width, size]) + text.encode("utf-16-le"))
seed("inserts", 0, 0, 80, "%1!5d!%% %2!*s! %3!-*.*x!%n%4")
seed("reflow", 0, 10, 60, "aaaa bbbb\tcccc\r\ndddd %1 eeeeeeeeeeee")
seed("escapes", 8, 0, 40, "%0%n%r%t%%%!%.%1%99")
seed("list_stars", 2, 0, 100, "%2!*d! %1!**s! %5!S! %4!lc!")
seed("ansi_allocate", 5, 255, 0, "%1!s! %2!C! %3!hs! %4!I64x!")
seed("bad", 0, 0, 20, "%1!***d! %2!d %")
table = struct.pack("<I", 1) + struct.pack("<III", 5, 6, 16)
for text, wide in (("one", True), ("two", False)):
    body = (text.encode("utf-16-le") + b"\0\0") if wide else (text.encode() + b"\0")
    body += b"\0" * (-len(body) % 4)
    table += struct.pack("<HH", 4 + len(body), 1 if wide else 0) + body
for ident in (5, 6, 7):
    with open(os.path.join(out, "table", "id%d" % ident), "wb") as f:
        f.write(struct.pack("<I", ident) + table)
PY
"$build/fuzz/format_message_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/format_message_" "$corpus/format"
"$build/fuzz/message_table_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/message_table_" "$corpus/table"
