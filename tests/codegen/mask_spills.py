#!/usr/bin/env python3
"""Reads the built libraries' machine code for a mask register spilled narrower than it is read back.

GCC 12 can spill an AVX-512 mask with kmovw (two bytes) and, where the mask is used as an unsigned,
reload the slot four bytes wide: the two bytes above it are whatever the stack held, so a count
taken from the mask is wrong now and then. The vector paths run only on processors with AVX-512,
which CI may not have, so the code itself is read instead: every build that runs this (default,
asan, tsan) is checked for a kmov store to a stack slot that the same function reads more widely.
"""
import argparse
import re
import subprocess
import sys

WIDTH = {"b": 1, "w": 2, "d": 4, "q": 8}
SLOT = re.compile(r"(-?0x[0-9a-f]+)?\((%r[sb]p)\)")
STORE = re.compile(r"^kmov([bwdq])\s+%k[0-7],(\S+)$")
REGISTER_WIDTH = [
    (re.compile(r"%r(?:[abcd]x|[sd]i|[sb]p|\d+)$"), 8),
    (re.compile(r"%(?:e(?:[abcd]x|[sd]i|[sb]p)|r\d+d)$"), 4),
    (re.compile(r"%(?:[abcd]x|[sd]i|[sb]p|r\d+w)$"), 2),
    (re.compile(r"%(?:[abcd]l|[sd]il|[sb]pl|r\d+b)$"), 1),
]


def slot_of(text):
    m = SLOT.search(text)
    return None if m is None else (m.group(2), int(m.group(1) or "0", 16))


def read_width(mnemonic, operands):
    """Bytes an instruction reads from its memory operand, or None when it cannot tell."""
    m = re.match(r"^(?:kmov|mov[sz])([bwdq])", mnemonic)
    if m:
        return WIDTH[m.group(1)]
    for operand in reversed(operands):
        for pattern, width in REGISTER_WIDTH:
            if pattern.match(operand):
                return width
    return None


def functions(disassembly):
    """(name, [(address, mnemonic, operands)]) for each function of objdump's output."""
    name, body = None, []
    for line in disassembly.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            if name is not None:
                yield name, body
            name, body = header.group(1), []
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m and name is not None:
            operands = [o for o in re.split(r",(?![^(]*\))", m.group(3).split("#")[0].strip()) if o]
            body.append((m.group(1), m.group(2), operands))
    if name is not None:
        yield name, body


def findings(disassembly):
    for name, body in functions(disassembly):
        stores = {}
        for address, mnemonic, operands in body:
            m = STORE.match(mnemonic + " " + ",".join(operands))
            if m and slot_of(m.group(2)) is not None:
                stores.setdefault(slot_of(m.group(2)), (WIDTH[m.group(1)], address))
        for address, mnemonic, operands in body:
            for operand in operands[:-1] if len(operands) > 1 else operands:
                slot = slot_of(operand)
                if slot not in stores:
                    continue
                width = read_width(mnemonic, operands)
                stored, at = stores[slot]
                if width is not None and width > stored:
                    yield "%s: %d-byte mask spill at %s read %d bytes wide at %s (%s %s)" % (
                        name, stored, at, width, address, mnemonic, ",".join(operands))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()
    if self_test() != 0:
        return 1
    failed = False
    for library in args.libraries:
        out = subprocess.run([args.objdump, "-d", "--no-show-raw-insn", "-C", library], check=True,
                             capture_output=True, text=True).stdout
        for finding in findings(out):
            print("%s: %s" % (library, finding))
            failed = True
    if not failed:
        print("no mask register is spilled narrower than it is read back in %s" % ", ".join(args.libraries))
    return 1 if failed else 0


# What objdump printed for the UTF-16 to UTF-8 compression loop when a mask was reloaded too wide,
# and the same spill read back at its own width.
WRONG = """0000000000001000 <groups>:
    1000:	kmovw  %k0,0x7c(%rsp)
    1004:	call   2000 <__tsan_write_range@plt>
    1009:	popcnt 0x7c(%rsp),%ebx
"""
RIGHT = WRONG.replace("popcnt 0x7c(%rsp),%ebx", "movzwl 0x7c(%rsp),%ebx") + """
0000000000003000 <other>:
    3000:	kmovq  %k1,-0x40(%rbp)
    3005:	mov    -0x40(%rbp),%rax
    3009:	mov    0x7c(%rsp),%eax
"""


def self_test():
    wrong, right = list(findings(WRONG)), list(findings(RIGHT))
    ok = len(wrong) == 1 and "read 4 bytes wide" in wrong[0] and right == []
    print("reader finds the wide reload and nothing else: %s" % ("yes" if ok else "no: %r %r" % (wrong, right)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
