#!/bin/sh
# Builds the region query's fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from maps lines and query addresses.
targets="region_query_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os, struct
out = sys.argv[1]
def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
seed("line_file", b"\0" + b"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/x")
seed("line_anonymous", b"\0" + b"7ffd6a5b2000-7ffd6a5d3000 rw-p 00000000 00:00 0   [stack]")
seed("line_short", b"\0" + b"10000-20000 r--p")
seed("query_null", b"\1" + struct.pack("<QH", 0, 48))
seed("query_shared_page", b"\1" + struct.pack("<QH", 0x7FFE0000, 16))
seed("query_gateway", b"\1" + struct.pack("<QH", 0x7FF000051000, 4096))
seed("query_highest", b"\1" + struct.pack("<QH", 0x7FFFFFFEFFFF, 47))
seed("query_above", b"\1" + struct.pack("<QH", 0x7FFFFFFF0000, 48))
PY
"$build/fuzz/region_query_fuzz" -max_len=256 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
