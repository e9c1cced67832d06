#!/usr/bin/env python3
"""Checks a built velmora.dll against the export manifest.

Reads the module with the toolchain's `objdump -p` and checks that
  - its export table holds exactly the manifest's built exports with code and every forwarder,
    each forwarder with its target, and each fixed ordinal;
  - it imports only from ntdll.dll, kernel32.dll and advapi32.dll, and only names on the
    import lists of src/exports/imports/;
  - it has no entry point (AddressOfEntryPoint 0).
Prints the export and forwarder counts, the imported libraries and the entry point; exits
non-zero on any difference. Python 3 standard library only.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exportgen  # noqa: E402

ALLOWED_DLLS = ("ntdll.dll", "kernel32.dll", "advapi32.dll")


def parse_objdump(text):
    """Returns (entry point, {dll: [names]}, {ordinal: forwarder target or None}, {name: ordinal})."""
    entry = None
    imports = {}
    slots = {}
    names = {}
    base = None
    section = None
    current_dll = None
    for line in text.splitlines():
        m = re.match(r"AddressOfEntryPoint\s+([0-9a-fA-F]+)", line)
        if m:
            entry = int(m.group(1), 16)
            continue
        if line.startswith("The Import Tables"):
            section = "imports"
            continue
        if line.startswith("The Export Tables"):
            section = "exports"
            continue
        if re.match(r"^The \w", line) or line.startswith("PE File Base Relocations"):
            section = None
            continue
        if section == "imports":
            m = re.match(r"\s+DLL Name: (\S+)", line)
            if m:
                current_dll = m.group(1).lower()
                imports.setdefault(current_dll, [])
                continue
            m = re.match(r"\s+[0-9a-fA-F]+\s+(\d+)\s+(\S+)\s*$", line)
            if m and current_dll:
                imports[current_dll].append(m.group(2))
                continue
            m = re.match(r"\s+[0-9a-fA-F]+\s+<none>\s+([0-9a-fA-F]+)\s*$", line)
            if m and current_dll:
                imports[current_dll].append("#%d" % int(m.group(1), 16))
        elif section == "exports":
            m = re.match(r"Export Address Table -- Ordinal Base (\d+)", line)
            if m:
                base = int(m.group(1))
                continue
            m = re.match(r"\s+\[\s*(\d+)\] \+base\[\s*(\d+)\]\s+[0-9a-fA-F]+ (Export|Forwarder) RVA(?: -- (\S+))?",
                         line)
            if m:
                slots[int(m.group(2))] = m.group(4) if m.group(3) == "Forwarder" else None
                continue
            m = re.match(r"\s+\[\s*(\d+)\] (\S+)\s*$", line)
            if m and base is not None:
                names[m.group(2)] = int(m.group(1)) + base
    return entry, imports, slots, names


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--imports", help="directory of the import lists (default: beside the manifest)")
    parser.add_argument("dll")
    args = parser.parse_args(argv)

    _, rows = exportgen.read_manifest(args.manifest)
    lists_dir = args.imports or os.path.join(os.path.dirname(os.path.abspath(args.manifest)), "imports")
    lists = {dll + ".dll": set(exportgen.read_import_list(os.path.join(lists_dir, dll + ".txt")))
             for dll in exportgen.IMPORT_LISTS}

    text = subprocess.run([args.objdump, "-p", args.dll], check=True, capture_output=True, text=True).stdout
    entry, imports, slots, names = parse_objdump(text)

    problems = []
    expected = {r.name: r for r in exportgen.pe_exports(rows)}
    for name in sorted(set(names) - set(expected)):
        problems.append("exported but not a built row of the manifest: %s" % name)
    for name in sorted(set(expected) - set(names)):
        problems.append("missing from the export table: %s" % name)
    named_ordinals = set(names.values())
    for ordinal in sorted(set(slots) - named_ordinals):
        problems.append("ordinal %d is exported without a name" % ordinal)
    for name in sorted(set(names) & set(expected)):
        row, ordinal = expected[name], names[name]
        target = slots.get(ordinal, "missing")
        if row.is_forwarder and target != row.target:
            problems.append("%s forwards to %s, the manifest says %s" % (name, target, row.target))
        if not row.is_forwarder and target is not None:
            problems.append("%s should carry code but forwards to %s" % (name, target))
        if row.ordinal is not None and ordinal != row.ordinal:
            problems.append("%s has ordinal %d, the manifest says %d" % (name, ordinal, row.ordinal))
    for dll, imported in sorted(imports.items()):
        if dll not in ALLOWED_DLLS:
            problems.append("imports from %s: %s" % (dll, " ".join(imported)))
            continue
        for name in imported:
            if name not in lists[dll]:
                problems.append("imports %s from %s, which is not on its import list" % (name, dll))
    if entry is None:
        problems.append("objdump printed no AddressOfEntryPoint")
    elif entry != 0:
        problems.append("AddressOfEntryPoint is 0x%x, not 0" % entry)

    forwarders = sum(1 for n in names if slots.get(names[n]) is not None)
    print("%s: %d exports (%d with code, %d forwarders)" % (args.dll, len(names), len(names) - forwarders,
                                                           forwarders))
    print("imported DLLs: %s" % ", ".join("%s (%d)" % (dll, len(imports[dll])) for dll in sorted(imports)))
    print("entry point: %s" % ("none" if entry is None else "0x%x" % entry))
    for p in problems:
        print("error: " + p, file=sys.stderr)
    if problems:
        print("%d differences from the manifest" % len(problems), file=sys.stderr)
        return 1
    print("export table, imports and entry point match the manifest")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
