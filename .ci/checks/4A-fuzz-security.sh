#!/bin/sh
# Builds the fuzzer of ACLs and self-relative security descriptors with the fuzz preset (clang,
# libFuzzer, ASan and UBSan) and runs it for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default)
# from an ACL with one allowed ACE and a descriptor with an owner and that DACL.
targets="security_descriptor_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
# Form byte 0: an ACL of revision 2, 28 bytes, one allowed ACE (mask 1) for S-1-1-0.
printf '\000\002\000\034\000\001\000\000\000\000\000\024\000\001\000\000\000\001\001\000\000\000\000\000\001\000\000\000\000' >"$corpus/acl"
# Form byte 1: a self-relative descriptor, owner at 20, DACL at 32 (the ACL above).
printf '\001\001\000\004\200\024\000\000\000\024\000\000\000\000\000\000\000\040\000\000\000\001\001\000\000\000\000\000\001\000\000\000\000\002\000\034\000\001\000\000\000\000\000\024\000\001\000\000\000\001\001\000\000\000\000\000\001\000\000\000\000' >"$corpus/descriptor"
"$build/fuzz/security_descriptor_fuzz" -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
