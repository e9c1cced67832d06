#!/usr/bin/env python3
"""The export manifest reader's checks, and what the generators make of a small manifest."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "exportgen"))
import exportgen  # noqa: E402

COLUMNS = "name\tkind\ttarget\tordinal\tstate\n"


class Args:
    def __init__(self, **kw):
        self.__dict__.update(kw)


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_rejects_bad_rows(self):
        # {rows after the column line, words the error must contain}
        cases = [
            ("A\tcode\t\t\tbuilt\nA\tcode\t\t\tpending\n", "duplicate"),
            ("A\tcode\t\t\tmaybe\n", "state"),
            ("A\tfunction\t\t\tbuilt\n", "unknown kind"),
            ("A\tcode\tntdll.A\t\tbuilt\n", "only forwarders"),
            ("A\tforwarder\tntdll\t\tbuilt\n", "dll.Name"),
            ("A\tforwarder\tshlwapi.A\t\tbuilt\n", "pe-only"),
            ("A\tforwarder\tntdll.A\t\tpe-only\n", "built or pending"),
            ("A\tforwarder\tgdi32.A\t\tpe-only\n", "unknown target library"),
            ("A\tcode\t\t0\tbuilt\n", "bad ordinal"),
            ("A\tcode\t\t7\tbuilt\nB\tcode\t\t7\tbuilt\n", "already used"),
            ("A\tcode\t\tbuilt\n", "fields"),
            ("A-B\tcode\t\t\tbuilt\n", "not an export name"),
        ]
        for rows, words in cases:
            with self.subTest(rows=rows):
                path = self.write("m.tsv", "# comment\n" + COLUMNS + rows)
                with self.assertRaisesRegex(exportgen.ManifestError, words):
                    exportgen.read_manifest(path)

    def test_generated_files(self):
        manifest = self.write("m.tsv", "# comment\n" + COLUMNS +
                              "GetLastError\tcode\t\t\tbuilt\n"
                              "GetTickCount\tcode\t\t\tpending\n"
                              "EnterCriticalSection\tforwarder\tntdll.RtlEnterCriticalSection\t\tbuilt\n"
                              "HeapCreate\tforwarder\tkernel32.HeapCreate\t\tbuilt\n"
                              "ReadFile\tforwarder\tkernel32.ReadFile\t\tpending\n"
                              "StrCmpNCW\tforwarder\tshlwapi.StrCmpNCW\t152\tpe-only\n")
        out = os.path.join(self.dir.name, "velmora.def")
        exportgen.command_def(Args(manifest=manifest, out=out))
        lines = [l.strip() for l in open(out) if not l.startswith(";")]
        # Pending code stays out; every forwarder is in, whatever its state.
        self.assertEqual(lines, ["LIBRARY velmora.dll", "EXPORTS", "GetLastError",
                                 "EnterCriticalSection = ntdll.RtlEnterCriticalSection",
                                 "HeapCreate = kernel32.HeapCreate", "ReadFile = kernel32.ReadFile",
                                 "StrCmpNCW = shlwapi.StrCmpNCW @152"])

        out = os.path.join(self.dir.name, "forwarders.S")
        exportgen.command_forwarders(Args(manifest=manifest, out=out))
        jumps = [l.split() for l in open(out) if l.startswith("\tjmp")]
        # ntdll targets by their plain names, the runtime's by kernel32_<name>; only built ones.
        self.assertEqual(jumps, [["jmp", "RtlEnterCriticalSection@PLT"], ["jmp", "kernel32_HeapCreate@PLT"]])

    def test_import_definitions(self):
        lists = os.path.join(self.dir.name, "imports")
        os.mkdir(lists)
        for dll, names in (("ntdll", "memcpy\nNtClose  # closes\n"), ("kernel32", "HeapAlloc\n"),
                           ("advapi32", "# none yet\n")):
            self.write(os.path.join("imports", dll + ".txt"), names)
        exportgen.command_importdefs(Args(lists=lists, out_dir=self.dir.name))

        def entries(dll):
            return [l.strip() for l in open(os.path.join(self.dir.name, dll + ".def"))
                    if l.startswith("    ")]
        self.assertEqual(entries("ntdll"), ["NtClose", "ntdll_NtClose == NtClose", "memcpy",
                                            "ntdll_memcpy == memcpy"])
        self.assertEqual(entries("kernel32"), ["kernel32_HeapAlloc == HeapAlloc"])
        self.assertEqual(entries("advapi32"), [])


if __name__ == "__main__":
    unittest.main()
