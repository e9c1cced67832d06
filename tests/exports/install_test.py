#!/usr/bin/env python3
"""Installs a build into a fresh prefix and runs a small C program against the installed libraries.

The program declares the exports it calls with their published C signatures, links
libvelmora.so and libvelmora-platform.so from the prefix and nothing else, and relies on the
stand-in setting itself up when it is loaded. The installed velmora tool must run from the
prefix too.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "exportgen"))
import exportgen  # noqa: E402

PROGRAM = r"""
#include <stdio.h>
#include <uchar.h>

unsigned int GetLastError(void);
void SetLastError(unsigned int code);
#ifdef HAVE_lstrlenW
int lstrlenW(const char16_t* s);
#endif
#ifdef HAVE_SetEnvironmentVariableW
int SetEnvironmentVariableW(const char16_t* name, const char16_t* value);
#endif

int main(void) {
    SetLastError(0x1234);
    if (GetLastError() != 0x1234) {
        printf("GetLastError gave %u after SetLastError(0x1234)\n", GetLastError());
        return 1;
    }
    SetLastError(0);
    if (GetLastError() != 0) {
        printf("GetLastError gave %u after SetLastError(0)\n", GetLastError());
        return 1;
    }
#ifdef HAVE_lstrlenW
    if (lstrlenW(u"velmora") != 7) {
        printf("lstrlenW(u\"velmora\") gave %d\n", lstrlenW(u"velmora"));
        return 1;
    }
#endif
#ifdef HAVE_SetEnvironmentVariableW
    if (!SetEnvironmentVariableW(u"VELMORA_INSTALL_CHECK", u"1")) {
        printf("SetEnvironmentVariableW failed with error %u\n", GetLastError());
        return 1;
    }
#endif
    puts("ok");
    return 0;
}
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print("$ " + " ".join(shlex.quote(c) for c in command))
        print(result.stdout + result.stderr)
        raise SystemExit(1)
    return result.stdout


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cflags", default="", help="the build's C flags (sanitizer runtimes)")
    parser.add_argument("--manifest", required=True)
    args = parser.parse_args(argv)

    _, rows = exportgen.read_manifest(args.manifest)
    built = {r.name for r in exportgen.native_exports(rows)}
    for name in ("GetLastError", "SetLastError"):
        if name not in built:
            print("%s is not built yet" % name)
            return 1
    # Exports taking UTF-16 strings, as each becomes available.
    defines = ["-DHAVE_" + name for name in ("lstrlenW", "SetEnvironmentVariableW") if name in built]

    with tempfile.TemporaryDirectory(prefix="velmora-install-") as prefix:
        run([args.cmake, "--install", args.build, "--prefix", prefix])
        for path in ("lib/libvelmora.so", "lib/libvelmora-platform.so", "bin/velmora"):
            if not os.path.exists(os.path.join(prefix, path)):
                print("the install has no %s" % path)
                return 1
        source = os.path.join(prefix, "program.c")
        with open(source, "w") as f:
            f.write(PROGRAM)
        program = os.path.join(prefix, "program")
        lib = os.path.join(prefix, "lib")
        run([args.cc, *shlex.split(args.cflags), "-std=c11", *defines, source, "-o", program, "-L" + lib,
             "-Wl,-rpath," + lib, "-lvelmora", "-lvelmora-platform"])
        # Drive C of the program and the tool is the prefix's, never the user's data directory.
        isolated = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_DRIVE_")}
        isolated.update(XDG_DATA_HOME=os.path.join(prefix, "data"), HOME=prefix)
        print(run([program], env=isolated).strip())
        # The tool finds its libraries through its RPATH, from wherever the prefix is.
        print(run([os.path.join(prefix, "bin", "velmora"), "--help"],
                  env={"PATH": "/usr/bin:/bin", "HOME": prefix}).splitlines()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
