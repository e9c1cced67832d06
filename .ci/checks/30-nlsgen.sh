#!/bin/sh
# Regenerates the NLS blocks with tools/nlsgen into a temporary directory and fails
# when any differs from the committed ones in src/nls/data. Installs the inputs when missing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELMORA_NLSGEN_BUILD:-$root/build/nlsgen}

need=""
[ -f /usr/share/unicode/UnicodeData.txt ] || need="$need unicode-data"
[ -f /usr/include/unicode/ucol.h ] || need="$need libicu-dev"
if [ -n "$need" ]; then
    echo "30-nlsgen: installing$need"
    apt-get update -qq && apt-get install -y -qq $need
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_NLSGEN=ON \
      -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$build" --target nlsgen >/dev/null
"$build/tools/nlsgen/nlsgen" --verify
