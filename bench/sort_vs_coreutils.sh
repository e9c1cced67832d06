#!/usr/bin/env bash
# `velmora sort` beside the Linux `sort` of the same locale, as whole processes, on a million
# words mixing Swedish, German and English (bench/sort_words.py, the same words every run).
# For sv-SE, de-DE and en-US it reports each one's best wall time of several runs and its peak
# memory (resident set), the speed-up, and whether velmora's output holds the same lines as the
# input and is in CompareStringEx's order (`velmora sort --check`), also with -u.
#
#   bench/sort_vs_coreutils.sh [--count N] [--runs N] [--tool PATH]
#
# The tool defaults to build/release/tools/velmora, which is built when missing. glibc locales
# that the system lacks are generated into a temporary directory with localedef (Debian's
# `locales` package has their sources); a locale that cannot be had is named and skipped.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
count=1000000
runs=5
tool=
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --tool) tool=$2; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "sort_vs_coreutils.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
if [ -z "$tool" ]; then
    tool=$here/build/release/tools/velmora
    if [ ! -x "$tool" ]; then
        (cd "$here" && cmake --preset release >/dev/null && cmake --build build/release --target velmora_tool -j6 >/dev/null)
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sort-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/sort_words.py" --count "$count" > "$work/words.txt"

# A glibc locale name as `locale -a` lists it: sv_SE.utf8.
have_locale() { locale -a 2>/dev/null | grep -qix "$1.utf-\?8"; }
mkdir -p "$work/locales"
for l in sv_SE de_DE en_US; do
    if ! have_locale "$l" && ! { command -v localedef >/dev/null &&
                                 localedef -i "$l" -f UTF-8 "$work/locales/$l.UTF-8" 2>/dev/null; }; then
        echo "note: the glibc locale $l.UTF-8 is missing and cannot be generated (install the locales package)" >&2
    fi
done

# Runs a command $runs times with its output to a file; prints the best wall time (seconds) and
# the peak resident set (MiB) of that run. The peak comes from GNU time where it is installed: a
# child of python counts python's own pages, forked before the command replaced them.
measure() {
    python3 - "$runs" "$@" <<'EOF'
import os, subprocess, sys, tempfile, time
runs, out, argv = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
env = dict(os.environ)
while argv and "=" in argv[0] and not argv[0].startswith("/"):
    k, v = argv.pop(0).split("=", 1)
    env[k] = v
gnu_time = os.access("/usr/bin/time", os.X_OK)
best = None
for _ in range(runs):
    with open(out, "wb") as f, tempfile.NamedTemporaryFile("r") as peak:
        command = ["/usr/bin/time", "-f", "%M", "-o", peak.name, *argv] if gnu_time else argv
        start = time.perf_counter()
        p = subprocess.Popen(command, stdout=f, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        kib = int(peak.read().split()[-1]) if gnu_time else usage.ru_maxrss
    if status != 0:
        sys.exit("%s failed with status %d" % (argv[0], status))
    if best is None or wall < best[0]:
        best = (wall, kib / 1024)
print("%.3f %.1f" % best)
EOF
}

printf '%s lines, %s bytes, %s processors; best of %s runs\n\n' "$count" "$(wc -c < "$work/words.txt")" "$(nproc)" "$runs"
printf '%-7s %12s %10s %12s %10s %9s %9s  %s\n' locale "velmora s" "MiB" "sort s" "MiB" speed-up memory "order (CompareStringEx)"
status=0
for l in sv_SE de_DE en_US; do
    name=${l/_/-}
    locpath=
    if ! have_locale "$l"; then
        if [ ! -d "$work/locales/$l.UTF-8" ]; then
            printf '%-7s %s\n' "$name" "skipped: no glibc locale"
            continue
        fi
        locpath=$work/locales
    fi
    # glibc falls back to the C locale without a word when it cannot load one.
    if [ "$(env ${locpath:+LOCPATH=$locpath} LC_ALL=$l.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
        printf '%-7s %s\n' "$name" "skipped: glibc does not load $l.UTF-8"
        continue
    fi
    read -r vt vm < <(measure "$work/v.txt" "$tool" sort --locale "$name" "$work/words.txt")
    read -r st sm < <(measure "$work/s.txt" ${locpath:+LOCPATH=$locpath} LC_ALL=$l.UTF-8 sort "$work/words.txt")
    # The same lines as the input, in CompareStringEx's order; with -u, no two neighbours equal.
    check=ok
    if ! cmp -s <(LC_ALL=C sort "$work/v.txt") <(LC_ALL=C sort "$work/words.txt"); then check="lines differ"; fi
    if ! "$tool" sort --check --locale "$name" "$work/v.txt" 2>"$work/check.err"; then check=$(cat "$work/check.err"); fi
    "$tool" sort -u --locale "$name" "$work/words.txt" > "$work/u.txt"
    if ! "$tool" sort --check -u --locale "$name" "$work/u.txt" 2>"$work/check.err"; then check="-u: $(cat "$work/check.err")"; fi
    [ "$check" = ok ] || status=1
    printf '%-7s %12s %10s %12s %10s %8.2fx %8.2fx  %s\n' "$name" "$vt" "$vm" "$st" "$sm" \
        "$(awk "BEGIN { print $st / $vt }")" "$(awk "BEGIN { print $vm / $sm }")" "$check"
done
exit $status
