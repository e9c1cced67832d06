#!/bin/sh
# Builds the search-path fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from a few seeds: a path list with
# empty elements, a direct form with an extension, a redirected name and the default path.
targets="search_path_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import os, sys
out = sys.argv[1]
# The first byte: buffer length (bits 0-2), 0x10 a path list, 0x20 an extension, 0x40 a file part.
def seed(name, choice, path_list, file_name, extension):
    text = path_list + "\uffff" + file_name + "\uffff" + extension
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([choice]) + text.encode("utf-16-le"))
seed("list", 0x74, "C:\\x;;C:/x/y.d/", "a", ".dll")
seed("direct", 0x64, "", ".\\x\\b", ".exe")
seed("redirected", 0x41, "", "r.dll", "")
seed("default", 0x24, "", "k", ".dll")
PY
"$build/fuzz/search_path_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
