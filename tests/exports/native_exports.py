#!/usr/bin/env python3
"""Checks libvelmora.so's dynamic symbol table against the export manifest.

libvelmora.so must export exactly the manifest's built rows (exports with code, and the
forwarders the stand-in provides a target for): no internal symbol leaks out, no built export
is missing, and no forwarder whose target the stand-in provides is left pending. Its undefined symbols must be the stand-in's or the few libc routines the
compiler emits calls to, and it needs no library but the stand-in and libc: no allocator, no
C++ runtime.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "exportgen"))
import exportgen  # noqa: E402

# libc routines the compiler may call for copies, fills, comparisons and string lengths.
LIBC_BUILTINS = {"memcpy", "memmove", "memset", "memcmp", "bcmp", "memchr", "strlen", "strnlen",
                 "__stack_chk_fail", "__memcpy_chk", "__memmove_chk", "__memset_chk"}
# Weak references of the shared-object start files.
START_FILE_WEAK = {"__cxa_finalize", "__gmon_start__", "_ITM_registerTMCloneTable",
                   "_ITM_deregisterTMCloneTable"}


def symbols(nm, library, *flags):
    """{name: (type letter, version)} of a library's dynamic symbols."""
    out = subprocess.run([nm, "-D", *flags, library], check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, _, version = parts[-1].partition("@")
        result[name] = (parts[-2], version.lstrip("@"))
    return result


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--platform", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--sanitizer", default="", help="the build's sanitizer: its runtime is then allowed")
    args = parser.parse_args(argv)

    _, rows = exportgen.read_manifest(args.manifest)
    expected = {r.name for r in exportgen.native_exports(rows)}
    defined = symbols(args.nm, args.library, "--defined-only")
    # The start files' _init and _fini are not exports, nor are the records the
    # stand-in reads from the library by name (src/base/runtime.h, "velmora_" names),
    # nor AddressSanitizer's one-definition markers of those records.
    exported = {n for n in defined
                if n not in ("_init", "_fini") and not n.startswith("velmora_")
                and not n.startswith("__odr_asan.velmora_")}
    stand_in = set(symbols(args.nm, args.platform, "--defined-only"))

    problems = []
    for name in sorted(exported - expected):
        row = next((r for r in rows if r.name == name), None)
        if row is None:
            problems.append("exports %s, which is not in the manifest" % name)
        else:
            problems.append("exports %s, whose row is %s (set it to built)" % (name, row.state))
    for name in sorted(expected - exported):
        problems.append("does not export %s, whose row is built" % name)
    for row in rows:
        if row.is_forwarder and row.state == "pending" and row.native_target_symbol() in stand_in:
            problems.append("the stand-in provides %s, the target of the pending forwarder %s (set it to built)"
                            % (row.native_target_symbol(), row.name))

    for name, (kind, version) in sorted(symbols(args.nm, args.library, "--undefined-only").items()):
        if name in stand_in or name in LIBC_BUILTINS:
            continue
        if kind in "wv" and name in START_FILE_WEAK:
            continue
        if args.sanitizer and (name.startswith("__asan") or name.startswith("__ubsan")
                               or name.startswith("__tsan") or name.startswith("__sanitizer")):
            continue
        problems.append("needs %s%s, which is neither the stand-in's nor a compiler builtin"
                        % (name, "@" + version if version else ""))

    # Besides the stand-in, only libc may be needed. (A sanitizer build links its runtime without
    # --as-needed, which keeps every library on the link line.)
    dynamic = subprocess.run([args.readelf, "-d", args.library], check=True, capture_output=True, text=True).stdout
    for line in dynamic.splitlines():
        if "(NEEDED)" not in line:
            continue
        needed = line.rsplit("[", 1)[-1].rstrip("]")
        if needed in ("libvelmora-platform.so", "libc.so.6"):
            continue
        if args.sanitizer:
            continue
        problems.append("needs the library %s" % needed)

    for p in problems:
        print(p)
    print("%s: %d exports, manifest %d built rows: %s" % (args.library, len(exported), len(expected),
                                                          "%d problems" % len(problems) if problems else "match"))
    if problems:
        print("After adding exports, set their rows to built: python3 tools/exportgen/exportgen.py sync "
              "--manifest src/exports/exports.tsv --library %s --platform %s" % (args.library, args.platform))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
