#!/usr/bin/env python3
"""Every subcommand of the velmora tool, run as a user runs it, over temporary drives.

Each test gets its own C: (VELMORA_DRIVE_C), XDG_DATA_HOME and HOME under a fresh temporary
directory, so nothing reads or writes the user's files.
"""

import argparse
import datetime
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

TOOL = None
# A sanitizer build of the tool runs many times slower: its longest tables keep the rows that
# reach different code (CI runs this test under both sanitizers).
SANITIZED = bool(os.environ.get("VELMORA_SANITIZER"))
MANIFEST = None

BLOCK = 1 << 20  # conv's read block

BIG5_TEXT = "中文測試：繁體字的範例，台灣與香港。Big5 text 123\n"
LATIN_TEXT = "café € ™ Œuvre – naïve «ß» ±½\n"


class ToolCase(unittest.TestCase):
    """Runs the tool with a private environment: C: and D: are temporary directories."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="velmora-tool-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.c = self.host_dir("c")
        self.d = self.host_dir("d")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_DRIVE_")}
        self.env.update(XDG_DATA_HOME=self.host_dir("xdg"), HOME=self.host_dir("home"), VELMORA_DRIVE_C=self.c,
                        XDG_RUNTIME_DIR=self.host_dir("run"))

    def host_dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def run_tool(self, args, stdin=b"", env=None, **kwargs):
        return subprocess.run([TOOL, *args], input=stdin, capture_output=True, env=env or self.env, **kwargs)

    def check_cases(self, cases):
        """cases: {arguments, stdin, exit status, stdout pattern or predicate, stderr substring}."""
        for args, stdin, status, out, err in cases:
            with self.subTest(args=args, stdin=stdin):
                r = self.run_tool(args, stdin)
                stdout, stderr = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, status, stderr)
                if callable(out):
                    self.assertTrue(out(r.stdout), stdout)
                elif out is not None:
                    self.assertRegex(stdout, out)
                if err is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertIn(err, stderr)


class DispatchTest(ToolCase):
    def test_help_and_unknown_commands(self):
        commands = ["atom", "chars", "console", "conv", "cp", "dir", "env", "error", "exports", "geo", "idn", "locale",
                    "ls", "map", "mem", "mkdir", "mv", "path", "pathcch", "pe", "pipe", "proc", "ps", "reg", "rm", "sid",
                    "sort", "sysinfo", "time", "tz", "ui", "ver", "vmmap", "vol", "watch", "which", "whoami"]
        listing = "".join(r"  %s\s+\S.*\n" % c for c in commands)
        cases = [
            (["--help"], b"", 0, r"^usage: velmora <command>(.|\n)*commands:\n" + listing + "$", None),
            (["-h"], b"", 0, r"commands:\n", None),
            ([], b"", 2, r"^$", "usage: velmora <command>"),
            (["frobnicate"], b"", 2, r"^$", "unknown command 'frobnicate'"),
            (["help", "frobnicate"], b"", 2, r"^$", "unknown command 'frobnicate'"),
            (["TIME"], b"", 2, r"^$", "unknown command 'TIME'"),
        ]
        # Every subcommand answers --help on standard output and `help NAME` alike.
        for c in commands:
            cases.append(([c, "--help"], b"", 0, r"^usage: velmora %s" % c, None))
            cases.append((["help", c], b"", 0, r"^usage: velmora %s" % c, None))
        self.check_cases(cases)

    def test_bad_arguments_exit_2_with_usage(self):
        cases = [
            (["time", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["mem", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["sysinfo", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["vmmap", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["exports", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["conv", "--from", "utf-8"], b"", 2, r"^$", "usage: velmora conv"),
            (["conv", "--from", "ebcdic", "--to", "utf-8"], b"", 2, r"^$", "unknown encoding 'ebcdic'"),
            (["conv", "--from", "utf-8", "--to", "utf-8", "a", "b"], b"", 2, r"^$", "usage: velmora conv"),
            (["locale"], b"", 2, r"^$", "usage: velmora locale"),
            (["locale", "--list", "de-DE"], b"", 2, r"^$", "usage: velmora locale"),
            (["path"], b"", 2, r"^$", "usage: velmora path"),
            (["path", "--cd"], b"", 2, r"^$", "option --cd needs a value"),
            (["ls"], b"", 2, r"^$", "usage: velmora ls"),
            (["cp", "C:\\a"], b"", 2, r"^$", "usage: velmora cp"),
            (["mv", "C:\\a", "C:\\b", "C:\\c"], b"", 2, r"^$", "usage: velmora mv"),
            (["rm"], b"", 2, r"^$", "usage: velmora rm"),
            (["mkdir", "-p"], b"", 2, r"^$", "usage: velmora mkdir"),
            (["sort", "--locale"], b"", 2, r"^$", "--locale needs a value"),
            (["sort", "--frob"], b"", 2, r"^$", "unknown option '--frob'"),
            (["whoami", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["ver", "extra"], b"", 2, r"^$", "unexpected argument 'extra'"),
            (["sid"], b"", 2, r"^$", "expected one TYPE"),
            (["sid", "x"], b"", 2, r"^$", "'x' is not a SID type number"),
            (["sid", "38", "--domain", "S-1-5-x"], b"", 2, r"^$", "'S-1-5-x' is not a SID"),
            (["sid", "--list", "1"], b"", 2, r"^$", "unexpected argument '1'"),
        ]
        self.check_cases(cases)


class PipeTest(ToolCase):
    """Two runs of the tool talk through a named pipe: the server and the client are separate processes."""

    def serve(self, name, *options):
        # Into a file, so a server that has written much never waits for this test to read it.
        self.served = open(os.path.join(self.root, name + ".out"), "w+b")
        self.addCleanup(self.served.close)
        p = subprocess.Popen([TOOL, "pipe", "serve", name, *options], env=self.env, stdout=self.served,
                             stderr=subprocess.PIPE)
        self.addCleanup(p.kill)
        # Until the server has made the pipe, waiting for it finds no such pipe (2) at once.
        for _ in range(500):
            wait = self.run_tool(["pipe", "wait", name, "--timeout", "5000"], timeout=30)
            if wait.returncode == 0:
                break
        self.assertEqual(wait.returncode, 0, wait.stderr)
        return p

    def output(self):
        self.served.seek(0)
        return self.served.read()

    def name(self, leaf):
        return "velmora-tool-%d-%s" % (os.getpid(), leaf)

    def test_send_reaches_the_server_and_echoes_back(self):
        for options in ([], ["--message"]):
            with self.subTest(options=options):
                name = self.name("echo" + "".join(options))
                server = self.serve(name, "--echo", *options)
                sent = self.run_tool(["pipe", "send", name, "across processes", "--reply"], timeout=30)
                self.assertEqual((sent.returncode, sent.stdout), (0, b"across processes"), sent.stderr)
                self.assertEqual((server.wait(timeout=30), self.output()), (0, b"across processes"))

    def test_standard_input_is_sent_whole(self):
        name = self.name("stdin")
        server = self.serve(name)
        data = bytes(range(256)) * 4096
        sent = self.run_tool(["pipe", "send", name, "-"], stdin=data, timeout=30)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.assertEqual(server.wait(timeout=30), 0)
        self.assertEqual(self.output(), data)

    def test_errors_carry_the_library_code(self):
        self.check_cases([
            (["pipe", "send", self.name("nobody"), "x"], b"", 1, r"^$", "cannot connect to"),
            (["pipe", "wait", self.name("nobody"), "--timeout", "10"], b"", 1, r"^$", "(2)"),
            (["pipe", "frob", "x"], b"", 2, r"^$", "usage: velmora pipe"),
        ])


class MemoryMapTest(ToolCase):
    """sysinfo and vmmap against what Linux itself reports."""

    def test_sysinfo_reports_the_page_size_and_processors(self):
        pattern = r"page size\s+%d\n(.|\n)*processors\s+%d " % (os.sysconf("SC_PAGE_SIZE"), os.cpu_count())
        self.check_cases([(["sysinfo"], b"", 0, pattern + r"(.|\n)*\ncore\s+mask (.|\n)*memory load", None)])

    def test_vmmap_lists_the_shared_page_and_the_gateway_page(self):
        shared = r"(?m)^00007ffe0000\s+1000 commit\s+r--"
        gateway = r"^7ff000051000\s+1000 commit\s+r-x"
        self.check_cases([(["vmmap"], b"", 0, shared + r"(.|\n)*" + gateway, None)])

    def test_ps_lists_a_child_its_thread_and_our_modules(self):
        child = subprocess.Popen(["sleep", "5"])
        try:
            listed = r"(?m)^ +%d +\d+ +1 +8  sleep\n  thread +%d +8$" % (child.pid, child.pid)
            self.check_cases([
                (["ps", "--threads", str(child.pid)], b"", 0, listed, None),
                (["ps", "--modules"], b"", 0, r"(?m)^  module 0x[0-9a-f]+ +\d+ C:\\velmora$", None),
                (["ps", "--modules", str(child.pid)], b"", 1, None,
                 "the module snapshot failed: Read/WriteProcessMemory partially completed. (299)"),
                (["ps", "4000000000"], b"", 1, None, "finding the process failed: Invalid parameter. (87)"),
                (["ps", "x1"], b"", 2, r"^$", "expected at most one process id"),
            ])
        finally:
            child.kill()
            child.wait()

    def test_proc_reports_itself_and_other_processes_by_id(self):
        child = subprocess.Popen(["sleep", "5"])
        try:
            own = r"^process (\d+)\n  session\s+\d+\n  image\s+C:\\velmora\n  class\s+normal\n(.|\n)*" \
                  r"machine\s+process 0x0000, native 0x8664\nthreads:\n  \1 +priority 0 "
            other = r"^process %d\n(.|\n)*image\s+\(K32GetModuleFileNameExW: Access denied. \(5\)\)" % child.pid
            self.check_cases([
                (["proc"], b"", 0, own, None),
                (["proc", str(child.pid)], b"", 0, other, None),
                (["proc", "4000000000"], b"", 1, r"^$", "cannot open process 4000000000: Invalid parameter. (87)"),
                (["proc", "x1"], b"", 2, r"^$", "'x1' is no process id"),
            ])
        finally:
            child.kill()
            child.wait()


class VersionTest(ToolCase):
    """ver: the version and the computer's names against what Python reads from the host."""

    def host_names(self):
        host = socket.gethostname().split(".")[0]
        domain = ""
        try:
            canonical = socket.getaddrinfo(socket.gethostname(), None, type=socket.SOCK_STREAM,
                                           flags=socket.AI_CANONNAME)[0][3]
            if "." in canonical:
                domain = canonical.split(".", 1)[1]
        except socket.gaierror:
            pass
        return host[:15].upper(), host, domain

    def test_ver_reports_the_version_and_the_hosts_names(self):
        netbios, host, domain = self.host_names()
        full = host + "." + domain if domain else host
        lines = ["version              10.0.19045", "platform             2", "service pack         0.0",
                 "suite                0x0100", "product type         1", "GetVersion           0x4A65000A"]
        for prefix in ("", "physical-"):
            lines += ["%-20s %s" % (prefix + "netbios", netbios), "%-20s %s" % (prefix + "dns-host", host),
                      "%-20s %s" % (prefix + "dns-domain", domain), "%-20s %s" % (prefix + "dns-full", full)]
        lines.append("debugger             absent")
        env = {k: v for k, v in self.env.items() if k != "COMPUTERNAME"}
        r = self.run_tool(["ver"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), lines)
        self.assertEqual(r.stderr, b"")

    def test_computername_is_added_only_when_linux_lacks_it(self):
        netbios = self.host_names()[0]
        without = {k: v for k, v in self.env.items() if k != "COMPUTERNAME"}
        for env, expected in ((without, netbios), (dict(without, COMPUTERNAME="linuxname"), "linuxname")):
            with self.subTest(expected=expected):
                r = self.run_tool(["env", "COMPUTERNAME"], env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().splitlines(), [expected])

    def test_ver_under_a_tracer_sees_a_debugger(self):
        if shutil.which("strace") is None:
            self.skipTest("no strace")
        # The leak checker cannot run under a tracer.
        options = ":".join(filter(None, [self.env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(["strace", "-o", os.devnull, TOOL, "ver"], capture_output=True,
                           env=dict(self.env, ASAN_OPTIONS=options))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("debugger             present", r.stdout.decode())


class SecurityTest(ToolCase):
    """whoami and sid: the token as the library reads it, and the well-known table."""

    def test_whoami_shows_the_machine_user_and_the_groups(self):
        user = r"^user\s+S-1-5-21-\d+-\d+-\d+-1001\ntype\s+primary\n"
        groups = (r"group\s+S-1-1-0\s+0x00000007 mandatory, enabled by default, enabled\n(.|\n)*"
                  r"group\s+S-1-5-32-544\s+0x0000000F mandatory, enabled by default, enabled, owner\n(.|\n)*"
                  r"group\s+S-1-16-12288\s+0x00000060 integrity, integrity enabled\n")
        self.check_cases([
            (["whoami"], b"", 0, user + "$", None),
            (["whoami", "--groups"], b"", 0, user + groups + "$", None),
            (["whoami", "--privileges"], b"", 0, user + r"(.|\n)*privilege\s+23\s+enabled \(by default\)\n", None),
        ])

    def test_sid_gives_the_table_and_domain_types(self):
        self.check_cases([
            (["sid", "26"], b"", 0, r"^S-1-5-32-544 16\n$", None),
            (["sid", "38", "--domain", "S-1-5-21-1-2-3"], b"", 0, r"^S-1-5-21-1-2-3-500 28\n$", None),
            (["sid", "38"], b"", 1, r"^$", "(87)"),
            (["sid", "70"], b"", 1, r"^$", "(87)"),
            (["sid", "--list"], b"", 0, r"^0\s+S-1-0-0\s+12\n(.|\n)*\n111\s+S-1-5-32-581\s+16\n$", None),
        ])


class OptionsTest(ToolCase):
    """Every command takes its options through one parser: the same answers everywhere."""

    COMMANDS = {  # a command line that is valid but for the option under test
        "atom": ["atom", "find", "#5"],
        "chars": ["chars", "a"],
        "conv": ["conv", "--from", "utf-8", "--to", "utf-8"],
        "idn": ["idn", "ascii", "a.com"],
        "map": ["map", "upper", "a"],
        "cp": ["cp", "D:\\a.txt", "D:\\b.txt"],
        "dir": ["dir", "D:\\*"],
        "env": ["env", "HOME"],
        "exports": ["exports"],
        "geo": ["geo", "244"],
        "locale": ["locale", "de-DE"],
        "ls": ["ls", "D:\\a.txt"],
        "mem": ["mem"],
        "mkdir": ["mkdir", "D:\\q"],
        "mv": ["mv", "D:\\a.txt", "D:\\b.txt"],
        "path": ["path", "D:\\q"],
        "pathcch": ["pathcch", "is-root", "C:\\"],
        "pe": ["pe", "D:\\a.txt"],
        "proc": ["proc"],
        "reg": ["reg", "query", "HKCU\\Software"],
        "rm": ["rm", "D:\\a.txt"],
        "sid": ["sid", "1"],
        "sysinfo": ["sysinfo"],
        "time": ["time"],
        "tz": ["tz"],
        "ui": ["ui"],
        "vmmap": ["vmmap"],
        "vol": ["vol", "C:"],
        "watch": ["watch", "--count", "1", "D:\\missing"],
        "which": ["which", "D:\\a.txt"],
        "whoami": ["whoami"],
    }

    def setUp(self):
        super().setUp()
        self.env["VELMORA_DRIVE_D"] = self.d
        with open(os.path.join(self.d, "a.txt"), "wb") as f:
            f.write(b"a\n")

    def drive_d(self):
        return sorted(os.listdir(self.d)), sorted(os.listdir(self.c))

    def test_unknown_options_exit_2_and_touch_nothing(self):
        before = self.drive_d()
        for name, args in self.COMMANDS.items():
            for option, shown in (("-q", "-q"), ("--frob", "--frob"), ("--frob=1", "--frob"), ("-nq", "-q")):
                if option == "-nq" and name not in ("cp", "mv"):
                    continue
                for line in (args[:1] + [option] + args[1:], args + [option]):
                    with self.subTest(line=line):
                        r = self.run_tool(line)
                        self.assertEqual(r.returncode, 2, r.stderr)
                        self.assertEqual(r.stdout, b"")
                        self.assertEqual(r.stderr.decode(), "velmora %s: unknown option '%s' (see velmora %s --help)\n"
                                         % (name, shown, name))
                        self.assertEqual(self.drive_d(), before)

    def test_values_and_the_end_of_options(self):
        # {arguments, exit status, stderr (None: empty), Linux entries of D: afterwards, stdout pattern}
        cases = [
            # "--" ends the options: what follows is a path, however it is spelled.
            (["mkdir", "--", "D:\\-q"], 0, None, ["-q", "a.txt"], r"^$"),
            (["mkdir", "-p", "--", "-p"], 0, None, ["a.txt"], r"^$"),  # C:\-p, the current directory's
            (["mv", "--", "D:\\a.txt", "D:\\-i"], 0, None, ["-i"], r"^$"),
            (["cp", "-n", "--", "D:\\a.txt", "D:\\-n"], 0, None, ["-n", "a.txt"], r"^$"),
            (["rm", "--", "D:\\a.txt", "-v"], 1, "cannot remove -v: File not found. (2)", [], r"^$"),
            (["ls", "--", "-d"], 1, "cannot read the attributes of -d: File not found. (2)", ["a.txt"], r"^$"),
            (["path", "--", "-x"], 0, None, ["a.txt"], r"^-x\n  full path   C:\\-x\n"),
            (["locale", "--", "--list"], 1, 'no locale named "--list"', ["a.txt"], r"^$"),
            # Grouped short options, and options after the operands.
            (["cp", "-nv", "D:\\a.txt", "D:\\b.txt"], 0, None, ["a.txt", "b.txt"], r"^copied D:\\a.txt \("),
            (["mkdir", "D:\\x\\y", "-pv"], 0, None, ["a.txt", "x"], r"^created D:\\x\\y \("),
            # Values: --name=value and --name value alike.
            (["path", "--cd=D:\\", "q"], 0, None, ["a.txt"], r"full path   D:\\q\n"),
            (["path", "--cd", "D:\\", "q"], 0, None, ["a.txt"], r"full path   D:\\q\n"),
            (["time", "--bias=-90"], 0, None, ["a.txt"], r"time zone bias -90 min\n$"),
            (["time", "--bias", "-90"], 0, None, ["a.txt"], r"time zone bias -90 min\n$"),
            (["conv", "--from=utf-8", "--to", "utf-16le", "--", "-"], 0, None, ["a.txt"], r"^$"),
            (["time", "--bias"], 2, "velmora time: option --bias needs a value (see velmora time --help)",
             ["a.txt"], r"^$"),
            (["ls", "--verbose=yes", "D:\\a.txt"], 2, "velmora ls: option --verbose takes no value", ["a.txt"], r"^$"),
            (["exports", "--built", "--pending"], 2, "--built and --pending exclude each other", ["a.txt"], r"^$"),
            # Help wins wherever it comes before "--", and after it is a path.
            (["mkdir", "D:\\h", "--help"], 0, None, ["a.txt"], r"^usage: velmora mkdir"),
            (["mkdir", "-ph", "D:\\h"], 0, None, ["a.txt"], r"^usage: velmora mkdir"),
            (["mkdir", "--", "D:\\--help"], 0, None, ["--help", "a.txt"], r"^$"),
        ]
        for args, status, err, entries, out in cases:
            with self.subTest(args=args):
                for name in os.listdir(self.d):
                    path = os.path.join(self.d, name)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                with open(os.path.join(self.d, "a.txt"), "wb") as f:
                    f.write(b"a\n")
                r = self.run_tool(args)
                self.assertEqual(r.returncode, status, r.stderr)
                if err is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertIn(err, r.stderr.decode())
                self.assertRegex(r.stdout.decode(), out)
                self.assertEqual(sorted(os.listdir(self.d)), entries)
        self.assertTrue(os.path.isdir(os.path.join(self.c, "-p")))


class OutputTest(ToolCase):
    """A command whose output cannot be written fails, whatever it is."""

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_full_output_fails(self):
        os.makedirs(os.path.join(self.c, "dir"))
        with open(os.path.join(self.c, "f.txt"), "wb") as f:
            f.write(b"f\n")
        # {arguments, standard input}
        cases = [
            (["time"], b""),
            (["exports"], b""),
            (["locale", "de-DE"], b""),
            (["locale", "--list"], b""),
            (["path", "C:\\x"], b""),
            (["ls", "C:\\f.txt"], b""),
            (["ls", "-d", "C:\\dir"], b""),
            (["mkdir", "-v", "C:\\made"], b""),
            (["cp", "-v", "C:\\f.txt", "C:\\g.txt"], b""),
            (["conv", "--from", "utf-8", "--to", "utf-16le"], b"text\n"),
            (["sort"], b"b\na\n"),
            (["--help"], b""),
            (["help", "ls"], b""),
            (["time", "--help"], b""),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([TOOL, *args], input=stdin, stdout=full, stderr=subprocess.PIPE, env=self.env)
                self.assertEqual(r.returncode, 1, r.stderr)
                name = args[0] if not args[0].startswith("-") and args[0] != "help" else ""
                if args[0] not in ("conv", "sort"):
                    self.assertEqual(r.stderr.decode(), "velmora%s: cannot write the output: No space left on device\n"
                                     % (" " + name if name else ""))
                else:
                    self.assertIn("cannot write", r.stderr.decode())

    def test_closed_output(self):
        # Nothing written to a closed standard output is no failure; something written is.
        for args, status in ((["mkdir", "C:\\quiet"], 0), (["time"], 1)):
            with self.subTest(args=args):
                r = subprocess.run([TOOL, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=self.env, preexec_fn=lambda: os.close(1))
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(b"cannot write the output" in r.stderr, status == 1, r.stderr)


class ConsoleCommandTest(ToolCase):
    """Without a terminal there is no console: what the library reports then, through WriteConsoleW."""

    def test_without_a_console(self):
        self.check_cases([
            (["console", "info"], b"", 0,
             r"^input     0x0003\noutput    0x0003\ncode page input 65001, output 65001\n"
             r"buffer    Request\ not\ supported\. \(50\)\n", None),
            (["console", "cp"], b"", 0, r"^Active code page: 65001\n$", None),
            (["console", "cp", "437"], b"", 1, r"^$", "Invalid handle. (6)"),
            (["console", "title"], b"", 1, r"^$", "Invalid handle. (6)"),
            (["console", "read"], b"", 1, r"^$", "Invalid handle. (6)"),
            (["console"], b"", 2, r"^$", "usage: velmora console"),
            (["console", "info", "x"], b"", 2, r"^$", "unexpected 'x'"),
            (["console", "cp", "x"], b"", 2, r"^$", "cp wants a code page number"),
            (["console", "info", "--wake", "^I"], b"", 2, r"^$", "belong to read"),
            (["console", "read", "--wake", "ab"], b"", 2, r"^$", "--wake wants control characters"),
        ])


class MemTest(ToolCase):
    STATUS = (r"^memory load     (\d+)%\n"
              r"physical        total (\d+), available (\d+)\n"
              r"page file       total (\d+), available (\d+)\n"
              r"virtual         total (\d+), available (\d+)\n"
              r"working set     (\d+) \(peak (\d+)\)\n"
              r"pagefile usage  (\d+) \(peak (\d+)\)\n")

    def test_status_and_counters(self):
        r = self.run_tool(["mem"])
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.match(self.STATUS + "$", r.stdout.decode())
        self.assertIsNotNone(m, r.stdout)
        v = [int(x) for x in m.groups()]
        self.assertLessEqual(v[0], 100)
        self.assertEqual(v[1], os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"))
        self.assertLessEqual(v[2], v[1])
        self.assertEqual(v[5], 0x7FFFFFFEFFFF - 0x10000 + 1)
        self.assertGreater(v[7], 0)
        self.assertGreaterEqual(v[8], v[7])
        self.assertGreaterEqual(v[10], v[9])

    def test_heaps(self):
        r = self.run_tool(["mem", "--heaps"])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertRegex(out, self.STATUS)
        heaps = re.findall(r"^heap (0x[0-9a-f]+)( \(process\))?: (\d+) regions, (\d+) busy blocks \((\d+) bytes\), "
                           r"(\d+) free bytes, largest free (\d+)$", out, re.M)
        self.assertGreaterEqual(len(heaps), 1, out)
        self.assertEqual(heaps[0][1], " (process)")
        self.assertEqual(out.count("\n"), 6 + len(heaps))
        self.assertGreaterEqual(int(heaps[0][2]), 1)


class ErrorCommandTest(ToolCase):
    def test_codes_and_formats(self):
        self.check_cases([
            (["error", "5"], b"", 0, r"^Access denied\.\n$", None),
            (["error", "0x80070005"], b"", 0, r"^Access denied\.\n$", None),
            (["error", "0x80004005"], b"", 0, r"^Call failed\.\n$", None),
            (["error", "193", "app.exe"], b"", 0, r"^Bad EXE format for app\.exe\.\n$", None),
            (["error", "--status", "0xC0000034"], b"", 0, r"^File not found\.\n$", None),
            (["error", "--width", "10", "323"], b"", 0, r"^A data\nintegrity\nchecksum\n", None),
            (["error", "--format", "[%1!-4s!]%n%2", "ab", "cd"], b"", 0, r"^\[ab  \]\ncd\n$", None),
            (["error", "0x12345"], b"", 1, r"^$", "Message 0x12345 not found in file"),
            (["error", "--format", "bad %"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["error", "x5"], b"", 2, r"^$", "is not a code"),
            (["error"], b"", 2, r"^$", "which code?"),
            (["error", "--width", "0", "5"], b"", 2, r"^$", "--width wants"),
        ])


class ErrorNamesTest(ToolCase):
    def test_every_error_the_library_defines_is_named(self):
        # The names shown come from one table of the tool; each error defined in the published
        # headers or src/ needs its row.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        defined = set()
        for top in ("include", "src"):
            for folder, _, files in os.walk(os.path.join(source, top)):
                for name in files:
                    if name.endswith(".h"):
                        with open(os.path.join(folder, name), encoding="utf-8") as f:
                            text = f.read()
                        defined |= set(re.findall(r"constexpr DWORD (ERROR_\w+) = \d+;", text))
                        defined |= set(re.findall(r"#define (ERROR_\w+) \d+u\b", text))
        with open(os.path.join(source, "tools", "velmora", "error_names.cpp"), encoding="utf-8") as f:
            named = set(re.findall(r"NAMED\((ERROR_\w+)\)", f.read()))
        self.assertIn("ERROR_NOT_READY", defined)
        self.assertEqual(sorted(defined - named), [])

    def test_errors_show_their_texts(self):
        os.makedirs(os.path.join(self.c, "full"))
        open(os.path.join(self.c, "full", "x"), "w").close()
        self.check_cases([
            (["ls", "C:\\none"], b"", 1, r"^$", ": File not found. (2)\n"),
            (["rm", "C:\\full"], b"", 1, r"^$", ": Directory is not empty. (145)\n"),
            (["mkdir", "C:\\full"], b"", 1, r"^$", ": File already exists. (183)\n"),
            (["ls", "C:\\a*b"], b"", 1, r"^$", ": Invalid name. (123)\n"),
            (["path", "COM1"], b"", 1, r"full path   failed, last error Request\ not\ supported\. \(50\)\n", None),
        ])


class TzTest(ToolCase):
    def test_zones_and_conversions(self):
        if not os.path.exists("/usr/share/zoneinfo/Europe/Dublin"):
            self.skipTest("no tzdata")
        dublin = (r"^zone           Europe/Dublin \(IST-1GMT0,M10.5.0,M3.5.0/1\)\n"
                  r"bias           -60 min\n"
                  r"standard name  IST\nstandard date  last Sunday of month 3 at 01:00\nstandard bias  0 min\n"
                  r"daylight name  GMT\ndaylight date  last Sunday of month 10 at 02:00\ndaylight bias  60 min\n"
                  r"key name       GMT Standard Time\n"
                  r"2025-10-26T00:30:00Z  2025-10-26T01:30:00 IST \(standard, UTC\+60 min\)  "
                  r"localtime_r 2025-10-26T01:30:00 IST\n"
                  r"2025-10-26T01:30:00Z  2025-10-26T01:30:00 GMT \(daylight, UTC\+0 min\)  "
                  r"localtime_r 2025-10-26T01:30:00 GMT\n$")
        self.check_cases([
            (["tz", "--zone", "Europe/Dublin", "2025-10-26T00:30Z", "2025-10-26T01:30Z"], b"", 0, dublin, None),
            (["tz", "2021-03-14T07:00:30Z"], b"", 0,
             r"^zone           reported by the library\nbias           0 min\n"
             r"standard name  Coordinated Universal Time\n(.|\n)*key name       UTC\n"
             r"2021-03-14T07:00:30Z  2021-03-14T07:00:30 Coordinated Universal Time \(no daylight rule", None),
            (["tz", "--zone", "America/New_York", "--set-bias"], b"", 0,
             r"stand-in bias  (300|240) min \(the reported zone's Bias now\)\n$", None),
            (["tz", "--zone", "Nowhere/Land"], b"", 1, r"^$", "velmora tz: unknown zone 'Nowhere/Land'"),
            (["tz", "--zone", "America/Santiago"], b"", 1, r"^$", "transition hour outside 0-23"),
            (["tz", "2021-02-29T00:00Z"], b"", 1, r"^$",
             "bad time '2021-02-29T00:00Z': SystemTimeToFileTime failed: Invalid parameter. (87)"),
            (["tz", "yesterday"], b"", 1, r"^$", "bad time 'yesterday'"),
        ])


class TimeTest(ToolCase):
    FIELDS = re.compile(
        r"^system time    (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.\d{3} (Sun|Mon|Tue|Wed|Thu|Fri|Sat) UTC\n"
        r"local time     (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.\d{3} (Sun|Mon|Tue|Wed|Thu|Fri|Sat)\n"
        r"tick count     (\d+) ms \((\d+) d (\d\d):(\d\d):(\d\d)\)\n"
        r"time zone bias (-?\d+) min\n$")

    def readings(self, *args):
        r = self.run_tool(["time", *args])
        self.assertEqual(r.returncode, 0, r.stderr)
        m = self.FIELDS.match(r.stdout.decode())
        self.assertIsNotNone(m, r.stdout)
        g = m.groups()
        system = datetime.datetime(*map(int, g[0:6]))
        local = datetime.datetime(*map(int, g[7:13]))
        self.assertEqual(g[6], system.strftime("%a"))
        self.assertEqual(g[13], local.strftime("%a"))
        ticks, days, hours, minutes, seconds = map(int, g[14:19])
        self.assertEqual((days, hours, minutes, seconds),
                         (ticks // 86400000, ticks // 3600000 % 24, ticks // 60000 % 60, ticks // 1000 % 60))
        return system, local, int(g[19])

    def test_fields_agree_with_the_host_clock(self):
        system, local, bias = self.readings()
        now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        self.assertLess(abs((now - system).total_seconds()), 120)
        self.assertEqual(bias, 0)
        self.assertLess(abs((system - local).total_seconds()), 2)

    def test_bias_sets_local_time(self):
        # local time = UTC - bias; the two readings may straddle a second.
        for minutes in (-600, -1, 90, 1440):
            with self.subTest(bias=minutes):
                system, local, bias = self.readings("--bias", str(minutes))
                self.assertEqual(bias, minutes)
                delta = (system - local).total_seconds() - minutes * 60
                self.assertLess(abs(delta), 2)

    def test_bad_bias(self):
        self.check_cases([
            (["time", "--bias", value], b"", 2, r"^$", "--bias wants minutes between -1440 and 1440")
            for value in ("1441", "-1441", "ten", "5m", "")
        ])


def manifest_rows():
    rows, columns = [], None
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if columns is None:
                columns = fields
                continue
            rows.append(dict(zip(columns, fields)))
    return rows


class ExportsTest(ToolCase):
    LINE = re.compile(r"^(\w+) +(code|native-named|zorvind|forwarder) +(built|pending|pe-only) *"
                      r"(?:-> (\S+))? *(?:@(\d+))? *$")

    def listing(self, *args):
        r = self.run_tool(["exports", *args])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[-2], "")
        rows = []
        for line in lines[:-2]:
            m = self.LINE.match(line)
            self.assertIsNotNone(m, line)
            rows.append(m.groups())
        return rows, lines[-1]

    def test_listing_and_counts_agree_with_the_manifest(self):
        rows = manifest_rows()
        self.assertTrue(rows)
        kinds = {r["kind"] for r in rows}
        self.assertIn("forwarder", kinds)
        code = [r for r in rows if r["kind"] != "forwarder"]
        forwarders = [r for r in rows if r["kind"] == "forwarder"]
        native = sum(r["state"] == "built" for r in forwarders)
        pe_only = sum(r["state"] == "pe-only" for r in forwarders)
        summary = ("velmora.dll: %d exports; %d of %d with code built; %d forwarders "
                   "(%d also in libvelmora.so, %d pending there, %d pe-only)"
                   % (len(rows), sum(r["state"] == "built" for r in code), len(code), len(forwarders), native,
                      len(forwarders) - native - pe_only, pe_only))
        # {arguments, the manifest rows each listing must show}
        cases = [
            ([], rows),
            (["--built"], [r for r in rows if r["state"] == "built"]),
            (["--pending"], [r for r in rows if r["state"] == "pending"]),
            (["--forwarders"], forwarders),
            (["--forwarders", "--pending"], [r for r in forwarders if r["state"] == "pending"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                listed, last = self.listing(*args)
                self.assertEqual(last, "%d listed. %s" % (len(expected), summary))
                self.assertEqual([(n, k, s) for n, k, s, _, _ in listed],
                                 [(r["name"], r["kind"], r["state"]) for r in expected])
                for (name, kind, _, target, ordinal), r in zip(listed, expected):
                    self.assertEqual(target or "", r["target"] if kind == "forwarder" else "", name)
                    self.assertEqual(ordinal or "", r["ordinal"], name)


class ConvTest(ToolCase):
    def conv(self, args, data, status=0):
        r = self.run_tool(["conv", *args], data)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def write(self, name, data):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_conversions_between_every_pair(self):
        # Python's codecs agree with these tables on the characters used here.
        encodings = {"utf-8": "utf-8", "950": "cp950", "1252": "cp1252", "utf-16le": "utf-16-le"}
        texts = {"Big5": (BIG5_TEXT, ["utf-8", "950", "utf-16le"]),
                 "Latin": (LATIN_TEXT, ["utf-8", "1252", "utf-16le"]),
                 "ASCII": ("plain ASCII\r\n\ttext\n", ["utf-8", "950", "1252", "utf-16le"])}
        for label, (text, names) in texts.items():
            for source in names:
                for target in names:
                    with self.subTest(text=label, source=source, target=target):
                        r = self.conv(["--from", source, "--to", target, "--strict"],
                                      text.encode(encodings[source]))
                        self.assertEqual(r.stdout, text.encode(encodings[target]))
                        self.assertEqual(r.stderr, b"")

    def test_big5_round_trip_through_every_encoding(self):
        data = BIG5_TEXT.encode("utf-8")
        for chain in (["utf-8", "950", "utf-16le", "utf-8"], ["utf-8", "utf-16le", "950", "65001"],
                      ["65001", "1200", "950", "utf-16le", "utf-8"]):
            with self.subTest(chain=chain):
                out = data
                for source, target in zip(chain, chain[1:]):
                    out = self.conv(["--from", source, "--to", target], out).stdout
                self.assertEqual(out, data)

    def test_without_strict_replacements_and_best_fit(self):
        # {arguments, input, output}
        cases = [
            (["--from", "utf-8", "--to", "1252"], "中a".encode(), b"?a"),
            (["--from", "utf-8", "--to", "1252"], "ĀＡ\u3000".encode(), b"AA "),
            (["--from", "utf-8", "--to", "950"], "\ue000".encode(), b"\xfa\x40"),
            (["--from", "utf-8", "--to", "950"], "café".encode(), b"cafe"),
            (["--from", "950", "--to", "utf-8"], b"\x80\xff", "\u0080\uf8f8".encode()),
            (["--from", "utf-8", "--to", "utf-16le"], b"a\xffb", "a\ufffdb".encode("utf-16-le")),
            (["--from", "utf-16le", "--to", "utf-8"], b"a\x00\x00\xd8b\x00", "a\ufffdb".encode()),
            # A lead byte that ends the input converts alone, to U+0000.
            (["--from", "950", "--to", "utf-16le"], b"ab\xa4", "ab\0".encode("utf-16-le")),
            (["--from", "utf-8", "--to", "950"], b"", b""),
        ]
        for args, data, expected in cases:
            with self.subTest(args=args, data=data):
                self.assertEqual(self.conv(args, data).stdout, expected)

    def test_strict_names_the_first_failing_offset(self):
        # {arguments, input, byte offset named}
        cases = [
            (["--from", "utf-8", "--to", "950"], "中文".encode() + b"\xff" + "字".encode(), "byte offset 6: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], b"ab\xe4\xb8", "byte offset 2: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], b"a\xed\xa0\x80", "byte offset 1: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], b"ab\x80", "byte offset 2: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], "中".encode() + b"\x80z", "byte offset 3: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], "中".encode() + b"\xe0\x80\x80", "byte offset 3: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], b"\xc1\x81", "byte offset 0: invalid UTF-8"),
            (["--from", "utf-8", "--to", "utf-16le"], b"a\xf4\x90\x80\x80", "byte offset 1: invalid UTF-8"),
            (["--from", "950", "--to", "utf-8"], "測試".encode("cp950") + b"\xa4", "byte offset 4: invalid 950"),
            (["--from", "utf-8", "--to", "1252"], "abé中".encode(), "byte offset 4: no 1252 form"),
            (["--from", "utf-8", "--to", "1252"], "xĀ".encode(), "byte offset 1: no 1252 form"),
            (["--from", "950", "--to", "1252"], b"ab" + "中".encode("cp950"), "byte offset 2: no 1252 form"),
            (["--from", "utf-8", "--to", "950"], "café".encode(), "byte offset 3: no 950 form"),
            (["--from", "utf-8", "--to", "950"], "x😀".encode(), "byte offset 1: no 950 form"),
            (["--from", "utf-16le", "--to", "utf-8"], "ab".encode("utf-16-le") + b"\x00\xdc",
             "byte offset 4: invalid UTF-16LE"),
            (["--from", "utf-16le", "--to", "utf-8"], "ab".encode("utf-16-le") + b"c", "byte offset 4: invalid UTF-16LE"),
        ]
        for args, data, message in cases:
            with self.subTest(args=args, data=data):
                r = self.conv(args + ["--strict"], data, status=1)
                self.assertIn(b"velmora conv: standard input: " + message.encode(), r.stderr)

    def test_characters_split_across_read_blocks(self):
        # A file is read in whole blocks, so each character below straddles the first block's end;
        # standard input (a pipe) splits wherever the pipe does.
        big5 = BIG5_TEXT * (3 * BLOCK // len(BIG5_TEXT.encode("cp950")))
        cases = [
            ("950 lead byte last", "950", b"a" * (BLOCK - 1) + big5.encode("cp950")),
            ("UTF-8 lead byte last", "utf-8", b"a" * (BLOCK - 1) + big5.encode()),
            ("UTF-8 two of three", "utf-8", b"a" * (BLOCK - 2) + big5.encode()),
            ("high surrogate last", "utf-16le", ("a" * (BLOCK // 2 - 1) + "😀" + big5).encode("utf-16-le")),
        ]
        encodings = {"950": "cp950", "utf-8": "utf-8", "utf-16le": "utf-16-le"}
        for label, source, data in cases:
            text = data.decode(encodings[source])
            path = self.write("split.txt", data)
            for target in ("utf-8", "utf-16le"):
                for strict in ([], ["--strict"]):
                    with self.subTest(case=label, target=target, strict=strict):
                        r = self.conv(["--from", source, "--to", target, *strict, path], b"")
                        self.assertEqual(r.stdout, text.encode(encodings[target]))
                        self.assertEqual(r.stderr, b"")
            with self.subTest(case=label, stdin=True):
                r = self.conv(["--from", source, "--to", "utf-8", "--strict", "-"], data)
                self.assertEqual(r.stdout, text.encode())

    def test_strict_offset_beyond_the_first_block(self):
        data = BIG5_TEXT.encode("cp950") * (BLOCK // 40)
        offset = len(data) + 3
        data += b"abc\xa4"  # a lead byte that ends the input
        path = self.write("tail.txt", data)
        r = self.conv(["--from", "950", "--to", "utf-8", "--strict", path], b"", status=1)
        self.assertIn(("%s: byte offset %d: invalid 950 input" % (path, offset)).encode(), r.stderr)

    def test_missing_input_file(self):
        missing = os.path.join(self.root, "missing.txt")
        r = self.conv(["--from", "950", "--to", "utf-8", missing], b"", status=1)
        self.assertIn(("velmora conv: %s: No such file or directory" % missing).encode(), r.stderr)

    def test_large_input_streams_with_progress(self):
        # Over 64 MiB: progress on standard error, and peak memory that does not follow the input's
        # size. The peak is read by a fresh interpreter, so the child's figure starts from its small
        # footprint rather than this one's.
        measure = (
            "import os, subprocess, sys\n"
            "with open(sys.argv[2], 'wb') as out:\n"
            "    p = subprocess.Popen([sys.argv[1], 'conv', '--from', 'utf-8', '--to', 'utf-16le', sys.argv[3]],\n"
            "                         stdout=out, stderr=subprocess.PIPE)\n"
            "    err = p.stderr.read()\n"
            "    p.stderr.close()\n"
            "    _, status, usage = os.wait4(p.pid, 0)\n"
            "    p.returncode = os.waitstatus_to_exitcode(status)\n"
            "sys.stderr.buffer.write(err)\n"
            "print(p.returncode, usage.ru_maxrss * 1024)\n")
        output = os.path.join(self.root, "out.bin")

        def peak(path):
            r = subprocess.run([sys.executable, "-c", measure, TOOL, output, path], env=self.env,
                               capture_output=True)
            status, peak = map(int, r.stdout.split())
            self.assertEqual(status, 0, r.stderr)
            return r.stderr, peak

        small_err, small_peak = peak(self.write("small.txt", b"abc"))
        self.assertEqual(small_err, b"")
        size = 66 << 20
        big = self.write("big.txt", (b"a" * 1023 + b"\n") * (size // 1024))
        big_err, big_peak = peak(big)
        self.assertRegex(big_err, rb"velmora conv: 64 of 66 MiB \(96%\)\n$")
        self.assertEqual(os.path.getsize(output), 2 * size)
        self.assertLess(big_peak - small_peak, 4 << 20)
        # From a pipe the size is unknown: the progress counts MiB alone.
        with open(big, "rb") as f:
            r = self.run_tool(["conv", "--from", "utf-8", "--to", "950"], f.read())
        self.assertEqual(r.returncode, 0, r.stderr[-200:])
        self.assertEqual(len(r.stdout), size)
        self.assertEqual(r.stderr, b"\rvelmora conv: 64 MiB\n")


class LocaleTest(ToolCase):
    def fields(self, name):
        r = self.run_tool(["locale", name])
        self.assertEqual(r.returncode, 0, r.stderr)
        return dict(re.match(r"(.+?)\s{2,}(.*)$", line).groups() for line in r.stdout.decode().splitlines())

    def test_de_de(self):
        expected = {
            "name": "de-DE", "LCID": "0x0407", "kind": "specific", "parent": "de", "sort locale": "de-DE",
            "display name": "German (Germany)", "ISO 639 / 3166": "de / DE",
            "decimal / thousands": '"," / "."', "grouping": "3;0", "short times": "HH:mm",
            "first day of week": "1 (0 = Sunday)",
            "day names": "Sonntag | Montag | Dienstag | Mittwoch | Donnerstag | Freitag | Samstag",
        }
        for spelling in ("de-DE", "de_de", "DE-de"):
            with self.subTest(spelling=spelling):
                f = self.fields(spelling)
                for key, value in expected.items():
                    self.assertEqual(f.get(key), value, key)
                self.assertTrue(f["code pages"].startswith("1252 ansi"), f["code pages"])
                self.assertEqual(f["month names"].split(" | "),
                                 ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
                                  "September", "Oktober", "November", "Dezember"])
                self.assertIn("dd.MM.yyyy", f["short dates"].split(" | "))
                self.assertRegex(f["currency"], r"^€ \(EUR, 2 digits")

    def test_other_records(self):
        # {name, field, value}
        cases = [
            ("de-DE_phoneb", "LCID", "0x10407"),
            ("de-DE_phoneb", "kind", "alternate sort"),
            ("de", "kind", "neutral"),
            ("en-US", "LCID", "0x0409"),
            ("en-US", "first day of week", "0 (0 = Sunday)"),
            ("hi-IN", "grouping", "3;2;0"),
        ]
        for name, field, value in cases:
            with self.subTest(name=name, field=field):
                self.assertEqual(self.fields(name)[field], value)
        # Tailored locales name their own sort; de-DE takes the default one.
        sorts = {name: self.fields(name)["sort"] for name in ("de-DE", "de-DE_phoneb", "sv-SE")}
        guid = r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}"
        self.assertRegex(sorts["de-DE"], guid + r" \(default\)$")
        self.assertRegex(sorts["de-DE_phoneb"], guid + "$")
        self.assertRegex(sorts["sv-SE"], guid + "$")
        self.assertEqual(len(set(sorts.values())), 3)
        invariant = self.run_tool(["locale", "--invariant"])
        self.assertEqual(invariant.returncode, 0, invariant.stderr)
        self.assertRegex(invariant.stdout.decode(), r"^name\s+\(invariant\)\nLCID\s+0x007F\n")

    def test_list_kinds(self):
        r = self.run_tool(["locale", "--list"])
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        summary = re.match(r"^(\d+) names, (\d+) records, (\d+) LCIDs$", lines[-1])
        self.assertIsNotNone(summary, lines[-1])
        entries = {}
        for line in lines[:-1]:
            m = re.match(r"^(\S+)\s+(0x[0-9A-F]{4,8})\s+(specific|neutral|alias|alternate sort)$", line)
            self.assertIsNotNone(m, line)
            entries[m.group(1)] = (m.group(2), m.group(3))
        self.assertEqual(len(entries), len(lines) - 1)
        self.assertEqual(len(entries), int(summary.group(1)))
        cases = [
            ("de-DE", "0x0407", "specific"),
            ("de", "0x0007", "neutral"),
            ("de-DE_phoneb", "0x10407", "alternate sort"),
            ("es-ES_tradnl", "0x040A", "alternate sort"),
        ]
        for name, lcid, kind in cases:
            with self.subTest(name=name):
                self.assertEqual(entries.get(name), (lcid, kind))
        self.assertEqual(entries["(invariant)"][0], "0x007F")
        aliases = [lcid for lcid, kind in entries.values() if kind == "alias"]
        self.assertTrue(aliases)
        for lcid in aliases:
            self.assertTrue(int(lcid, 16) & 0x80000000, lcid)

    def test_listed_names_are_found(self):
        # A sample of the index: each listed name shows its own record, under the listed LCID.
        r = self.run_tool(["locale", "--list"])
        listed = [line.split()[:2] for line in r.stdout.decode().splitlines()[:-1]]
        for name, lcid in listed[1::9]:
            with self.subTest(name=name):
                f = self.fields(name)
                self.assertEqual(f["name"], name)
                self.assertEqual(f["LCID"].split()[0], lcid)

    def test_unknown_name(self):
        self.check_cases([
            (["locale", name], b"", 1, r"^$", 'no locale named "%s"' % name)
            for name in ("xx-YY", "de-DE-extra", "de--DE")
        ])


    def test_items_through_the_export(self):
        # {arguments, expected output}
        cases = [
            (["de-DE", "--item", "LOCALE_SDECIMAL", "LOCALE_SLONGDATE"],
             "LOCALE_SDECIMAL               ,\nLOCALE_SLONGDATE              dddd, d. MMMM yyyy\n"),
            (["en-US", "--item", "0xE"], "LOCALE_SDECIMAL               .\n"),
            (["de-DE", "--item", "LOCALE_IDIGITS", "--number"], "LOCALE_IDIGITS                2\n"),
            (["en-US", "--item", "LOCALE_SDATE", "--no-override"], "LOCALE_SDATE                  /\n"),
            (["--resolve", "en-XX"], "en-US\n"),
            (["--resolve", "xx-YY"], "(none)\n"),
            (["--lcid", "0x10407"], "de-DE_phoneb\tGerman (Germany)\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = self.run_tool(["locale"] + args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), expected)

    def test_calendars(self):
        r = self.run_tool(["locale", "ja-JP", "--calendars"])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertRegex(out, r"^calendar 1\n")
        self.assertIn("calendar 3\n", out)
        self.assertIn("  era                 \u4ee4\u548c\n", out)
        self.assertIn("  newest era from     2019\n", out)

    def test_errors_of_the_library(self):
        self.check_cases([
            (["locale", "xx-YY", "--item", "LOCALE_SDECIMAL"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["locale", "de-DE", "--item", "0x5F"], b"", 1, r"^$", "Invalid flags. (1004)"),
            (["locale", "de-DE", "--item", "LOCALE_SDECIMAL", "--number"], b"", 1, r"^$", "Invalid flags. (1004)"),
            (["locale", "--lcid", "0x1234"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["locale", "xx-YY", "--calendars"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["locale", "--resolve", "en US"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["locale", "de-DE", "--item", "BOGUS"], b"", 2, r"^$", 'unknown item "BOGUS"'),
            (["locale", "de-DE", "--number"], b"", 2, r"^$", "usage: velmora locale"),
        ])


class GeoTest(ToolCase):
    def test_geo_records(self):
        r = self.run_tool(["geo", "244"])
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = dict(re.match(r"(.+?)\s{2,}(.*)$", line).groups() for line in r.stdout.decode().splitlines())
        expected = {"nation": "244", "ISO2": "US", "ISO3": "USA", "RFC 1766": "en-us", "friendly name": "United States",
                    "UN number": "840", "dialing code": "1", "currency code": "USD", "name": "US", "id": "244"}
        for key, value in expected.items():
            self.assertEqual(fields.get(key), value, key)
        self.assertEqual(self.run_tool(["geo"]).stdout, r.stdout)  # the user's nation by default
        world = self.run_tool(["geo", "39070"])
        self.assertRegex(world.stdout.decode(), r"(?m)^nation\s*$")
        for option, summary in (("--nations", "254 nations"), ("--regions", "30 regions")):
            with self.subTest(option=option):
                listing = self.run_tool(["geo", option])
                self.assertEqual(listing.returncode, 0, listing.stderr)
                self.assertEqual(listing.stdout.decode().splitlines()[-1], summary)
        self.check_cases([
            (["geo", "12345"], b"", 1, r"^$", "Invalid parameter. (87)"),
            (["geo", "x"], b"", 2, r"^$", 'bad geo id "x"'),
            (["geo", "244", "94"], b"", 2, r"^$", "usage: velmora geo"),
        ])

    def test_ui_lists(self):
        r = self.run_tool(["ui"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "process           (none)\nuser              en-US\n"
                                            "machine           en-US\naccept-languages  en-us\n")

class PathTest(ToolCase):
    def test_paths(self):
        # {arguments, exit status, output}
        cases = [
            (["C:\\a\\..\\b\\.\\file.txt"], 0,
             "C:\\a\\..\\b\\.\\file.txt\n  full path   C:\\b\\file.txt\n  file part   file.txt\n"
             "  NT path     \\??\\C:\\b\\file.txt\n  DOS device  no\n"),
            (["rel/sub//x. "], 0,
             "rel/sub//x. \n  full path   C:\\rel\\sub\\x\n  file part   x\n"
             "  NT path     \\??\\C:\\rel\\sub\\x\n  DOS device  no\n"),
            (["C:\\dir\\"], 0,
             "C:\\dir\\\n  full path   C:\\dir\\\n  file part   (none)\n  NT path     \\??\\C:\\dir\\\n  DOS device  no\n"),
            (["\\\\server\\share\\x"], 0,
             "\\\\server\\share\\x\n  full path   \\\\server\\share\\x\n  file part   x\n"
             "  NT path     \\??\\UNC\\server\\share\\x\n  DOS device  no\n"),
            (["\\\\?\\C:\\x"], 0,
             "\\\\?\\C:\\x\n  full path   \\\\?\\C:\\x\n  file part   x\n  NT path     \\??\\C:\\x\n  DOS device  no\n"),
            (["COM1"], 1,
             "COM1\n  full path   failed, last error Request not supported. (50)\n  NT path     \\??\\COM1\n"
             "  DOS device  yes: COM1 at byte 0 (0x00000008)\n"),
            (["C:\\windows\\lpt1.txt"], 1,
             "C:\\windows\\lpt1.txt\n  full path   failed, last error Request not supported. (50)\n  NT path     \\??\\lpt1\n"
             "  DOS device  yes: lpt1 at byte 22 (0x00160008)\n"),
            (["C:\\notadir\\CON"], 1,
             "C:\\notadir\\CON\n  full path   failed, last error Request not supported. (50)\n  NT path     failed, status 0xC0000033\n"
             "  DOS device  yes: CON at byte 22 (0x00160006)\n"),
            (["1:\\x"], 1, "1:\\x\n  full path   failed, last error Invalid name. (123)\n  NT path     failed, status 0xC0000033\n"
                           "  DOS device  no\n"),
            (["\\\\.\\C:\\x"], 1, None),
            (["C:\\ünï\\文件.txt"], 0,
             "C:\\ünï\\文件.txt\n  full path   C:\\ünï\\文件.txt\n  file part   文件.txt\n"
             "  NT path     \\??\\C:\\ünï\\文件.txt\n  DOS device  no\n"),
            # Past 260 units: the NT conversion's heap buffers.
            (["C:\\" + "d\\\\" * 200 + "x"], 0,
             "C:\\" + "d\\\\" * 200 + "x\n  full path   C:\\" + "d\\" * 200 + "x\n  file part   x\n"
             "  NT path     \\??\\C:\\" + "d\\" * 200 + "x\n  DOS device  no\n"),
            (["--cd", "C:\\windows", "system32\\..\\x.txt"], 0,
             "system32\\..\\x.txt\n  full path   C:\\windows\\x.txt\n  file part   x.txt\n"
             "  NT path     \\??\\C:\\windows\\x.txt\n  DOS device  no\n"),
            (["--cd", "C:\\windows", "\\top"], 0, None),
            (["C:\\a", "COM1", "C:\\b"], 1, None),
        ]
        for args, status, out in cases:
            with self.subTest(args=args):
                r = self.run_tool(["path", *args])
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stderr, b"")
                if out is not None:
                    self.assertEqual(r.stdout.decode(), out)
        r = self.run_tool(["path", "\\\\.\\C:\\x"])
        self.assertIn("full path   failed, last error Request not supported. (50)\n", r.stdout.decode())
        r = self.run_tool(["path", "--cd", "C:\\windows", "\\top"])
        self.assertIn("full path   C:\\top\n", r.stdout.decode())
        r = self.run_tool(["path", "C:\\a", "COM1", "C:\\b"])
        self.assertEqual(re.findall(r"^\S.*$", r.stdout.decode(), re.M), ["C:\\a", "COM1", "C:\\b"])

    def test_names_past_the_longest_path(self):
        # 32767 units fail with 206; a longer argument list still starts the
        # program, its command line cut to what a counted string holds.
        for units in (32767, 40000):
            with self.subTest(units=units):
                r = self.run_tool(["path", "C:\\" + "a" * (units - 3)])
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("full path   failed, last error File name is too long. (206)\n", r.stdout.decode())
                self.assertEqual(b"was cut" in r.stderr, units > 32766, r.stderr)

    def test_cd_failures(self):
        open(os.path.join(self.c, "file.txt"), "w").close()
        self.check_cases([
            (["path", "--cd", "C:\\missing", "x"], b"", 1, r"^$", "cannot change to C:\\missing: File not found. (2)"),
            (["path", "--cd", "C:\\file.txt", "x"], b"", 1, r"^$", "cannot change to C:\\file.txt: Directory name invalid. (267)"),
            (["path", "--cd", "\\\\server\\share", "x"], b"", 1, r"^$", "cannot change to \\\\server\\share: Request not supported. (50)"),
        ])


class PathCchTest(ToolCase):
    def test_edge_cases(self):
        ok, false = r"S_OK \(0x00000000\)\n$", r"S_FALSE \(0x00000001\)\n$"
        self.check_cases([
            (["pathcch", "canonicalize", "C:\\a\\.\\b\\..\\c"], b"", 0, r"^C:\\a\\c\n" + ok, None),
            (["pathcch", "canonicalize", "C:.."], b"", 0, r"^C:\\\n" + ok, None),
            (["pathcch", "canonicalize", ""], b"", 0, r"^\\\n" + ok, None),
            (["pathcch", "canonicalize", "C:a", "--flags", "0x30"], b"", 0, r"^\\\\\?\\C:\\a\\\n" + ok, None),
            (["pathcch", "canonicalize", "C:\\" + "x" * 297], b"", 1, r"ERROR_FILENAME_EXCED_RANGE\) \(0x800700CE\)",
             None),
            (["pathcch", "canonicalize", "C:\\a", "--flags", "2"], b"", 1, r"E_INVALIDARG", None),
            (["pathcch", "canonicalize", "C:\\a", "--size", "4"], b"", 1, r"ERROR_INSUFFICIENT_BUFFER", None),
            (["pathcch", "strip-prefix", "\\\\?\\UNC\\srv\\sh"], b"", 0, r"^\\\\srv\\sh\n" + ok, None),
            (["pathcch", "strip-prefix", "C:\\x"], b"", 0, r"^C:\\x\n" + false, None),
            (["pathcch", "strip-root", "\\\\srv\\sh\\a"], b"", 0, r"^\\\\srv\\sh\n" + ok, None),
            (["pathcch", "ext", "add", "a.txt", "txt"], b"", 0, false, None),
            (["pathcch", "ext", "add", "a", "ab.c"], b"", 1, r"E_INVALIDARG", None),
            (["pathcch", "ext", "add", "a", "txt"], b"", 0, r"^a\.txt\n" + ok, None),
            (["pathcch", "ext", "find", "a.b.c"], b"", 0, r"^offset 3: \.c\n", None),
            (["pathcch", "is-root", "\\\\srv\\sh"], b"", 0, r"^TRUE\n$", None),
            (["pathcch", "is-root", "\\\\srv\\sh\\"], b"", 0, r"^FALSE\n$", None),
            (["pathcch", "is-root", "C:"], b"", 0, r"^FALSE\n$", None),
            (["pathcch", "skip-root", "\\\\?\\x"], b"", 1, r"E_INVALIDARG", None),
            (["pathcch", "combine", "C:\\a", "..\\b"], b"", 0, r"^C:\\b\n" + ok, None),
            (["pathcch", "append", "C:\\a", "\\b"], b"", 0, r"^C:\\a\\b\n" + ok, None),
            (["pathcch", "common", "C:\\a\\b", "C:\\a\\c"], b"", 0, r"^C:\\a\n4\n$", None),
            (["pathcch", "valid", "0x7f", "0x100"], b"", 0, r"^0x100\n$", None),
            (["pathcch", "valid", "/", "0xFFFFFFFF"], b"", 0, r"^0x0\n$", None),
        ])

    def test_bad_operations_and_numbers(self):
        self.check_cases([
            (["pathcch"], b"", 2, r"^$", "usage: velmora pathcch"),
            (["pathcch", "frob", "x"], b"", 2, r"^$", "unknown operation 'frob'"),
            (["pathcch", "ext", "frob", "x"], b"", 2, r"^$", "unknown operation 'ext frob'"),
            (["pathcch", "canonicalize"], b"", 2, r"^$", "usage: velmora pathcch"),
            (["pathcch", "canonicalize", "x", "--size", "1x"], b"", 2, r"^$", "bad size '1x'"),
            (["pathcch", "canonicalize", "x", "--flags", "-1"], b"", 2, r"^$", "bad flags '-1'"),
            (["pathcch", "valid", "ab", "1"], b"", 2, r"^$", "bad character 'ab'"),
            (["pathcch", "canonicalize", "x", "--frob"], b"", 2, r"^$", "unknown option '--frob'"),
        ])


class FilesTest(ToolCase):
    def put(self, relative, data=b"data\n"):
        path = os.path.join(self.c, *relative.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, root, relative):
        with open(os.path.join(root, *relative.split("\\")), "rb") as f:
            return f.read()

    def test_ls(self):
        self.put("dir\\file.txt", b"x" * 1234)
        os.makedirs(os.path.join(self.c, "empty"))
        entry = r"([d-][r-][h-][s-][a-][t-]) +(\d+)  created \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  written (\d{4})-\d\d-\d\d \d\d:\d\d:\d\d  "
        cases = [
            (["ls", "C:\\dir\\file.txt"], b"", 0, r"^-.{5} +1234  created .*  C:\\dir\\file.txt\n$", None),
            (["ls", "c:/DIR/File.TXT"], b"", 0, r"^-.{5} +1234  .*  c:/DIR/File.TXT\n$", None),
            # A directory lists its entries; -d shows the directory itself.
            (["ls", "-d", "C:\\empty\\"], b"", 0, r"^d.{5} +0  .*  C:\\empty\\\n$", None),
            (["ls", "--directory", "C:\\empty", "C:\\"], b"", 0, r"^d.{5} +0  .*  C:\\empty\nd.{5} .*  C:\\\n$", None),
            (["ls", "C:\\empty"], b"", 0, r"^$", None),
            (["ls", "C:\\dir", "C:\\dir\\file.txt"], b"", 0,
             r"^-.{5} +1234  .*  file.txt\n-.{5} +1234  .*  C:\\dir\\file.txt\n$", None),
            (["ls", "c:/DIR/"], b"", 0, r"^-.{5} +1234  .*  file.txt\n$", None),
            (["ls", "C:\\missing.txt"], b"", 1, r"^$", "cannot read the attributes of C:\\missing.txt: File not found. (2)"),
            (["ls", "C:\\nodir\\x"], b"", 1, r"^$", "cannot read the attributes of C:\\nodir\\x: Path not found. (3)"),
            (["ls", "-d", "C:\\missing", "C:\\dir"], b"", 1, r"^d.{5} .*  C:\\dir\n$",
             "of C:\\missing: File not found. (2)"),
            (["ls", "Q:\\x"], b"", 1, r"^$", "cannot read the attributes of Q:\\x: Path not found. (3)"),
            # --verbose shows the Linux path beside the DOS path, found without case where it exists.
            (["ls", "-v", "c:\\DIR\\FILE.txt"], b"", 0,
             r"^-.{5} +1234  .*  c:\\DIR\\FILE.txt \(%s\)\n$" % re.escape(os.path.join(self.c, "dir", "file.txt")), None),
            (["ls", "--verbose", "C:\\dir\\none"], b"", 1, r"^$",
             "of C:\\dir\\none (%s): File not found. (2)" % os.path.join(self.c, "dir", "none")),
            (["ls", "-v", "Q:\\x"], b"", 1, r"^$", "of Q:\\x (no host path): Path not found. (3)"),
        ]
        self.check_cases(cases)
        r = self.run_tool(["ls", "C:\\dir\\file.txt"])
        m = re.match(entry, r.stdout.decode())
        self.assertIsNotNone(m, r.stdout)
        self.assertLess(abs(int(m.group(3)) - datetime.datetime.now(datetime.timezone.utc).year), 2)

    def test_dir(self):
        self.put("proj\\README.txt", b"hello\n")
        self.put("proj\\data.bin", b"\0" * 123456)
        self.put("proj\\src\\main.cpp", b"int main() {}\n")
        self.put("proj\\src\\sub\\notes.txt", b"x\n")
        row = r"\d{4}-\d\d-\d\d  \d\d:\d\d    "
        listing = (r"^ Directory of C:\\proj\n\n" + row + r"<DIR> +\.\n" + row + r"<DIR> +\.\.\n" +
                   row + r" +123,456 data\.bin\n" + row + r" +6 README\.txt\n" + row + r"<DIR> +src\n" +
                   r" +2 File\(s\) +123,462 bytes\n +3 Dir\(s\)\n\n$")
        cases = [
            (["dir", "C:\\proj"], b"", 0, listing, None),
            (["dir", "c:/PROJ/"], b"", 0, r"^ Directory of c:\\PROJ\n", None),
            (["dir", "C:/proj/*.txt"], b"", 0, r"^ Directory of C:\\proj\n\n" + row + r" +6 README\.txt\n +1 File", None),
            (["dir", "--bare", "C:/proj/*.TXT"], b"", 0, r"^README\.txt\n$", None),
            (["dir", "-b", "-s", "C:/proj/*.txt"], b"", 0, r"^C:\\proj\\README\.txt\nC:\\proj\\src\\sub\\notes\.txt\n$", None),
            (["dir", "-bd", "C:/proj/*"], b"", 0, r"^src\n$", None),
            (["dir", "--recurse", "C:/proj/*.cpp"], b"", 0,
             r"^ Directory of C:\\proj\\src\n\n" + row + r" +14 main\.cpp\n(.|\n)* +Total Files Listed:\n +1 File", None),
            (["dir", "C:/proj/*.none"], b"", 1, r"^$", "velmora dir: nothing matches C:/proj/*.none: File not found. (2)"),
            (["dir", "C:/missing/*"], b"", 1, r"^$", "cannot list C:\\missing\\*: Path not found. (3)"),
            (["dir", "C:/p?oj/x"], b"", 1, r"^$", "Invalid name. (123)"),
        ]
        self.check_cases(cases)

    def test_which(self):
        self.put("tools\\prog.exe")
        self.put("lib\\a.dll")
        env = dict(self.env, PATH="C:\\nothing;C:\\tools")
        cases = [
            (["which", "--path", "C:\\x;C:/lib", "--ext", ".dll", "a"], 0, r"^C:\\lib\\a\.dll\n$", None),
            (["which", "-p", "C:\\lib", "A.DLL"], 0, r"^C:\\lib\\A\.DLL\n$", None),
            (["which", "--ext=.exe", "prog"], 0, r"^C:\\tools\\prog\.exe\n$", None),
            (["which", "C:/lib/a.dll"], 0, r"^C:\\lib\\a\.dll\n$", None),
            (["which", "missing.exe"], 1, r"^$", "velmora which: cannot find missing.exe: File not found. (2)"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(args, env=env)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertRegex(r.stdout.decode(), out)
                if err is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertIn(err, r.stderr.decode())

    def test_watch(self):
        os.makedirs(os.path.join(self.c, "w", "sub"))
        p = subprocess.Popen([TOOL, "watch", "--subtree", "--filter", "file", "--count", "1", "C:/w"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            for _ in range(100):  # until the watch is in place
                self.put("w\\sub\\new.txt")
                try:
                    out, err = p.communicate(timeout=0.1)
                    break
                except subprocess.TimeoutExpired:
                    os.remove(os.path.join(self.c, "w", "sub", "new.txt"))
        finally:
            if p.poll() is None:
                p.kill()
                out, err = p.communicate()
        self.assertEqual(p.returncode, 0, err)
        self.assertRegex(out.decode(), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} changed C:/w\n$")
        cases = [
            (["watch", "C:\\missing"], b"", 1, r"^$", "velmora watch: cannot watch C:\\missing: File not found. (2)"),
            (["watch", "--filter", "file,bogus", "C:\\w"], b"", 2, r"^$", "unknown change 'bogus'"),
            (["watch", "--count", "0", "C:\\w"], b"", 2, r"^$", "--count needs a number"),
        ]
        self.check_cases(cases)

    def test_mkdir_and_rm(self):
        self.put("full\\f.txt")
        self.put("file.txt")
        cases = [
            (["mkdir", "C:\\new"], 0, "", ["new"], []),
            (["mkdir", "C:\\new"], 1, "cannot create C:\\new: File already exists. (183)", ["new"], []),
            (["mkdir", "-p", "C:\\new"], 0, "", ["new"], []),
            (["mkdir", "C:\\a\\b"], 1, "cannot create C:\\a\\b: Path not found. (3)", [], ["a"]),
            (["mkdir", "-p", "C:\\a\\b\\c\\"], 0, "", ["a/b/c"], []),
            (["mkdir", "C:\\file.txt\\sub"], 1, "cannot create C:\\file.txt\\sub: Path not found. (3)", [], []),
            (["mkdir", "-p", "C:\\file.txt\\sub"], 1, "cannot create C:\\file.txt\\sub: Path not found. (3)", [], []),
            (["mkdir", "-p", "C:\\file.txt\\sub\\deeper"], 1, "cannot create C:\\file.txt\\sub\\deeper: Path not found. (3)", [],
             []),
            (["mkdir", "-p", "C:\\file.txt"], 1, "cannot create C:\\file.txt: File already exists. (183)", [], []),
            (["mkdir", "C:\\x1", "C:\\a\\b", "C:\\x2"], 1, "cannot create C:\\a\\b: File already exists. (183)", ["x1", "x2"], []),
            (["rm", "C:\\file.txt"], 0, "", [], ["file.txt"]),
            (["rm", "C:\\file.txt"], 1, "cannot remove C:\\file.txt: File not found. (2)", [], []),
            (["rm", "C:\\full"], 1, "cannot remove the directory C:\\full: Directory is not empty. (145)", ["full"], []),
            (["rm", "C:\\a\\b\\c", "C:\\x1"], 0, "", ["a/b"], ["a/b/c", "x1"]),
            (["rm", "C:\\nodir\\x", "C:\\x2"], 1, "cannot remove C:\\nodir\\x: Path not found. (3)", [], ["x2"]),
            (["rm", "C:\\"], 1, "cannot remove the directory C:\\: Can't delete current directory. (16)", ["windows"], []),
            (["rm", "C:\\windows"], 1, "cannot remove the directory C:\\windows: Directory is not empty. (145)", ["windows"], []),
        ]
        for args, status, err, present, absent in cases:
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(err, r.stderr.decode())
                for p in present:
                    self.assertTrue(os.path.exists(os.path.join(self.c, p)), p)
                for p in absent:
                    self.assertFalse(os.path.exists(os.path.join(self.c, p)), p)

    def test_cp(self):
        self.put("src.txt", b"source bytes\n")
        self.put("old.txt", b"old\n")
        self.put("dir\\ñandú.txt", b"n\n")
        cases = [
            (["cp", "C:\\src.txt", "C:\\copy.txt"], 0, "", {"copy.txt": b"source bytes\n"}),
            (["cp", "C:\\src.txt", "C:\\old.txt"], 0, "", {"old.txt": b"source bytes\n"}),
            (["cp", "C:\\src.txt", "C:\\keep.txt"], 0, "", {"keep.txt": b"source bytes\n"}),
            (["cp", "-n", "C:\\src.txt", "C:\\keep.txt"], 1, "cannot copy C:\\src.txt to C:\\keep.txt: File exists. (80)", {}),
            (["cp", "C:\\missing.txt", "C:\\x.txt"], 1, "cannot copy C:\\missing.txt to C:\\x.txt: File not found. (2)", {}),
            (["cp", "C:\\src.txt", "C:\\nodir\\x.txt"], 1, "cannot copy C:\\src.txt to C:\\nodir\\x.txt: Path not found. (3)", {}),
            (["cp", "C:\\src.txt", "D:\\on-d.txt"], 0, "", {}),
            # A copy onto its own source is refused before anything is truncated.
            (["cp", "C:\\src.txt", "C:\\src.txt"], 1, "cannot copy C:\\src.txt to C:\\src.txt: Sharing violation. (32)",
             {"src.txt": b"source bytes\n"}),
            (["cp", "C:\\src.txt", "c:/SRC.TXT"], 1, "cannot copy C:\\src.txt to c:/SRC.TXT: Sharing violation. (32)",
             {"src.txt": b"source bytes\n"}),
            (["cp", "C:\\dir", "C:\\dir2"], 1, "cannot copy C:\\dir to C:\\dir2: Access denied. (5)", {}),
            # Into an existing directory, under the source's name.
            (["cp", "C:\\src.txt", "C:\\dir"], 0, "", {"dir\\src.txt": b"source bytes\n"}),
            (["cp", "C:\\old.txt", "c:/DIR/"], 0, "", {"dir\\old.txt": b"source bytes\n"}),
            (["cp", "-n", "C:\\src.txt", "C:\\dir"], 1,
             "cannot copy C:\\src.txt to C:\\dir\\src.txt: File exists. (80)", {}),
            (["cp", "C:\\src.txt", "D:\\"], 0, "", {}),
            (["cp", "C:\\dir\\ñandú.txt", "C:\\文件.txt"], 0, "", {"文件.txt": b"n\n"}),
        ]
        for args, status, err, contents in cases:
            with self.subTest(args=args):
                r = self.run_tool(args, env=dict(self.env, VELMORA_DRIVE_D=self.d))
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(err, r.stderr.decode())
                if not err:
                    self.assertEqual(r.stderr, b"")
                for name, data in contents.items():
                    self.assertEqual(self.read(self.c, name), data)
        self.assertFalse(os.path.exists(os.path.join(self.c, "x.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.c, "dir2")))
        self.assertEqual(self.read(self.d, "on-d.txt"), b"source bytes\n")
        self.assertEqual(self.read(self.d, "src.txt"), b"source bytes\n")

    def test_read_only_files(self):
        # The host's read-only files (no write permission) are read-only to the library.
        ro = self.put("ro.txt", b"kept\n")
        os.chmod(ro, 0o444)
        self.put("other.txt", b"other\n")
        cases = [
            (["ls", "C:\\ro.txt"], 0, r"^-r.{4} +5  ", ""),
            (["rm", "C:\\ro.txt"], 1, r"^$", "cannot delete C:\\ro.txt: Access denied. (5)"),
            (["cp", "C:\\other.txt", "C:\\ro.txt"], 1, r"^$", "cannot copy C:\\other.txt to C:\\ro.txt: Access denied. (5)"),
            (["mv", "C:\\other.txt", "C:\\ro.txt"], 1, r"^$", "cannot move C:\\other.txt to C:\\ro.txt: Access denied. (5)"),
            (["cp", "C:\\ro.txt", "C:\\copy.txt"], 0, r"^$", ""),
            (["ls", "C:\\copy.txt"], 0, r"^-r.{4} +5  ", ""),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertRegex(r.stdout.decode(), out)
                self.assertIn(err, r.stderr.decode())
                self.assertEqual(self.read(self.c, "ro.txt"), b"kept\n")
        self.assertEqual(self.read(self.c, "other.txt"), b"other\n")

    def on_terminal(self, args):
        """Runs the tool with standard error on a terminal; returns its status and what it drew."""
        leader, follower = pty.openpty()
        try:
            p = subprocess.Popen([TOOL, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=follower)
            os.close(follower)
            shown = b""
            while True:  # read as it is drawn, so the terminal's buffer never fills
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the tool has exited and closed the terminal
                    break
                if not chunk:
                    break
                shown += chunk
            return p.wait(), shown
        finally:
            os.close(leader)

    def test_cp_progress_bar_only_for_large_files_on_a_terminal(self):
        data = os.urandom(1 << 20) * 17  # over 16 MiB
        self.put("big.bin", data)
        self.put("under.bin", data[:(16 << 20) - 1])
        r = self.run_tool(["cp", "C:\\big.bin", "C:\\copy.bin"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(self.read(self.c, "copy.bin"), data)

        # On a terminal the bar is drawn up to 100% and ends its line.
        status, shown = self.on_terminal(["cp", "C:\\big.bin", "C:\\tty.bin"])
        self.assertEqual(status, 0)
        self.assertIn(b"\r[" + b"=" * 40 + b"] 100%  17 / 17 MiB", shown)
        self.assertTrue(shown.endswith(b"\n"), shown[-80:])
        self.assertEqual(self.read(self.c, "tty.bin"), data)

        # A move to another drive copies with the same bar, then deletes its source.
        self.env["VELMORA_DRIVE_D"] = self.d
        status, shown = self.on_terminal(["mv", "C:\\tty.bin", "D:\\moved.bin"])
        self.assertEqual(status, 0)
        self.assertIn(b"] 100%  17 / 17 MiB", shown)
        self.assertEqual(self.read(self.d, "moved.bin"), data)
        self.assertFalse(os.path.exists(os.path.join(self.c, "tty.bin")))

        # Under 16 MiB there is no bar, even on a terminal.
        self.assertEqual(self.on_terminal(["cp", "C:\\under.bin", "C:\\under2.bin"]), (0, b""))
        self.assertEqual(self.read(self.c, "under2.bin"), data[:(16 << 20) - 1])

    def test_mv(self):
        env = dict(self.env, VELMORA_DRIVE_D=self.d)
        self.put("a.txt", b"A\n")
        self.put("b.txt", b"B\n")
        self.put("dir\\inner.txt", b"I\n")
        os.makedirs(os.path.join(self.d, "existing"))
        with open(os.path.join(self.d, "taken.txt"), "wb") as f:
            f.write(b"T\n")
        # {arguments, exit status, stderr, present (drive, path, bytes or None for a directory), absent}
        cases = [
            (["mv", "C:\\a.txt", "C:\\renamed.txt"], 0, "", [("c", "renamed.txt", b"A\n")], [("c", "a.txt")]),
            (["mv", "-n", "C:\\renamed.txt", "C:\\b.txt"], 1, "cannot move C:\\renamed.txt to C:\\b.txt: File already exists. (183)",
             [("c", "renamed.txt", b"A\n"), ("c", "b.txt", b"B\n")], []),
            (["mv", "C:\\renamed.txt", "C:\\renamed.txt"], 0, "", [("c", "renamed.txt", b"A\n")], []),
            (["mv", "C:\\renamed.txt", "C:\\RENAMED.txt"], 0, "", [("c", "RENAMED.txt", b"A\n")],
             [("c", "renamed.txt")]),
            (["mv", "C:\\RENAMED.txt", "C:\\b.txt"], 0, "", [("c", "b.txt", b"A\n")], [("c", "RENAMED.txt")]),
            # Into an existing directory, under the source's name; a directory into itself is refused.
            (["mv", "C:\\b.txt", "C:\\dir"], 0, "", [("c", "dir\\b.txt", b"A\n"), ("c", "dir\\inner.txt", b"I\n")],
             [("c", "b.txt")]),
            (["mv", "C:\\dir\\b.txt", "C:\\"], 0, "", [("c", "b.txt", b"A\n")], [("c", "dir\\b.txt")]),
            (["mv", "C:\\dir", "C:\\dir"], 1, "cannot move C:\\dir to C:\\dir\\dir: Access denied. (5)",
             [("c", "dir\\inner.txt", b"I\n")], [("c", "dir\\dir")]),
            (["mv", "C:\\missing.txt", "C:\\x.txt"], 1, "cannot move C:\\missing.txt to C:\\x.txt: File not found. (2)", [],
             [("c", "x.txt")]),
            (["mv", "C:\\dir", "C:\\dir\\inside"], 1, "cannot move C:\\dir to C:\\dir\\inside: Access denied. (5)",
             [("c", "dir\\inner.txt", b"I\n")], [("c", "dir\\inside")]),
            (["mv", "C:\\dir", "C:\\moved"], 0, "", [("c", "moved\\inner.txt", b"I\n")], [("c", "dir")]),
            # Across drives a file is copied and its source deleted; a directory cannot move there.
            (["mv", "C:\\b.txt", "D:\\b.txt"], 0, "", [("d", "b.txt", b"A\n")], [("c", "b.txt")]),
            (["mv", "C:\\moved", "D:\\moved"], 1, "cannot move C:\\moved to D:\\moved: Not same device. (17)",
             [("c", "moved\\inner.txt", b"I\n")], [("d", "moved")]),
            (["mv", "-n", "D:\\b.txt", "C:\\b.txt"], 0, "", [("c", "b.txt", b"A\n")], [("d", "b.txt")]),
            (["mv", "-n", "C:\\b.txt", "D:\\taken.txt"], 1, "cannot move C:\\b.txt to D:\\taken.txt: File exists. (80)",
             [("c", "b.txt", b"A\n"), ("d", "taken.txt", b"T\n")], []),
        ]
        roots = {"c": self.c, "d": self.d}
        for args, status, err, present, absent in cases:
            with self.subTest(args=args):
                r = self.run_tool(args, env=env)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(err, r.stderr.decode())
                if not err:
                    self.assertEqual(r.stderr, b"")
                for drive, path, data in present:
                    if data is None:
                        self.assertTrue(os.path.isdir(os.path.join(roots[drive], path)), path)
                    else:
                        self.assertEqual(self.read(roots[drive], path), data)
                for drive, path in absent:
                    self.assertFalse(os.path.exists(os.path.join(roots[drive], *path.split("\\"))), path)

    def test_drive_c_defaults_to_the_user_data_directory(self):
        # Without VELMORA_DRIVE_C, C: is $XDG_DATA_HOME/velmora/c, else ~/.local/share/velmora/c.
        env = dict(self.env)
        del env["VELMORA_DRIVE_C"]
        r = self.run_tool(["mkdir", "C:\\made"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isdir(os.path.join(env["XDG_DATA_HOME"], "velmora", "c", "made")))
        del env["XDG_DATA_HOME"]
        r = self.run_tool(["mkdir", "C:\\made"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.isdir(os.path.join(env["HOME"], ".local", "share", "velmora", "c", "made")))
        self.assertEqual(os.listdir(self.c), [])


class AtomTest(ToolCase):
    """Atoms: a global table that outlives a run, local tables that do not."""

    def test_atom(self):
        cases = [
            (["atom", "--global", "add", "Shared Name", "#42"], 0, r"^0xC000\tShared Name\n0x002A\t#42\n$", None),
            # A global atom added by one run is found by the next; a local one is not.
            (["atom", "-g", "find", "SHARED NAME"], 0, r"^0xC000\tSHARED NAME\n$", None),
            (["atom", "find", "Shared Name"], 1, r"^$", "velmora atom: cannot find Shared Name: "),
            (["atom", "add", "#0"], 1, r"^$", "(87)"),
            (["atom", "--global", "delete", "0xC000"], 0, r"^0xC000\t0xC000\n$", None),
            (["atom", "--global", "delete", "Shared Name"], 1, r"^$", "(2)"),
            (["atom", "--global", "delete", "0xC000"], 1, r"^$", "(6)"),
            (["atom", "rename", "x"], 2, r"^$", "unknown action 'rename'"),
            (["atom", "add"], 2, r"^$", "usage: velmora atom"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertRegex(r.stdout.decode(), out)
                if err is None:
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertIn(err, r.stderr.decode())


class EnvTest(ToolCase):
    """env: the block as the library holds it, variables read in both forms, and set for later names."""

    def test_env(self):
        env = dict(self.env, VELMORA_ENV_TEST="caf\u00e9")
        cases = [
            (["env", "VELMORA_ENV_TEST"], 0, "caf\u00e9\n".encode(), b""),
            (["env", "--ansi", "VELMORA_ENV_TEST"], 0, None, b""),
            (["env", "A=one two", "A", "A=", "A"], 0, b"one two\n\n", b""),
            (["env", "VELMORA_MISSING"], 1, b"", b"(203)"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(args, env=env)
                self.assertEqual(r.returncode, status, r.stderr)
                if out is not None:
                    self.assertEqual(r.stdout, out)
                self.assertIn(err, r.stderr)
        # In ANSI the value is in the process's code page: one byte or two for the accented letter.
        r = self.run_tool(["env", "-a", "VELMORA_ENV_TEST"], env=env)
        self.assertTrue(r.stdout.startswith(b"caf") and r.stdout.endswith(b"\n") and len(r.stdout) in (5, 6))
        # The whole block starts with the current drive's directory and holds the variables Linux gave.
        r = self.run_tool(["env"], env=env)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(r.returncode, 0)
        self.assertIn("VELMORA_ENV_TEST=caf\u00e9", lines)
        self.assertTrue(lines[0].startswith("=C:=C:\\"), lines[0])


class RegTest(ToolCase):
    """Registry: values kept in the tool's default store across runs, export and re-import."""

    def test_reg(self):
        ok = r"^The operation completed successfully\.\n$"
        cases = [
            (["reg", "add", "HKCU\\Software\\Demo", "/v", "Greeting", "/d", 'a "q" \\ b'], 0, ok, None),
            (["reg", "add", "HKCU\\Software\\Demo", "/v", "Count", "/t", "REG_DWORD", "/d", "42"], 0, ok, None),
            (["reg", "add", "HKCU\\Software\\Demo", "/v", "Count", "/t", "REG_DWORD", "/d", "43"], 1, r"^$",
             "give /f to overwrite it"),
            (["reg", "add", "hkey_current_user\\Software\\Demo\\Sub", "/ve", "/d", "dflt"], 0, ok, None),
            (["reg", "add", "HKCU\\Software\\Demo\\Sub", "/v", "Bin", "/t", "REG_BINARY", "/d", "01A0"], 0, ok, None),
            (["reg", "add", "HKCU\\Software\\Demo", "/v", "x", "/t", "REG_DWORD", "/d", "zz"], 2, r"^$",
             "is no REG_DWORD data"),
            (["reg", "query", "HKCU\\Software\\Demo", "/s"], 0,
             r"^\nHKEY_CURRENT_USER\\Software\\Demo\n    Greeting    REG_SZ    a \"q\" \\ b\n"
             r"    Count    REG_DWORD    0x2a\n\nHKEY_CURRENT_USER\\Software\\Demo\\Sub\n"
             r"    \(Default\)    REG_SZ    dflt\n    Bin    REG_BINARY    01A0\n$", None),
            (["reg", "query", "HKCU\\Software\\Demo", "/v", "count"], 0, r"Count    REG_DWORD    0x2a\n$", None),
            (["reg", "query", "HKCU\\Software\\Nope"], 1, r"^$", "(2)"),
            (["reg", "query", "HKXX\\Software"], 2, r"^$", "no such root key"),
            (["reg", "delete", "HKCU\\Software\\Demo", "/v", "Count"], 1, r"^$", "asks for /f"),
        ]
        self.check_cases([(args, b"", status, out, err) for args, status, out, err in cases])
        self.assertTrue(os.path.exists(os.path.join(self.env["XDG_DATA_HOME"], "velmora", "registry.vlog")))
        exported = os.path.join(self.root, "demo.reg")
        self.assertEqual(self.run_tool(["reg", "export", "HKCU\\Software\\Demo", exported]).returncode, 0)
        with open(exported, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"\xff\xfe"))
        self.assertEqual(text[2:].decode("utf-16-le"),
                         "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Demo]\r\n"
                         "\"Greeting\"=\"a \\\"q\\\" \\\\ b\"\r\n\"Count\"=dword:0000002a\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Demo\\Sub]\r\n@=\"dflt\"\r\n\"Bin\"=hex:01,a0\r\n\r\n")
        self.assertEqual(self.run_tool(["reg", "delete", "HKCU\\Software\\Demo", "/f"]).returncode, 0)
        self.assertEqual(self.run_tool(["reg", "query", "HKCU\\Software\\Demo"]).returncode, 1)
        store = os.path.join(self.root, "other.vlog")
        self.assertEqual(self.run_tool(["reg", "--store", store, "import", exported]).returncode, 0)
        again = os.path.join(self.root, "again.reg")
        self.assertEqual(self.run_tool(["reg", "--store", store, "export", "HKCU\\Software\\Demo", again]).returncode, 0)
        with open(again, "rb") as f:
            self.assertEqual(f.read(), text)
        broken = os.path.join(self.root, "broken.reg")
        with open(broken, "w") as f:
            f.write("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"v\"=word:1\n")
        r = self.run_tool(["reg", "import", broken])
        self.assertEqual(r.returncode, 1)
        self.assertIn("line 3: data of no known form", r.stderr.decode())


class VolTest(ToolCase):
    """vol: each drive's names, file system and space, against what Linux says of its directory."""

    def test_vol_reports_the_drives(self):
        self.env["VELMORA_DRIVE_D"] = self.d
        st = os.statvfs(self.d)
        r = self.run_tool(["vol", "d:", "C:\\"])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertRegex(out, r"^D:\n  type +(fixed|removable|RAM disk) \([236]\)\n"
                              r"  volume +\\\\\?\\Volume\{bc657ab0-7036-4f92-9dd5-e3d220240004\}\\\n"
                              r"  device +\\Device\\HarddiskVolume4\n")
        self.assertIn("  space        %d bytes" % (st.f_blocks * st.f_frsize), out)
        self.assertIn("\nC:\n", out)
        self.assertIn("file system  Zorvind (flags 0x6, names up to 255)", out)

    def test_vol_without_drives_lists_every_drive_and_refuses_bad_names(self):
        r = self.run_tool(["vol"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^C:\n")
        r = self.run_tool(["vol", "Q:"])
        self.assertEqual((r.returncode, r.stdout.decode()), (0, "Q:\n  type         no root directory (1)\n"))
        r = self.run_tool(["vol", "x1"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("not a drive: 'x1'", r.stderr.decode())


class DrivesTest(ToolCase):
    """Drive roots as a user meets them: nothing is created but C: in the data directory."""

    def tree(self):
        """Every path under the test's root, relative to it."""
        found = []
        for folder, dirs, files in os.walk(self.root):
            for name in dirs + files:
                found.append(os.path.relpath(os.path.join(folder, name), self.root))
        return sorted(found)

    def test_a_missing_directory_is_a_drive_not_ready(self):
        absent = os.path.join(self.root, "absent", "e")
        env = dict(self.env, VELMORA_DRIVE_E=absent)
        open(os.path.join(self.c, "f.txt"), "w").close()
        self.assertEqual(self.run_tool(["ls", "-d", "C:\\"]).returncode, 0)  # C: gets its system directory
        before = self.tree()
        cases = [
            (["mkdir", "E:\\x"], "cannot create E:\\x: Not ready. (21)"),
            (["mkdir", "-p", "E:\\x\\y"], "cannot create E:\\x\\y: Not ready. (21)"),
            (["ls", "-d", "E:\\"], "cannot read the attributes of E:\\: Not ready. (21)"),
            (["cp", "C:\\f.txt", "E:\\f.txt"], "cannot copy C:\\f.txt to E:\\f.txt: Not ready. (21)"),
            (["rm", "E:\\f.txt"], "cannot remove E:\\f.txt: Not ready. (21)"),
            (["ls", "-v", "E:\\f.txt"],
             "cannot read the attributes of E:\\f.txt (%s): Not ready. (21)" % os.path.join(absent, "f.txt")),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(args, env=env)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.decode(), "velmora %s: %s\n" % (args[0], err))
        self.assertEqual(self.tree(), before)
        # Once the directory is there, the drive is ready.
        os.makedirs(absent)
        r = self.run_tool(["mkdir", "E:\\x"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(absent), ["x"])

    def test_a_relative_directory_is_refused_once(self):
        shell = self.host_dir("shell")
        for letter in ("E", "C"):
            with self.subTest(letter=letter):
                env = dict(self.env, **{"VELMORA_DRIVE_" + letter: "rel/dir"})
                r = self.run_tool(["ls", letter + ":\\x", letter + ":\\y"], env=env, cwd=shell)
                self.assertEqual(r.returncode, 1)
                message = ("velmora-platform: VELMORA_DRIVE_%s=rel/dir is not an absolute directory; drive %s: is "
                           "left unmapped\n" % (letter, letter))
                self.assertEqual(r.stderr.decode().count(message), 1, r.stderr)
                self.assertIn("cannot read the attributes of %s:\\y: Path not found. (3)" % letter,
                              r.stderr.decode())
                self.assertEqual(os.listdir(shell), [])
        # A refused C: is not replaced by the data directory.
        self.assertFalse(os.path.exists(os.path.join(self.env["XDG_DATA_HOME"], "velmora")))

    def test_c_is_made_on_first_use_in_the_data_directory(self):
        env = dict(self.env, VELMORA_DRIVE_E=os.path.join(self.root, "no-e"))
        del env["VELMORA_DRIVE_C"]
        data = os.path.join(env["XDG_DATA_HOME"], "velmora", "c")
        before = self.tree()
        # Commands that use no drive make nothing.
        for args in (["time"], ["exports", "--built"], ["path", "E:\\x"], ["ls", "E:\\x"]):
            r = self.run_tool(args, env=env)
            self.assertIn(r.returncode, (0, 1), r.stderr)
        self.assertEqual(self.tree(), before)
        r = self.run_tool(["mkdir", "C:\\x"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        made = sorted(set(self.tree()) - set(before))
        xdg = os.path.relpath(env["XDG_DATA_HOME"], self.root)
        self.assertEqual(made, [os.path.join(xdg, p) for p in
                                ("velmora", "velmora/c", "velmora/c/windows", "velmora/c/windows/system32",
                                 "velmora/c/x")])
        # And it stays: the next program finds what the last one wrote.
        r = self.run_tool(["ls", "-v", "-d", "C:\\x"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("C:\\x (%s)" % os.path.join(data, "x"), r.stdout.decode())


class SortTest(ToolCase):
    def test_orders(self):
        words = "zebra\nåsna\närta\nöga\nalfa\nZulu\n"
        # {arguments, input, output}
        cases = [
            (["--locale", "sv-SE"], words, "alfa\nzebra\nZulu\nåsna\närta\nöga\n"),
            (["--locale", "sv-SE", "--reverse"], words, "öga\närta\nåsna\nZulu\nzebra\nalfa\n"),
            (["--locale", "en-US"], words, "alfa\närta\nåsna\nöga\nzebra\nZulu\n"),
            (["--locale", "sv_se"], "z\nå\na\n", "a\nz\nå\n"),
            (["--locale", ""], "z\nå\na\n", "a\nå\nz\n"),
            (["--locale", "sv-SE", "-u", "--flags", "ignorecase"], "Å\nå\nA\na\n", "A\nÅ\n"),
            # Word sort gives a hyphen little weight; string sort orders it as a symbol.
            ([], "cop\nco-op\ncoop\n", "coop\nco-op\ncop\n"),
            (["--flags", "stringsort"], "cop\ncoop\nco-op\n", "co-op\ncoop\ncop\n"),
            (["-u", "--flags", "ignoresymbols"], "co-op\ncop\ncoop\n", "co-op\ncop\n"),
            (["--locale", "de-DE"], "Ofen\nÖl\nOzean\n", "Ofen\nÖl\nOzean\n"),
            (["--locale", "de-DE_phoneb"], "Ofen\nÖl\nOd\n", "Od\nÖl\nOfen\n"),
            ([], "b\nB\na\nA\n", "a\nA\nb\nB\n"),
            (["-r"], "b\nB\na\nA\n", "B\nb\nA\na\n"),
            (["--unique"], "b\na\nb\na\n", "a\nb\n"),
            (["--unique", "--flags", "ignorecase"], "b\nA\na\nB\n", "A\nb\n"),
            (["--flags", "ignorecase"], "b\nA\na\nB\n", "A\na\nb\nB\n"),
            (["-u", "--flags", "ignorenonspace"], "résumé\nresume\nRésumé\n", "résumé\nRésumé\n"),
            (["-u", "--flags", "ignorecase,ignorenonspace"], "résumé\nresume\nRésumé\n", "résumé\n"),
            (["--flags", "digitsasnumbers"], "a10\na9\na1\n", "a1\na9\na10\n"),
            ([], "a10\na9\na1\n", "a1\na10\na9\n"),
            ([], "b\r\na\r\n", "a\r\nb\r\n"),
            ([], "b\na", "a\nb\n"),
            ([], "b\n\na\n", "\na\nb\n"),
            ([], "", ""),
        ]
        for args, text, expected in cases:
            with self.subTest(args=args, text=text):
                r = self.run_tool(["sort", *args], text.encode())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), expected)
                self.assertEqual(r.stderr, b"")

    def test_files(self):
        first = os.path.join(self.root, "first.txt")
        second = os.path.join(self.root, "second.txt")
        with open(first, "wb") as f:
            f.write("ö\nz\n".encode())
        with open(second, "wb") as f:
            f.write("å\na\n".encode())
        missing = os.path.join(self.root, "missing.txt")
        self.check_cases([
            (["sort", "--locale", "sv-SE", first, second], b"", 0, "^a\nz\nå\nö\n$", None),
            (["sort", "--locale", "sv-SE", first, "-"], "ä\n".encode(), 0, "^z\nä\nö\n$", None),
            (["sort", first, missing], b"", 1, r"^$", "velmora sort: %s: No such file or directory" % missing),
        ])

    def test_errors(self):
        self.check_cases([
            (["sort", "--locale", "xx-XX"], b"b\na\n", 2, r"^$", "unknown locale 'xx-XX'"),
            (["sort", "--locale", "sv-SE", "--flags", "ignorecase,frob"], b"a\n", 2, r"^$", "unknown flag 'frob'"),
            (["sort", "--locale", "xx-XX", "missing.txt"], b"", 2, r"^$", "unknown locale 'xx-XX'"),
            (["sort", "--flags", "ignorecase,"], b"a\n", 2, r"^$", "unknown flag ''"),
            (["sort", "--flags", "IGNORECASE"], b"a\n", 2, r"^$", "unknown flag 'IGNORECASE'"),
            (["sort"], b"ok\nbad \xff\n", 1, r"^$", "line 2 is not UTF-8"),
        ])

    def test_options(self):
        words = "b\nc\na\n"
        path = os.path.join(self.root, "in.txt")
        with open(path, "w") as f:
            f.write(words)
        self.check_cases([
            (["sort", "--locale=sv-SE", "-ru", "-"], b"b\na\nb\n", 0, "^b\na\n$", None),
            (["sort", "--reverse", "--unique", "--flags=ignorecase", "-"], b"b\nA\na\n", 0, "^b\nA\n$", None),
            (["sort", "--", "-r"], b"", 1, r"^$", "velmora sort: -r: No such file or directory"),
            (["sort", "--parallel", "1", path], b"", 0, "^a\nb\nc\n$", None),
            (["sort", "--parallel=0", path], b"", 2, r"^$", "--parallel needs a number of threads from 1 to 1024"),
            (["sort", "--parallel", "x", path], b"", 2, r"^$", "not 'x'"),
            (["sort", "--reverse=yes"], b"", 2, r"^$", "option --reverse takes no value"),
            (["sort", "-q"], b"", 2, r"^$", "unknown option '-q'"),
            (["sort", "-o"], b"", 2, r"^$", "option -o needs a value"),
            (["sort", "-c", "-o", path], b"", 2, r"^$", "--check writes nothing"),
        ])

    def test_output_file(self):
        path = os.path.join(self.root, "words.txt")
        with open(path, "wb") as f:
            f.write(b"b\nc\na\n")
        os.chmod(path, 0o640)
        # Sorted in place: the input is read whole before the file is replaced, mode and all.
        r = self.run_tool(["sort", "-o", path, path])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"a\nb\nc\n")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        new = os.path.join(self.root, "new.txt")
        r = self.run_tool(["sort", "-r", "-o" + new], b"x\ny\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(new, "rb") as f:
            self.assertEqual(f.read(), b"y\nx\n")
        # A failure leaves the target as it was and no temporary file beside it.
        before = sorted(os.listdir(self.root))
        cases = [
            (["-o", path], b"ok\n\xff\n", "velmora sort: <stdin>: line 2 is not UTF-8"),
            (["-o", path, path, os.path.join(self.root, "missing")], b"", "missing: No such file or directory"),
            (["-o", os.path.join(self.root, "no", "such.txt")], b"a\n",
             "cannot write " + os.path.join(self.root, "no")),
            (["-o", "/dev/full"], b"a\n", "cannot write /dev/full: No space left on device"),
        ]
        for args, stdin, err in cases:
            with self.subTest(args=args):
                r = self.run_tool(["sort", *args], stdin)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(err, r.stderr.decode())
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), b"a\nb\nc\n")
                self.assertEqual(sorted(os.listdir(self.root)), before)

    def test_write_errors(self):
        big = "".join("w%d\n" % i for i in range(300000)).encode()
        for args, stdin in [([], b"b\na\n"), ([], big), (["--parallel", "1"], big)]:
            with self.subTest(args=args, lines=stdin.count(b"\n")):
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([TOOL, "sort", *args], input=stdin, stdout=full, stderr=subprocess.PIPE,
                                       env=self.env)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"velmora sort: cannot write standard output: No space left on device", r.stderr)

    def test_check(self):
        first = os.path.join(self.root, "first.txt")
        with open(first, "wb") as f:
            f.write(b"a\nb\n")
        self.check_cases([
            (["sort", "-c"], b"a\nA\nb\n", 0, r"^$", None),
            (["sort", "-c"], b"", 0, r"^$", None),
            (["sort", "-c"], b"a\nc\nb\n", 1, r"^$", "velmora sort: <stdin>: line 3 is out of order: b\n"),
            (["sort", "-c", first, "-"], b"c\na\n", 1, r"^$", "velmora sort: <stdin>: line 2 is out of order: a\n"),
            (["sort", "-c", "-r"], b"b\na\na\n", 0, r"^$", None),
            (["sort", "-c", "-r", "-u"], b"b\na\na\n", 1, r"^$", "<stdin>: line 3 is out of order: a\n"),
            (["sort", "-c", "-u", "--flags", "ignorecase"], b"a\nA\n", 1, r"^$", "line 2 is out of order: A"),
            (["sort", "-c", "--locale", "sv-SE"], "z\nä\n".encode(), 0, r"^$", None),
            (["sort", "-c", "--locale", "de-DE"], "z\nä\n".encode(), 1, r"^$", "line 2 is out of order"),
            (["sort", "-c"], b"a\n\xc3\n", 1, r"^$", "line 2 is not UTF-8"),
        ])

    def test_not_utf8_names_the_file_and_its_line(self):
        first = os.path.join(self.root, "first.txt")
        second = os.path.join(self.root, "second.txt")
        with open(first, "wb") as f:
            f.write(b"a\nb")  # no final line feed: its last line still ends there
        with open(second, "wb") as f:
            f.write(b"c\nd\xe2\x82\n")
        big = b"".join(b"w%d\n" % i for i in range(200000)) + b"\xa0\n"
        self.check_cases([
            (["sort", first, second], b"", 1, r"^$", "velmora sort: %s: line 2 is not UTF-8" % second),
            (["sort", second, first], b"", 1, r"^$", "velmora sort: %s: line 2 is not UTF-8" % second),
            (["sort", first, "-"], big, 1, r"^$", "velmora sort: <stdin>: line 200001 is not UTF-8"),
            (["sort", first, first], b"", 0, "^a\na\nb\nb\n$", None),
        ])

    def sorted_by_tool(self, args, text):
        r = self.run_tool(["sort", *args], text)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        return r.stdout

    def test_key_order_is_compare_order(self):
        # Every unit of the BMP alone and beside a letter (contractions, expansions, kana, jamo,
        # digits), and a hundred thousand words, as the sort orders them by keys, are in the order
        # CompareStringEx gives them (--check compares neighbours with it), also reversed and with
        # -u, on several threads as on one.
        units = [chr(u) for u in range(1, 0x10000) if not 0xD800 <= u < 0xE000 and u not in (10, 13)]
        # Left out: U+0C72 alone weighs as a U+0C73 does after a; where the sort has contractions,
        # CompareStringEx cuts the weights of U+0C72 alone short and orders it first, so no key can
        # tie the two for the one and order them for the other.
        text = "\n".join(units + ["a" + u for u in units if u != "\u0c73"] + [u + "a" for u in units]) + "\n"
        words = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "..", "bench",
                                                             "sort_words.py"), "--count", "100000"],
                               check=True, capture_output=True).stdout
        rows = [
            ("en-US", []),
            ("sv-SE", []),
            ("de-DE_phoneb", ["--flags", "ignorecase"]),
            ("ja-JP", ["--flags", "ignorekanatype,ignorewidth"]),
            ("ko-KR", ["--flags", "stringsort,digitsasnumbers"]),
            ("es-ES_tradnl", ["--flags", "ignorenonspace,ignoresymbols"]),
        ]
        if SANITIZED:
            rows = rows[1:2] + rows[3:4]  # a contraction table, and the kana levels
        for data in (text.encode(), words):
            for locale, flags in rows:
                for order in ([], ["-r"], ["-u"]):
                    with self.subTest(locale=locale, flags=flags, order=order, lines=data.count(b"\n")):
                        args = ["--locale", locale, *flags, *order]
                        out = self.sorted_by_tool(args, data)
                        check = self.run_tool(["sort", "--check", *args], out)
                        self.assertEqual(check.returncode, 0, check.stderr.decode()[:300])
                        if order != ["-u"]:
                            self.assertEqual(sorted(out.split(b"\n")), sorted(data.split(b"\n")))
                        self.assertEqual(self.sorted_by_tool(["--parallel", "1", *args], data), out)

    def test_equal_lines_keep_input_order(self):
        # Spellings that compare equal without case, in a random order: each run of equal lines
        # comes out in input order (with -r as well), and -u keeps the first of each.
        import random
        rng = random.Random(5)
        stems = ["ärt", "apa", "ört", "zon", "Åsa", "strasse", "straße"]
        variants = lambda w: [w, w.upper(), w.capitalize(), w.swapcase()]
        lines = [rng.choice(variants(rng.choice(stems) + str(rng.randrange(30)))) for _ in range(150000)]
        data = ("\n".join(lines) + "\n").encode()
        for order in ([], ["-r"]):
            with self.subTest(order=order):
                args = ["--locale", "sv-SE", "--flags", "ignorecase", *order]
                out = self.sorted_by_tool(args, data).decode().split("\n")[:-1]
                firsts = self.sorted_by_tool([*args, "-u"], data).decode().split("\n")[:-1]
                groups = []
                for line in out:
                    if groups and groups[-1][0].lower().replace("ß", "ss") == line.lower().replace("ß", "ss"):
                        groups[-1].append(line)
                    else:
                        groups.append([line])
                by_key = {}
                for line in lines:
                    by_key.setdefault(line.lower().replace("ß", "ss"), []).append(line)
                self.assertEqual(len(groups), len(by_key))
                for group in groups:
                    self.assertEqual(group, by_key[group[0].lower().replace("ß", "ss")])
                self.assertEqual(firsts, [g[0] for g in groups])

    def test_progress(self):
        # Asked for, progress is drawn from the start and erased at the end; on a terminal alone,
        # a sort that ends within its first seconds draws nothing.
        words = b"".join(b"w%d\n" % i for i in range(100000))
        r = self.run_tool(["sort", "--progress"], words)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stderr, rb"^\rvelmora sort: (reading|weighing lines|sorting|writing)")
        self.assertTrue(r.stderr.endswith(b"\r\x1b[K"), r.stderr[-40:])
        self.assertEqual(r.stdout, b"".join(sorted(words.splitlines(True))))
        leader, follower = pty.openpty()
        try:
            p = subprocess.run([TOOL, "sort"], input=words, stdout=subprocess.DEVNULL, stderr=follower, env=self.env)
            os.close(follower)
            self.assertEqual(p.returncode, 0)
            shown = b""
            try:
                while chunk := os.read(leader, 4096):  # fails once what was drawn is read
                    shown += chunk
            except OSError:
                pass
            self.assertEqual(shown, b"")
        finally:
            os.close(leader)


class TextTest(ToolCase):
    """map, idn and chars: the library's mapping, IDN and classification over UTF-8."""

    def test_map_modes(self):
        cases = [
            (["map", "half", "ガ"], b"", 0, "^ｶﾞ\n$", None),
            (["map", "full", "ｶﾞ"], b"", 0, "^ガ\n$", None),
            (["map", "upper", "straße", "abc"], b"", 0, "^STRAßE\nABC\n$", None),
            (["map", "upper", "--locale", "tr-TR", "istanbul"], b"", 0, "^İSTANBUL\n$", None),
            (["map", "upper", "istanbul"], b"", 0, "^ISTANBUL\n$", None),
            (["map", "katakana", "ひらがな"], b"", 0, "^ヒラガナ\n$", None),
            (["map", "simplified", "個"], b"", 0, "^个\n$", None),
            (["map", "strip-marks", "café"], b"", 0, "^cafe\n$", None),
            (["map", "strip-symbols", "a-b!"], b"", 0, "^ab\n$", None),
            (["map", "nfkc", "ﬁ①"], b"", 0, "^fi1\n$", None),
            (["map", "digits", "٣٤"], b"", 0, "^34\n$", None),
            (["map", "ligatures", "ﬃ"], b"", 0, "^ffi\n$", None),
            (["map", "nfd"], "é\n".encode(), 0, "^e\u0301\n$", None),
            (["map", "upper", "--locale", "xx-nowhere", "a"], b"", 1, "^$", "Invalid parameter. (87)"),
            (["map", "frob", "a"], b"", 2, "^$", "unknown mode 'frob'"),
            (["map", "upper"], b"ab\xff", 1, None, "invalid UTF-8 at byte 2"),
            (["map"], b"", 2, "^$", "usage: velmora map"),
        ]
        self.check_cases(cases)

    def test_map_stdin_keeps_combining_sequences_whole(self):
        # Blocks of 64 KiB: every mark must stay with its base across the block edges.
        text = ("e\u0301" * 50000 + "\n").encode()
        r = self.run_tool(["map", "nfc"], text)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, ("\u00e9" * 50000 + "\n").encode())
        pairs = ("\U00010428" * 40000).encode()
        r = self.run_tool(["map", "upper"], pairs)
        self.assertEqual(r.stdout, ("\U00010400" * 40000).encode())

    def test_idn(self):
        cases = [
            (["idn", "ascii", "bücher.de", "faß.de"], b"", 0, "^xn--bcher-kva.de\nxn--fa-hia.de\n$", None),
            (["idn", "unicode", "xn--bcher-kva.de"], b"", 0, "^bücher.de\n$", None),
            (["idn", "nameprep", "Bücher"], b"", 0, "^bücher\n$", None),
            (["idn", "ascii", "a_b.com"], b"", 0, "^a_b.com\n$", None),
            (["idn", "ascii", "--std3", "a_b.com"], b"", 1, "^$", "Invalid name. (123)"),
            (["idn", "ascii", "a\u200cb.com"], b"", 1, "^$", "Invalid name. (123)"),
            (["idn", "octal", "a"], b"", 2, "^$", "unknown conversion 'octal'"),
        ]
        self.check_cases(cases)

    def test_chars(self):
        cases = [
            (["chars", "A\u0301"], b"", 0,
             "^U\\+0041\tA\tctype1=0x0381 ctype2=1 ctype3=0x8040\tscript=Latn\n"
             "U\\+0301\t\u0301\tctype1=0x0200 ctype2=11 ctype3=0x0003\tscript=Qaai\n$", None),
            (["chars", "\U00010400"], b"", 0, "script=Dsrt\n$", None),
            (["chars"], b"", 2, "^$", "usage: velmora chars"),
        ]
        self.check_cases(cases)

def small_image(with_resources=True):
    """A PE32+ image of one .rsrc section holding RCDATA (10) #1 in language 0x409, 4 bytes."""
    import struct
    tree = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 10, 0x80000018)
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000030)
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, 0x48)
    tree += struct.pack("<IIII", 0x1000 + 0x58, 4, 0, 0) + b"data"
    f = bytearray(0x400)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x40)
    f[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", f, 0x44, 0x8664, 1, 0, 0, 0, 240, 0x2022)
    struct.pack_into("<H", f, 0x58, 0x20B)
    struct.pack_into("<II", f, 0x58 + 32, 0x1000, 0x200)
    struct.pack_into("<II", f, 0x58 + 56, 0x2000, 0x200)
    struct.pack_into("<I", f, 0x58 + 108, 16)
    if with_resources:
        struct.pack_into("<II", f, 0x58 + 112 + 16, 0x1000, len(tree))
    table = 0x58 + 240
    f[table:table + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", f, table + 8, len(tree), 0x1000, 0x200, 0x200)
    struct.pack_into("<I", f, table + 36, 0x40000040)
    f[0x200:0x200 + len(tree)] = tree
    return bytes(f)


class PeTest(ToolCase):
    def test_pe_shows_sections_and_resources_or_the_rule_broken(self):
        for name, data in {"good.dll": small_image(), "bare.dll": small_image(False), "text.dll": b"x" * 100}.items():
            with open(os.path.join(self.c, name), "wb") as f:
                f.write(data)
        listing = r"sections:\n.*\n  \.rsrc\s+00001000\s+0000005c\s+00000200\s+00000200\s+40000040\nresources:\n  type 10\n    1: 0409 4 bytes\n$"
        self.check_cases([
            (["pe", "C:\\good.dll"], b"", 0, r"^C:\\good\.dll: file layout at \S+\n" + listing, None),
            (["pe", "--image", "C:\\good.dll"], b"", 0, r"^C:\\good\.dll: image layout at \S+\n" + listing, None),
            (["pe", "C:\\bare.dll"], b"", 1, r"^$", "(193)\nvelmora pe: rule broken: resource directory in the headers\n"),
            (["pe", "C:\\text.dll"], b"", 1, r"^$", "rule broken: dos header"),
            (["pe", "C:\\missing.dll"], b"", 1, r"^$", "velmora pe: cannot load C:\\missing.dll:"),
            (["pe"], b"", 2, r"^$", "usage: velmora pe"),
        ])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--manifest", required=True)
    args, rest = parser.parse_known_args()
    TOOL, MANIFEST = os.path.abspath(args.tool), args.manifest
    unittest.main(argv=[sys.argv[0], *rest])
