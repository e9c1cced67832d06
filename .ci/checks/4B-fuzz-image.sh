#!/bin/sh
# Builds the image reader's fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from seeds: a PE32+ and a PE32 image
# with a small resource tree, and one without resources.
targets="image_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
python3 - "$corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
def image(pe32_plus, with_resources):
    optional_size = 240 if pe32_plus else 224
    table = 0x40 + 24 + optional_size
    rsrc_rva, rsrc_raw = 0x1000, 0x200
    # Root -> type 10 -> id 1 -> language 0x409 -> a data entry over 4 bytes.
    tree = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 10, 0x80000018)
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000030)
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, 0x48)
    tree += struct.pack("<IIII", rsrc_rva + 0x58, 4, 0, 0) + b"data"
    f = bytearray(rsrc_raw + 0x200)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x40)
    f[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", f, 0x44, 0x8664 if pe32_plus else 0x14C, 1, 0, 0, 0, optional_size, 0x2022)
    o = 0x58
    struct.pack_into("<H", f, o, 0x20B if pe32_plus else 0x10B)
    struct.pack_into("<IIII", f, o + 32, 0x1000, 0x200, 0, 0)
    struct.pack_into("<II", f, o + 56, 0x2000, 0x200)
    count_at, directories = (o + 108, o + 112) if pe32_plus else (o + 92, o + 96)
    struct.pack_into("<I", f, count_at, 16)
    if with_resources:
        struct.pack_into("<II", f, directories + 16, rsrc_rva, len(tree))
    f[table:table + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", f, table + 8, len(tree), rsrc_rva, 0x200, rsrc_raw)
    struct.pack_into("<I", f, table + 36, 0x40000040)
    f[rsrc_raw:rsrc_raw + len(tree)] = tree
    return bytes(f)
for name, args in {"pe32_plus": (True, True), "pe32": (False, True), "no_resources": (True, False)}.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(image(*args))
PY
"$build/fuzz/image_fuzz" -max_len=16384 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
