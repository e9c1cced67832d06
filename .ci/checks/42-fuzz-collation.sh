#!/bin/sh
# Builds the collation fuzzer with the fuzz preset (clang, libFuzzer, ASan and
# UBSan) and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default),
# starting from a few seeds: Latin words with marks and case, kana with
# iteration marks, Hangul jamo, Thai prevowels, digits, punctuation, and a
# locale name of the input's own.
targets="collation_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os, struct
out = sys.argv[1]
# Flags (u32), locale (index into the target's names, or 0x80 + units of a name that
# follows), length forms (four bits a string: 0 is -1, 1 the exact length), the find flag
# (0 none, 1 from start, 2 from end, 3 starts with, 4 ends with), the units of the first
# string, then the units.
def seed(name, flags, locale, forms, find, a, b, own=""):
    data = struct.pack("<IBBBB", flags, locale, forms, find, len(a))
    with open(os.path.join(out, name), "wb") as f:
        f.write(data + (own + a + b).encode("utf-16-le"))
seed("latin", 0, 2, 0x11, 1, "co-op Résumé", "coop resume")
seed("case", 0x1, 3, 0x00, 2, "ABC abc", "abc")
seed("nonspace", 0x2 | 0x1000, 12, 0x10, 4, "e\u0301\u00e5z", "\u00e5")
seed("digits", 0x8, 2, 0x11, 0, "a10 a9 a007 \u0660\u0667", "a7")
seed("kana", 0x10000 | 0x20000, 4, 0x11, 3, "\u30ab\u30fc\u309d\u3042\uff71\u30fd", "\u304b\u3042")
seed("jamo", 0, 7, 0x11, 1, "\u1100\u1161\u11a8\uac00\ua960\ud7b0", "\uac01")
seed("thai", 0x4, 8, 0x11, 2, "\u0e40\u0e01\u0e01\u0e40", "\u0e01")
seed("contractions", 0, 10, 0x11, 1, "chcH\u010d", "h")
seed("turkish", 0x8000000, 9, 0x11, 0, "I\u0131i\u0130", "i")
seed("own_name", 0x30, 0x85, 0x12, 1, "abc", "b", "sv-SE")
seed("long_expansion", 0, 28, 0x11, 2, "\ufdfa\ufdfd", "\u0644")
PY
"$build/fuzz/collation_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
