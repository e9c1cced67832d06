#!/usr/bin/env python3
"""`velmora console` in a real terminal: tmux runs it, send-keys types and
capture-pane reads the screen back."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
SOCKET = "velmora-console-%d" % os.getpid()
runs = [0]  # each pane gets a server of its own, so one ending never races the next start


def tmux(*args, check=True):
    socket = "%s-%d" % (SOCKET, runs[0])
    return subprocess.run(["tmux", "-L", socket, *args], capture_output=True, text=True, check=check)


class PaneCase(unittest.TestCase):
    def start(self, command, width=80, height=24):
        self.dir = tempfile.mkdtemp(prefix="velmora-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.done = os.path.join(self.dir, "done")
        self.modes = os.path.join(self.dir, "modes")
        # The shell notes the terminal's modes before and after, and the exit status.
        script = "stty -g > %s.before; %s; echo status=$? ; stty -g > %s.after; touch %s; sleep 30" % (
            self.modes, command, self.modes, self.done)
        runs[0] += 1
        tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height), script)
        self.addCleanup(subprocess.run, ["tmux", "-L", "%s-%d" % (SOCKET, runs[0]), "kill-server"],
                        capture_output=True)
        time.sleep(0.5)

    def keys(self, *keys):
        tmux("send-keys", "-t", "t", *keys)
        time.sleep(0.3)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "t"] + (["-e"] if escapes else [])
        return tmux(*args).stdout

    def finished(self):
        for _ in range(100):
            if os.path.exists(self.done):
                return self.screen()
            time.sleep(0.1)
        self.fail("the command did not end:\n" + self.screen())

    def assert_sane(self):
        with open(self.modes + ".before") as before, open(self.modes + ".after") as after:
            self.assertEqual(before.read(), after.read())


class ReadTest(PaneCase):
    def test_reads(self):
        # {what runs, keys typed, what the screen shows afterwards}
        cases = [
            ("read", [["hello", "Enter"]], ["hello", 'read 7: "hello\\x0D\\x0A" state 0x000', "status=0"]),
            ("read", [["helo", "BSpace", "lo", "Enter"]], ["hello", 'read 7: "hello\\x0D\\x0A"']),
            ("read --initial ab", [["cd", "Enter"]], ["abcd", 'read 6: "abcd\\x0D\\x0A"']),
            ("read --wake ^I", [["ab", "Tab"]], ['read 3: "ab\\x09"', "status=0"]),
            ("read", [["xy", "C-c"]], ["status=58"]),
            ("read --catch", [["C-c"], ["ok", "Enter"]], ["control event 0", "status=0"]),
        ]
        for command, typed, shown in cases:
            with self.subTest(command=command, typed=typed):
                self.start("%s console %s" % (TOOL, command))
                for keys in typed:
                    self.keys(*keys)
                text = self.finished()
                for line in shown:
                    self.assertIn(line, text)
                self.assert_sane()
                tmux("kill-server", check=False)

    def test_resize_reaches_the_buffer(self):
        self.start("%s console keys" % TOOL)
        self.keys("a")
        tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
        time.sleep(0.5)
        self.keys("Escape")
        text = self.finished()
        self.assertIn("buffer size 100 x 30", text)
        self.assertIn("key down vk 0x41 state 0x000 char \"a\"", text)
        self.assert_sane()

    def test_attributes_reach_the_terminal(self):
        # The echo is drawn in the buffer's attributes (0x07: white on black) with SGR.
        self.start("%s console read" % TOOL)
        self.keys("hi")
        self.assertIn("\x1b[37m\x1b[40mhi", self.screen(escapes=True))
        self.keys("Enter")
        self.finished()
        self.assert_sane()

    def test_mouse_and_focus_reports(self):
        # keys asks for mouse input: the pane is told to report the mouse (SGR)
        # while it runs and to stop when it ends; the report bytes become records.
        self.start("%s console keys" % TOOL)
        self.keys("a")
        flags = "#{mouse_any_flag} #{mouse_sgr_flag}"
        self.assertEqual(tmux("display-message", "-p", "-t", "t", flags).stdout.split(), ["1", "1"])
        tmux("send-keys", "-t", "t", "-H", *["%02x" % b for b in b"\x1b[<0;5;3M\x1b[<0;5;3m\x1b[I"])
        time.sleep(0.3)
        self.keys("Escape")
        text = self.finished()
        self.assertIn("mouse (4, 2) buttons 0x1 flags 0x0 state 0x000", text)
        self.assertIn("mouse (4, 2) buttons 0x0 flags 0x0 state 0x000", text)
        self.assertIn("focus 1", text)
        self.assertEqual(tmux("display-message", "-p", "-t", "t", flags).stdout.split(), ["0", "0"])
        self.assert_sane()

    def test_title_reaches_the_terminal(self):
        # {title set, what the terminal's title becomes}: controls show as spaces,
        # so a title cannot end the sequence and start another.
        cases = [
            ("Hello w\u00f6rld", "Hello w\u00f6rld"),
            ("a\x1b]2;evil\x07b", "a ]2;evil b"),
        ]
        for title, shown in cases:
            with self.subTest(title=title):
                octal = "".join("\\%03o" % b for b in title.encode())
                self.start("%s console title \"$(printf '%s')\"" % (TOOL, octal))
                self.finished()
                pane = tmux("display-message", "-p", "-t", "t", "#{pane_title}").stdout.rstrip("\n")
                self.assertEqual(pane, shown)
                tmux("kill-server", check=False)

    def test_arrows_become_key_records(self):
        self.start("%s console keys" % TOOL)
        self.keys("Up", "F5", "Escape")
        text = self.finished()
        self.assertIn("key down vk 0x26 state 0x100", text)
        self.assertIn("key down vk 0x74 state 0x100", text)


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args, rest = parser.parse_known_args()
    TOOL = os.path.abspath(args.tool)
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 77
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
