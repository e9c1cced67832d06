#!/usr/bin/env python3
"""Before velmora.dll is linked: names every routine its objects call that no import list holds.

An object's undefined symbol must be defined by another object, be on an import list of
src/exports/imports/ (plain or ntdll_<name> for ntdll, kernel32_<name>, advapi32_<name>), or
come from libgcc (the stack probe and the arithmetic helpers, all named with a leading "__").
Python 3 standard library only.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exportgen  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--lists", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args(argv)

    lists = {dll: set(exportgen.read_import_list(os.path.join(args.lists, dll + ".txt")))
             for dll in exportgen.IMPORT_LISTS}
    exports = {r.name for r in exportgen.read_manifest(args.manifest)[1] if not r.is_forwarder}
    defined, undefined = set(), {}
    # POSIX format: "object: name type [value size]".
    out = subprocess.run([args.nm, "-A", "-P", *args.objects], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        where, _, rest = line.rpartition(": ")
        parts = rest.split()
        if len(parts) < 2:
            continue
        if parts[1] in "Uw":
            undefined.setdefault(parts[0], os.path.basename(where))
        else:
            defined.add(parts[0])

    problems = []
    for name, where in sorted(undefined.items()):
        if name in defined or name.startswith("__"):
            continue
        dll, _, routine = name.partition("_")
        if dll in ("kernel32", "advapi32", "ntdll") and routine in lists[dll]:
            continue
        if name in lists["ntdll"]:
            continue
        if name.startswith("_Z"):
            problems.append("%s calls %s, which no object of the library defines" % (where, name))
        elif name in exports:
            problems.append("%s calls the export %s, which no object of the library defines" % (where, name))
        elif dll in ("kernel32", "advapi32", "ntdll") and routine:
            problems.append("%s calls %s: add %s to src/exports/imports/%s.txt" % (where, name, routine, dll))
        else:
            problems.append("%s calls %s: add it to src/exports/imports/ntdll.txt if ntdll.dll exports it"
                            % (where, name))
    for p in problems:
        print("velmora.dll: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
