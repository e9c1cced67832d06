# Sourced by the fuzz checks, after they set `targets`: builds those libFuzzer
# targets with the fuzz preset (clang, libFuzzer, ASan and UBSan) and gives the
# check `root`, `build`, `seconds` (VELMORA_FUZZ_SECONDS, 10 by default: CI runs
# each target briefly, as a check that what once passed still passes) and an
# empty `corpus` folder removed on exit. Not executable, so .ci/run skips it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/fuzz
seconds=${VELMORA_FUZZ_SECONDS:-10}

cd "$root"
cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086 # one word a target
cmake --build "$build" --target $targets

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
