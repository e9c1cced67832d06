#!/bin/sh
# Builds the find-procedure fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from a few directory-query answers:
# well-formed entries, a chain with a bad next offset, an odd name length and a long name.
targets="find_file_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
def entry(name, attributes, next_offset, name_length=None):
    encoded = name.encode("utf-16-le")
    head = struct.pack("<II6qII", next_offset, 0, 1, 2, 3, 4, 5, 6, attributes,
                       len(encoded) if name_length is None else name_length)
    return head + encoded
def seed(name, flags, answer):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags]) + answer)
two = entry("a.txt", 0x20, 80) + b"\0" * 6 + entry("dir", 0x10, 0)
seed("two", 0, two)
seed("dirs_only", 2, two)
seed("bad_next", 1, entry("a", 0x20, 68) + entry("b", 0x20, 0))
seed("odd_name", 0, entry("ab", 0x20, 0, 3))
seed("long_name", 0, entry("n" * 260, 0x20, 0))
PY
"$build/fuzz/find_file_fuzz" -max_len=70000 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
