#!/bin/sh
# Builds the .reg reader's fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs
# it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from seeds: an export with every
# data form and a continued line, one in UTF-16 with its mark, and one without a header.
targets="reg_file_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n@="default"\r\n"s"="a \\"q\\" \\\\ b"\r\n"n"=dword:0000002a\r\n"b"=hex:01,02,\\\r\n  03\r\n"e"=hex(2):25,00,00,00\r\n"gone"=-\r\n\r\n[-HKEY_CURRENT_USER\\Software\\B]\r\n' > "$corpus/all"
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"\xff\xfe" + "Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\x]\r\n\"v\"=hex(b):01,00,00,00,00,00,00,00\r\n".encode("utf-16-le"))' "$corpus/utf16"
printf '[HKEY_CURRENT_USER\\x]\r\n"v"="w"\r\n' > "$corpus/no-header"
"$build/fuzz/reg_file_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
