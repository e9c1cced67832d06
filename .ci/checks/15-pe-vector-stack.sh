#!/bin/sh
# Fails when velmora.dll moves a 32- or 64-byte vector register to or from the
# stack with an aligned instruction. The x64 calling convention only keeps the
# stack 16-byte aligned and the cross compiler does not realign it for such
# spills, so an aligned one faults whenever the frame happens to sit off a
# 32-byte boundary. Runs after the pe build of .ci/run.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dll=${VELMORA_PE_DLL:-$root/build/pe/src/velmora.dll}
[ -f "$dll" ] || { echo "15-pe-vector-stack: $dll is missing (build the pe preset first)" >&2; exit 1; }

aligned='(vmovdqa|vmovdqa32|vmovdqa64|vmovaps|vmovapd|vmovntdq|vmovntps|vmovntpd)'
spills=$(x86_64-w64-mingw32-objdump -d --no-show-raw-insn "$dll" |
    grep -E "$aligned" | grep -E '[yz]mm' | grep -E '\(%r(sp|bp)\)' || true)
if [ -n "$spills" ]; then
    echo "velmora.dll moves wide vector registers to the stack with aligned instructions:" >&2
    echo "$spills" >&2
    exit 1
fi
echo "velmora.dll: no aligned wide-vector stack accesses"
