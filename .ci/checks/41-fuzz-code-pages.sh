#!/bin/sh
# Builds the code page fuzzer with the fuzz preset (clang, libFuzzer, ASan and
# UBSan) and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default),
# starting from a few seeds: UTF-8 with ill-formed pieces, Big5 text with lone
# lead bytes and 0x80/0xFF, every 1252 byte, and a NUL-terminated source.
targets="code_page_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os
out = sys.argv[1]
# The first byte: code page (0: 950, 1: 1252, 2: UTF-8), 4: MB_ERR_INVALID_CHARS, 8: length -1,
# 0x10 and 0x20: AVX2 and AVX-512 paths (as far as the processor goes).
def seed(name, choice, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([choice]) + data)
seed("utf8", 0x12, "Hello 世界 ±×÷ 😀".encode() + b"\xed\xa0\x80\xe0\x80\xaf\xc3")
seed("utf8_strict", 0x26, "naïve café 數字 ".encode() * 5)
seed("cp950", 0, "中華民國 abc ±".encode("cp950") + b"\x81\x40\xfe\xfe\x80\xff\xa4")
seed("cp950_strict", 0x14, "測試 text ".encode("cp950") * 9)
seed("cp1252", 1, bytes(range(256)))
seed("terminated", 10, b"ab\x00\xe4\xb8\x80")
PY
"$build/fuzz/code_page_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
