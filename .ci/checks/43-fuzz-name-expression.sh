#!/bin/sh
# Builds the wildcard matcher fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and
# runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from a few seeds: the dialect's
# wildcards against dotted names, with and without folding and a caller's table.
targets="name_expression_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import sys, os
out = sys.argv[1]
# Flag byte (1 ignore case, 2 caller's table), expression length in units, expression, name.
def seed(name, flags, expr, text):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags, len(expr)]) + (expr + text).encode("utf-16-le"))
seed("star_dot", 1, '*"*', "a.b.txt")
seed("dos_star", 3, '<.txt', "A.B.TXT")
seed("dos_qm", 0, '>>>">>>', "ab.cde")
seed("mixed", 1, 'a*?<b>"*', "aXb.b.c")
seed("unicode", 1, '\u00ff*\u03c3', "\u0178x\u03a3")
PY
"$build/fuzz/name_expression_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
