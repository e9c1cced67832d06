#!/usr/bin/env python3
"""Generates what the build needs from the export manifest src/exports/exports.tsv.

Commands:
  def          the pe module definition (velmora.def): built code exports and every forwarder
  forwarders   the native forwarder stubs: one assembler file, a jump per natively built forwarder
  importdefs   dlltool definitions for ntdll, kernel32 and advapi32 from src/exports/imports/*.txt
  table        a C++ table of the manifest for the velmora tool
  trampolines  the entry trampolines of the test loader: every export libvelmora.so carries, as a
               jump through a slot that the loader fills from velmora.dll; with --adapter, entries
               for callers in the Linux convention, which call the export in the Windows one
  check        validates the manifest
  sync         sets the state column from a native build (code rows from libvelmora.so's exports,
               forwarder rows from the symbols libvelmora-platform.so defines)
  derive-imports
               adds to src/exports/imports/*.txt every import declared in src/base/native.h and
               src/base/runtime.h

Python 3 standard library only.
"""

import argparse
import os
import re
import subprocess
import sys

KINDS = ("code", "native-named", "zorvind", "forwarder")
# Forwarders to these libraries have no counterpart in the stand-in: the pe build alone carries them.
PE_ONLY_DLLS = ("version", "shlwapi", "user32", "ucrtbase")
NATIVE_DLLS = ("ntdll", "kernel32", "advapi32")
COLUMNS = ("name", "kind", "target", "ordinal", "state")
IMPORT_LISTS = NATIVE_DLLS
# Always imported from ntdll: the compiler emits calls to these for copies, fills, compares and lengths.
COMPILER_IMPORTS = ("memcpy", "memmove", "memset", "memcmp", "strlen")


class ManifestError(Exception):
    pass


class Row:
    __slots__ = ("name", "kind", "target", "ordinal", "state", "line")

    def __init__(self, name, kind, target, ordinal, state, line):
        self.name, self.kind, self.target, self.ordinal, self.state, self.line = (
            name, kind, target, ordinal, state, line)

    @property
    def target_dll(self):
        return self.target.split(".", 1)[0] if self.target else ""

    @property
    def target_name(self):
        return self.target.split(".", 1)[1] if self.target else ""

    @property
    def is_forwarder(self):
        return self.kind == "forwarder"

    def native_target_symbol(self):
        """The stand-in symbol a natively built forwarder jumps to."""
        if self.target_dll == "ntdll":
            return self.target_name
        return "%s_%s" % (self.target_dll, self.target_name)


