#!/bin/sh
# Builds the key store's journal fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan)
# and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from seeds: a journal of
# two good records, one with a torn tail and one whose checksum is wrong.
targets="key_journal_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
# One record: length 36, checksum, op 1 (create key), path "Ab" (2 units), no name, no data.
python3 - "$corpus" <<'PY'
import struct, sys, zlib
def record(op, path, name=u"", data=b"", type_=0, time=0):
    payload = struct.pack("<B3xIQIII", op, type_, time, len(path), len(name), len(data))
    payload += path.encode("utf-16-le") + name.encode("utf-16-le") + data
    return struct.pack("<II", len(payload), zlib.crc32(payload)) + payload
good = record(1, u"Machine\\Ab") + record(2, u"Machine\\Ab", u"v", b"\x01\x02", 3)
open(sys.argv[1] + "/good", "wb").write(good)
open(sys.argv[1] + "/torn", "wb").write(good[:-3])
bad = bytearray(good); bad[5] ^= 0xFF
open(sys.argv[1] + "/checksum", "wb").write(bytes(bad))
PY
"$build/fuzz/key_journal_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
