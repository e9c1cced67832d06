#!/usr/bin/env python3
"""The velmora tool: its dispatch, the manifest it embeds, and the time it reports."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "exportgen"))
import exportgen  # noqa: E402

TOOL = None
MANIFEST = None


def run(*args):
    # A C: and a data directory of its own, so the tool never reaches the user's.
    with tempfile.TemporaryDirectory(prefix="velmora-tool-") as root:
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_DRIVE_")}
        env.update(VELMORA_DRIVE_C=root, XDG_DATA_HOME=os.path.join(root, "data"), HOME=root)
        return subprocess.run([TOOL, *args], capture_output=True, text=True, env=env)


class DispatchTest(unittest.TestCase):
    def test_help_and_errors(self):
        # {arguments, exit status, text expected on stdout or stderr}
        cases = [
            (["--help"], 0, r"commands:\n(.|\n)*  exports  (.|\n)*  time  "),
            (["time", "--help"], 0, r"usage: velmora time"),
            (["help", "exports"], 0, r"usage: velmora exports"),
            ([], 2, r"usage: velmora"),
            (["no-such-command"], 2, r"unknown command 'no-such-command'"),
            (["help", "no-such-command"], 2, r"unknown command 'no-such-command'"),
            (["exports", "--no-such-option"], 2, r"unknown option '--no-such-option'"),
        ]
        for args, status, pattern in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stdout + result.stderr, pattern)


class ExportsTest(unittest.TestCase):
    def test_forwarders_match_the_manifest(self):
        _, rows = exportgen.read_manifest(MANIFEST)
        expected = {r.name: (r.target, r.state) for r in rows if r.is_forwarder}
        result = run("exports", "--forwarders")
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = {}
        for line in result.stdout.splitlines():
            m = re.match(r"(\w+)\s+forwarder\s+(\S+)\s+-> (\S+)", line)
            if m:
                listed[m.group(1)] = (m.group(3), m.group(2))
        self.assertEqual(listed, expected)

    def test_counts(self):
        _, rows = exportgen.read_manifest(MANIFEST)
        code = [r for r in rows if not r.is_forwarder]
        built = sum(r.state == "built" for r in code)
        result = run("exports", "--pending")
        self.assertEqual(result.returncode, 0, result.stderr)
        pending = sum(r.state == "pending" for r in rows)
        self.assertIn("%d listed. velmora.dll: %d exports; %d of %d with code built"
                      % (pending, len(rows), built, len(code)), result.stdout)


class TimeTest(unittest.TestCase):
    def minutes(self, text, label):
        m = re.search(r"^%s\s+(\d+)-(\d+)-(\d+) (\d+):(\d+):" % label, text, re.M)
        self.assertIsNotNone(m, text)
        y, mo, d, h, mi = map(int, m.groups())
        return ((y * 400 + mo * 31 + d) * 24 + h) * 60 + mi

    def test_bias_moves_local_time(self):
        # local = UTC - bias: a bias of -90 minutes puts local time 90 minutes ahead.
        for bias in (-90, 0, 300):
            with self.subTest(bias=bias):
                result = run("time", "--bias", str(bias))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, r"time zone bias %d min\n" % bias)
                delta = self.minutes(result.stdout, "system time") - self.minutes(result.stdout, "local time")
                # A minute may turn between the two readings; the day arithmetic above is only
                # monotonic, so compare within a day.
                self.assertIn(delta % (24 * 60), {bias % (24 * 60), (bias - 1) % (24 * 60),
                                                  (bias + 1) % (24 * 60)})

    def test_rejects_bad_bias(self):
        for value in ("x", "2000", "90m"):
            with self.subTest(value=value):
                self.assertEqual(run("time", "--bias", value).returncode, 2)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--manifest", required=True)
    args, rest = parser.parse_known_args()
    TOOL, MANIFEST = args.tool, args.manifest
    unittest.main(argv=[sys.argv[0], *rest])