def read_manifest(path):
    """Reads and validates the manifest; returns (header_lines, rows)."""
    header, rows, seen, ordinals = [], [], {}, {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    columns_seen = False
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            if not rows:
                header.append(line)
            continue
        fields = line.split("\t")
        if not columns_seen:
            if tuple(fields) != COLUMNS:
                raise ManifestError("%s:%d: expected the column line %r" % (path, number, "\t".join(COLUMNS)))
            columns_seen = True
            continue
        if len(fields) != len(COLUMNS):
            raise ManifestError("%s:%d: %d fields, expected %d" % (path, number, len(fields), len(COLUMNS)))
        name, kind, target, ordinal, state = fields
        where = "%s:%d: %s" % (path, number, name)
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            raise ManifestError("%s: not an export name" % where)
        if name in seen:
            raise ManifestError("%s: duplicate of line %d" % (where, seen[name]))
        seen[name] = number
        if kind not in KINDS:
            raise ManifestError("%s: unknown kind %r" % (where, kind))
        if ordinal:
            if not ordinal.isdigit() or not 1 <= int(ordinal) <= 65535:
                raise ManifestError("%s: bad ordinal %r" % (where, ordinal))
            if ordinal in ordinals:
                raise ManifestError("%s: ordinal %s already used by %s" % (where, ordinal, ordinals[ordinal]))
            ordinals[ordinal] = name
        row = Row(name, kind, target, int(ordinal) if ordinal else None, state, number)
        if kind == "forwarder":
            if not re.fullmatch(r"[a-z0-9]+\.[A-Za-z_][A-Za-z0-9_]*", target):
                raise ManifestError("%s: forwarder target must be dll.Name, got %r" % (where, target))
            if row.target_dll in PE_ONLY_DLLS:
                if state != "pe-only":
                    raise ManifestError("%s: forwarders to %s.dll are pe-only" % (where, row.target_dll))
            elif row.target_dll in NATIVE_DLLS:
                if state not in ("built", "pending"):
                    raise ManifestError("%s: state must be built or pending, got %r" % (where, state))
            else:
                raise ManifestError("%s: unknown target library %r" % (where, row.target_dll))
        else:
            if target:
                raise ManifestError("%s: only forwarders have a target" % where)
            if state not in ("built", "pending"):
                raise ManifestError("%s: state must be built or pending, got %r" % (where, state))
        rows.append(row)
    if not columns_seen:
        raise ManifestError("%s: no column line" % path)
    return header, rows


def write_manifest(path, header, rows):
    with open(path, "w", encoding="utf-8") as f:
        for line in header:
            if line.split("\t") == list(COLUMNS):
                continue
            f.write(line + "\n")
        f.write("\t".join(COLUMNS) + "\n")
        for r in rows:
            f.write("\t".join((r.name, r.kind, r.target, str(r.ordinal or ""), r.state)) + "\n")


def banner(comment, inputs):
    return "%s Generated by tools/exportgen/exportgen.py from %s. Do not edit.\n" % (comment, ", ".join(inputs))


def write_if_changed(path, text):
    """Leaves an unchanged output alone so that its dependants are not rebuilt."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def pe_exports(rows):
    """Rows in the pe export table: built exports with code, and every forwarder."""
    return [r for r in rows if r.is_forwarder or r.state == "built"]


def native_exports(rows):
    """Names libvelmora.so exports: built code rows and natively built forwarders."""
    return [r for r in rows if r.state == "built"]


def command_def(args):
    _, rows = read_manifest(args.manifest)
    out = [banner(";", ["src/exports/exports.tsv"]), "LIBRARY velmora.dll\n", "EXPORTS\n"]
    for r in pe_exports(rows):
        line = "    " + r.name
        if r.is_forwarder:
            line += " = " + r.target
        if r.ordinal is not None:
            line += " @%d" % r.ordinal
        out.append(line + "\n")
    write_if_changed(args.out, "".join(out))


def command_forwarders(args):
    _, rows = read_manifest(args.manifest)
    out = [banner("#", ["src/exports/exports.tsv"]),
           "# Each natively built forwarder is a jump to the stand-in's routine it names.\n",
           "\t.text\n"]
    for r in rows:
        if not (r.is_forwarder and r.state == "built"):
            continue
        out.append("\n\t.globl\t%s\n\t.type\t%s, @function\n\t.p2align 4\n%s:\n\tjmp\t%s@PLT\n\t.size\t%s, .-%s\n"
                   % (r.name, r.name, r.name, r.native_target_symbol(), r.name, r.name))
    out.append('\n\t.section\t.note.GNU-stack,"",@progbits\n')
    write_if_changed(args.out, "".join(out))


# How an entry reaches its export once the thread is ready: a jump for callers in the Windows
# convention; for callers in the Linux one, velmora_pe_call_windows with the export in rax.
TRAMPOLINE_TAIL = "\tjmpq\t*velmora_pe_slots+{o}(%rip)\n"
ADAPTER_TAIL = "\tmovq\tvelmora_pe_slots+{o}(%rip), %rax\n\tjmp\tvelmora_pe_call_windows\n"


def command_trampolines(args):
    _, rows = read_manifest(args.manifest)
    names = [r.name for r in native_exports(rows)]
    tail = ADAPTER_TAIL if args.adapter else TRAMPOLINE_TAIL
    out = [banner("#", ["src/exports/exports.tsv"]),
           "# Entry i reaches velmora_pe_slots[i], which the loader sets to velmora.dll's export of the\n"
           "# i-th name of velmora_pe_export_names. A thread's first entry makes it ready for the\n"
           "# module (its thread block in gs) through velmora_pe_enter_thread, which keeps every register.\n",
           "\t.data\n\t.p2align 3\n\t.globl\tvelmora_pe_slots\n\t.hidden\tvelmora_pe_slots\nvelmora_pe_slots:\n"]
    out.extend("\t.quad\tvelmora_pe_unbound\n" for _ in names)
    out.append("\n\t.section\t.rodata\n\t.p2align 3\n\t.globl\tvelmora_pe_export_count\n"
               "\t.hidden\tvelmora_pe_export_count\nvelmora_pe_export_count:\n\t.quad\t%d\n"
               "\t.globl\tvelmora_pe_export_names\n\t.hidden\tvelmora_pe_export_names\n"
               "velmora_pe_export_names:\n" % len(names))
    out.extend('\t.asciz\t"%s"\n' % name for name in names)
    out.append("\n\t.text\n")
    for i, name in enumerate(names):
        out.append(("\n\t.globl\t{n}\n\t.type\t{n}, @function\n\t.p2align 4\n{n}:\n"
                   "\tmovq\tvelmora_pe_thread_ready@gottpoff(%rip), %r11\n"
                   "\tcmpb\t$0, %fs:(%r11)\n"
                   "\tjne\t1f\n"
                   "\tcall\tvelmora_pe_enter_thread\n"
                   "1:\n" + tail +
                   "\t.size\t{n}, .-{n}\n").format(n=name, o=8 * i))
    out.append('\n\t.section\t.note.GNU-stack,"",@progbits\n')
    write_if_changed(args.out, "".join(out))


def read_import_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", line):
                raise ManifestError("%s:%d: not a routine name: %r" % (path, number, line))
            names.append(line)
    return names


def command_importdefs(args):
    for dll in IMPORT_LISTS:
        path = os.path.join(args.lists, dll + ".txt")
        names = read_import_list(path)
        out = [banner(";", ["src/exports/imports/%s.txt" % dll]), "LIBRARY %s.dll\n" % dll, "EXPORTS\n"]
        for name in sorted(set(names)):
            if dll == "ntdll":
                # Plain names, and the ntdll_<name> symbols of imports whose name velmora also exports.
                out.append("    %s\n    ntdll_%s == %s\n" % (name, name, name))
            else:
                out.append("    %s_%s == %s\n" % (dll, name, name))
        write_if_changed(os.path.join(args.out_dir, dll + ".def"), "".join(out))


def cxx_string(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def command_table(args):
    _, rows = read_manifest(args.manifest)
    out = [banner("//", ["src/exports/exports.tsv"]),
           "// One entry per manifest row: {name, kind, target, ordinal (0 = none), state}.\n"]
    for r in rows:
        out.append("{%s, %s, %s, %d, %s},\n" % (cxx_string(r.name), cxx_string(r.kind), cxx_string(r.target),
                                              r.ordinal or 0, cxx_string(r.state)))
    write_if_changed(args.out, "".join(out))


def command_check(args):
    _, rows = read_manifest(args.manifest)
    forwarders = sum(r.is_forwarder for r in rows)
    built = sum(r.state == "built" for r in rows if not r.is_forwarder)
    print("%s: %d rows, %d forwarders, %d of %d exports with code built"
          % (args.manifest, len(rows), forwarders, built, len(rows) - forwarders))


def dynamic_symbols(nm, library, defined):
    """Names of the dynamic symbols a shared library defines (or leaves undefined)."""
    flag = "--defined-only" if defined else "--undefined-only"
    if not os.path.exists(library):
        raise ManifestError("%s does not exist: build it first" % library)
    text = subprocess.run([nm, "-D", flag, library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        names.add(parts[-1].split("@", 1)[0])
    return names


def command_sync(args):
    header, rows = read_manifest(args.manifest)
    library = dynamic_symbols(args.nm, args.library, True)
    platform = dynamic_symbols(args.nm, args.platform, True)
    changes = []
    for r in rows:
        if r.state == "pe-only":
            continue
        if r.is_forwarder:
            state = "built" if r.native_target_symbol() in platform else "pending"
        else:
            state = "built" if r.name in library else "pending"
        if state != r.state:
            changes.append("%s: %s -> %s" % (r.name, r.state, state))
            r.state = state
    names = {r.name for r in rows}
    stray = sorted(n for n in library if n not in names and not n.startswith("_"))
    write_manifest(args.manifest, header, rows)
    for c in changes:
        print(c)
    print("%d rows changed" % len(changes))
    if stray:
        print("exported by %s but not in the manifest: %s" % (args.library, " ".join(stray)), file=sys.stderr)
        return 1
    return 0


def command_derive_imports(args):
    with open(args.native, encoding="utf-8") as f:
        native = f.read()
    with open(args.runtime, encoding="utf-8") as f:
        runtime = f.read()
    found = {dll: set() for dll in IMPORT_LISTS}
    found["ntdll"].update(COMPILER_IMPORTS)
    found["ntdll"].update(re.findall(r"(?<!define )NTDLL_API\b[^;{(]*?\b(\w+)\s*\(", native))
    for text in (native, runtime):
        for dll, name in re.findall(r"VELMORA_RUNTIME_IMPORT\(\s*(\w+)\s*,\s*(\w+)\s*\)", text):
            found.setdefault(dll, set()).add(name)
        for dll, name in re.findall(r'__asm__\("(ntdll|kernel32|advapi32)_(\w+)"\)', text):
            found[dll].add(name)
    for dll in IMPORT_LISTS:
        path = os.path.join(args.out_dir, dll + ".txt")
        existing = read_import_list(path) if os.path.exists(path) else []
        names = sorted(set(existing) | found[dll])
        with open(path, "w", encoding="utf-8") as f:
            f.write("# Routines velmora.dll imports from %s.dll, one a line; the pe build makes its import\n"
                    "# library from this list. Add a name here when the library starts calling it.\n" % dll)
            for name in names:
                f.write(name + "\n")
        print("%s: %d names (%d new)" % (path, len(names), len(set(names) - set(existing))))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("def")
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.set_defaults(fn=command_def)

    p = sub.add_parser("forwarders")
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.set_defaults(fn=command_forwarders)

    p = sub.add_parser("importdefs")
    p.add_argument("--lists", required=True, help="directory of ntdll.txt, kernel32.txt, advapi32.txt")
    p.add_argument("--out-dir", required=True)
    p.set_defaults(fn=command_importdefs)

    p = sub.add_parser("table")
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.set_defaults(fn=command_table)

    p = sub.add_parser("trampolines")
    p.add_argument("--manifest", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--adapter", action="store_true", help="entries for callers in the Linux convention")
    p.set_defaults(fn=command_trampolines)

    p = sub.add_parser("check")
    p.add_argument("--manifest", required=True)
    p.set_defaults(fn=command_check)

    p = sub.add_parser("sync")
    p.add_argument("--manifest", required=True)
    p.add_argument("--library", required=True, help="libvelmora.so of a native build")
    p.add_argument("--platform", required=True, help="libvelmora-platform.so of the same build")
    p.add_argument("--nm", default="nm")
    p.set_defaults(fn=command_sync)

    p = sub.add_parser("derive-imports")
    p.add_argument("--native", required=True)
    p.add_argument("--runtime", required=True)
    p.add_argument("--out-dir", required=True)
    p.set_defaults(fn=command_derive_imports)

    args = parser.parse_args(argv)
    try:
        return args.fn(args) or 0
    except ManifestError as e:
        print("exportgen: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
