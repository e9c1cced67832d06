#!/bin/sh
# Builds the normalization, IDN and string mapping fuzzers with the fuzz preset (clang,
# libFuzzer, ASan and UBSan) and runs each for a bounded time (VELMORA_FUZZ_SECONDS, 10 by
# default), from seeds: composed and decomposed Latin, Hangul, a lone surrogate, names with
# Punycode, joiners and an e-mail address, kana with voiced marks, Turkish i and a surrogate pair.
targets="normalize_fuzz idn_fuzz lcmap_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
mkdir "$corpus/normalize" "$corpus/idn" "$corpus/lcmap"
python3 - "$corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
def seed(kind, name, head, text):
    with open(os.path.join(out, kind, name), "wb") as f:
        f.write(head + text.encode("utf-16-le", "surrogatepass"))
for i, (form, text) in enumerate([(0, "e\u0301\u00e9A\u030a"), (1, "\uac00\u1100\u1161\u11a8"),
                                  (2, "\ufb01\u2460\u1e9b\u0323"), (3, "ab\ud800c"), (0, "x\u0f73\u0344")]):
    seed("normalize", "n%d" % i, bytes([form, i % 4, 64, 0]), text)
for i, (flags, text) in enumerate([(0, "b\u00fccher.de"), (2, "a_b.com"), (4, "j\u00f6rg@b\u00fccher.de"),
                                   (8, "xn--bcher-kva.de"), (0, "a\u200cb.com"), (1, "\u0221.x")]):
    seed("idn", "i%d" % i, bytes([flags, 40, 0]), text)
for i, (flags, text) in enumerate([(0x200, "abc\U00010428"), (0x400000, "\u30ac\u30d1\u30f4"),
                                   (0x800000, "\uff76\uff9e\uff8a\uff9f"), (0x1000200, "i\u0131"),
                                   (0x2, "\u00e9\u0301x"), (0x4, "a-b!"), (0x2000000, "\u500b"), (0x800, "ab")]):
    seed("lcmap", "m%d" % i, struct.pack("<I", flags) + bytes([i % 6, 16, 0, i & 1]), text)
PY
for target in normalize idn lcmap; do
    "$build/fuzz/${target}_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus/$target"
done
