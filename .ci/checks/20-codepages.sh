#!/bin/sh
# Regenerates the code page tables with tools/cpgen and fails when they differ
# from the committed ones in src/nls/data. Installs the generator's inputs when missing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELMORA_CPGEN_BUILD:-$root/build/cpgen}

need=""
[ -f /usr/share/unicode/UnicodeData.txt ] || need="$need unicode-data"
[ -f /usr/include/unicode/ucnv.h ] || need="$need libicu-dev"
if [ -n "$need" ]; then
    echo "20-codepages: installing$need"
    apt-get update -qq && apt-get install -y -qq $need
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_CPGEN=ON \
      -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$build" --target cpgen >/dev/null
"$build/tools/cpgen/cpgen" --verify --out "$root/src/nls/data"
