#!/bin/sh
# Builds the synchronization and stand-in test binaries with the tsan preset's
# settings in their own build directory and runs them under ThreadSanitizer.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELMORA_TSAN_SYNC_BUILD:-$root/build/tsan-sync}

cmake --preset tsan -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target test_sync test_platform_native test_platform_host test_platform_runtime >/dev/null
for binary in test_sync test_platform_native test_platform_host test_platform_runtime; do
    [ -x "$build/tests/$binary" ] || continue
    echo "50-tsan-sync: $binary"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$build/tests/$binary" --gtest_brief=1
done
