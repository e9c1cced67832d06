#!/bin/sh
# Runs the concurrent directory searches (threads enumerating at once, FindClose racing
# FindNextFileW), change notifications and the search path under a changing PATH with the tsan
# preset's settings, in their own build directory, under ThreadSanitizer.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELMORA_TSAN_FIND_BUILD:-$root/build/tsan-find}

cmake --preset tsan -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target test_file test_path >/dev/null
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
echo "51-tsan-find: test_file"
"$build/tests/test_file" --gtest_brief=1 --gtest_filter='FindFile.*:ChangeNotification.*'
echo "51-tsan-find: test_path"
"$build/tests/test_path" --gtest_brief=1 --gtest_filter='SearchPath.*'
