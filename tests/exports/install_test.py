#!/usr/bin/env python3
"""Installs a build into a fresh prefix and builds programs against the installed tree alone.

- The published headers declare every export libvelmora.so carries (the built rows of the
  manifest) and nothing it lacks; a table of all of them compiles as C11 and as C++ with
  -Wall -Wextra -Werror -pedantic, links against the installed libraries and runs.
- A C program built with `pkg-config velmora` and a C++ program built by a CMake project with
  find_package(velmora) call exports of each family on a C: drive of their own
  (VELMORA_DRIVE_C) and check the answers; the file the C program writes to C: is checked
  on the Linux side.
- The installed velmora tool runs from the prefix.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "exportgen"))
import exportgen  # noqa: E402

DECLARATION = re.compile(r"VELMORA_API\s[^;(]*?\b(?:WINAPI|NTAPI)\s+(\w+)\s*\(")

C_PROGRAM = r"""
#include <stdio.h>
#include <string.h>

#include <velmora/velmora.h>

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("failed: %s (last error %u)\n", what, GetLastError());
        ++failures;
    }
}

int main(void) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    check(GetLastError() == ERROR_FILE_NOT_FOUND, "GetLastError after SetLastError");

    WCHAR wide[16];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "sm\xc3\xb6rg\xc3\xa5s", -1, wide, 16);
    check(units == 8 && wide[2] == 0xF6 && wide[6] == u's' && wide[7] == 0, "MultiByteToWideChar of UTF-8");
    SetLastError(0);
    units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xc3", 1, wide, 16);
    check(units == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION, "MultiByteToWideChar of a cut sequence");

    check(CompareStringEx(u"sv-SE", 0, u"\u00e4", -1, u"z", -1, NULL, NULL, 0) == CSTR_GREATER_THAN,
          "CompareStringEx: a-umlaut after z in Swedish");
    check(CompareStringEx(u"en-US", 0, u"\u00e4", -1, u"z", -1, NULL, NULL, 0) == CSTR_LESS_THAN,
          "CompareStringEx: a-umlaut before z in English");
    check(CompareStringEx(u"en-US", NORM_IGNORECASE, u"Velmora", -1, u"VELMORA", -1, NULL, NULL, 0) == CSTR_EQUAL,
          "CompareStringEx ignoring case");

    WCHAR full[MAX_PATH];
    WCHAR* file_part = NULL;
    DWORD length = GetFullPathNameW(u"C:\\dir\\..\\hello.txt", MAX_PATH, full, &file_part);
    check(length == 12 && memcmp(full, u"C:\\hello.txt", 13 * sizeof(WCHAR)) == 0 && file_part == full + 3,
          "GetFullPathNameW");

    HANDLE file = CreateFileW(u"C:\\hello.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    check(file != INVALID_HANDLE_VALUE, "CreateFileW");
    DWORD written = 0;
    check(WriteFile(file, "hello from C\n", 13, &written, NULL) && written == 13, "WriteFile");
    check(CloseHandle(file), "CloseHandle");
    file = CreateFileW(u"C:\\hello.txt", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    LARGE_INTEGER size;
    check(GetFileSizeEx(file, &size) && size.QuadPart == 13 && size.LowPart == 13 && size.u.HighPart == 0,
          "GetFileSizeEx");
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = 6;
    char text[16] = {0};
    DWORD read = 0;
    check(ReadFile(file, text, sizeof text, &read, &at) && read == 7 && strcmp(text, "from C\n") == 0,
          "ReadFile at an offset");
    check(CloseHandle(file), "CloseHandle after reading");
    DWORD attributes = GetFileAttributesW(u"C:\\hello.txt");
    check(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY), "GetFileAttributesW");
    SetLastError(0);
    file = CreateFileW(u"C:\\missing\\hello.txt", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    check(file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND, "CreateFileW in a missing folder");

    if (failures == 0) puts("ok");
    return failures != 0;
}
"""

CXX_PROGRAM = r"""
#include <cstdio>
#include <cstring>

#include <velmora/velmora.h>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s (last error %u)\n", what, GetLastError());
        ++failures;
    }
}

// The sort key of `text` in `locale`, as bytes; its length, or 0.
int sort_key(const WCHAR* locale, const WCHAR* text, BYTE (&key)[64]) {
    return LCMapStringEx(locale, LCMAP_SORTKEY, text, -1, reinterpret_cast<LPWSTR>(key), sizeof key, nullptr,
                         nullptr, 0);
}

}  // namespace

int main() {
    BYTE apple[64];
    BYTE banana[64];
    const int apple_length = sort_key(u"en-US", u"apple", apple);
    const int banana_length = sort_key(u"en-US", u"Banana", banana);
    check(apple_length > 0 && banana_length > 0 && std::memcmp(apple, banana, 4) < 0,
          "LCMapStringEx sort keys order apple before Banana");

    check(CompareStringEx(LOCALE_NAME_INVARIANT, 0, u"a", -1, u"b", -1, nullptr, nullptr, 0) == CSTR_LESS_THAN,
          "CompareStringEx in the invariant locale");
    check(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"abc", -1, u"ABC", -1) == CSTR_EQUAL,
          "CompareStringW in the user's locale, ignoring case");

    char utf8[16];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, u"\u00e5\u00e4\u00f6", -1, utf8, sizeof utf8, nullptr, nullptr);
    check(bytes == 7 && std::strcmp(utf8, "\xc3\xa5\xc3\xa4\xc3\xb6") == 0, "WideCharToMultiByte to UTF-8");

    WIN32_FILE_ATTRIBUTE_DATA data{};
    check(GetFileAttributesExW(u"C:\\data.txt", GetFileExInfoStandard, &data) && data.nFileSizeLow == 5 &&
              data.nFileSizeHigh == 0 && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY),
          "GetFileAttributesExW of the file the test put on C:");

    CRITICAL_SECTION lock;
    InitializeCriticalSection(&lock);
    EnterCriticalSection(&lock);
    check(lock.RecursionCount == 1, "EnterCriticalSection");
    LeaveCriticalSection(&lock);
    DeleteCriticalSection(&lock);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    check(event != nullptr, "CreateEventW");
    check(WaitForSingleObject(event, 0) == WAIT_TIMEOUT, "WaitForSingleObject of an unset event");
    check(SetEvent(event) && WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0, "WaitForSingleObject of a set event");
    check(CloseHandle(event), "CloseHandle");

    if (failures == 0) std::puts("ok");
    return failures != 0;
}
"""

CMAKE_PROJECT = r"""
cmake_minimum_required(VERSION 3.16)
project(velmora_user LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(velmora 0.1 REQUIRED)
add_executable(user user.cpp)
target_compile_options(user PRIVATE -Wall -Wextra -Werror -pedantic)
target_link_libraries(user PRIVATE velmora::velmora)
"""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        print("$ " + " ".join(shlex.quote(c) for c in command))
        print(result.stdout + result.stderr)
        raise SystemExit(1)
    return result.stdout


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def published_exports(prefix):
    """{name: header} of the exports the installed headers declare."""
    found = {}
    for header in sorted(glob.glob(os.path.join(prefix, "include", "velmora", "*.h"))):
        with open(header) as f:
            for name in DECLARATION.findall(f.read()):
                found[name] = os.path.basename(header)
    return found


def check_declarations(rows, prefix):
    """Every export libvelmora.so carries is declared, and only those; 0 or 1."""
    carried = {r.name for r in exportgen.native_exports(rows)}
    declared = published_exports(prefix)
    missing = sorted(carried - set(declared))
    extra = sorted(set(declared) - carried)
    for name in missing:
        print("built but not declared in include/velmora: %s" % name)
    for name in extra:
        print("declared in include/velmora/%s but not built: %s" % (declared[name], name))
    return 1 if missing or extra else 0


def table_program(names):
    """Takes the address of every export: a missing or mismatched declaration fails to compile."""
    entries = "".join("    (velmora_export)%s,\n" % name for name in names)
    return ("#include <stdio.h>\n\n#include <velmora/velmora.h>\n\n"
            "typedef void (*velmora_export)(void);\n\n"
            "static velmora_export const exports[] = {\n" + entries + "};\n\n"
            "int main(void) {\n"
            "    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {\n"
            "        if (exports[i] == NULL) return 1;\n"
            "    }\n"
            "    printf(\"%u exports declared\\n\", (unsigned)(sizeof exports / sizeof exports[0]));\n"
            "    return 0;\n"
            "}\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--make-program", default="")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--pkg-config", default="pkg-config")
    parser.add_argument("--cflags", default="", help="the build's C flags (sanitizer runtimes)")
    parser.add_argument("--manifest", required=True)
    args = parser.parse_args(argv)
    cflags = shlex.split(args.cflags)
    strict = ["-Wall", "-Wextra", "-Werror", "-pedantic"]

    _, rows = exportgen.read_manifest(args.manifest)

    with tempfile.TemporaryDirectory(prefix="velmora-install-") as work:
        prefix = os.path.join(work, "prefix")
        run([args.cmake, "--install", args.build, "--prefix", prefix])
        for path in ("lib/libvelmora.so", "lib/libvelmora-platform.so", "bin/velmora", "include/velmora/velmora.h",
                     "lib/pkgconfig/velmora.pc", "lib/cmake/velmora/velmoraConfig.cmake",
                     "lib/cmake/velmora/velmoraConfigVersion.cmake"):
            if not os.path.exists(os.path.join(prefix, path)):
                print("the install has no %s" % path)
                return 1
        if check_declarations(rows, prefix):
            return 1

        include = os.path.join(prefix, "include")
        lib = os.path.join(prefix, "lib")
        link = ["-L" + lib, "-Wl,-rpath," + lib, "-lvelmora", "-lvelmora-platform"]
        table = table_program(sorted(published_exports(prefix)))
        for compiler, standard, suffix in ((args.cc, "-std=c11", ".c"), (args.cxx, "-std=c++20", ".cpp")):
            source = os.path.join(work, "exports" + suffix)
            write(source, table)
            program = os.path.join(work, "exports" + suffix.replace(".", "_"))
            run([compiler, *cflags, standard, *strict, "-I" + include, source, "-o", program, *link])
            print("%s %s: %s" % (os.path.basename(compiler), standard, run([program]).strip()))
        # The other compiler family on the machine reads the headers too (clang and gcc differ
        # in what -pedantic reports).
        for compiler, standard, suffix in (("clang", "-std=c11", ".c"), ("clang++", "-std=c++20", ".cpp"),
                                           ("gcc", "-std=c11", ".c"), ("g++", "-std=c++20", ".cpp")):
            if shutil.which(compiler):
                run([compiler, standard, *strict, "-fsyntax-only", "-I" + include,
                     os.path.join(work, "exports" + suffix)])
                print("%s %s: the headers compile" % (compiler, standard))

        # Each program gets a C: drive of its own and no other, never the user's data directory.
        drive_c = os.path.join(work, "c")
        os.mkdir(drive_c)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_DRIVE_")}
        env.update(VELMORA_DRIVE_C=drive_c, XDG_DATA_HOME=os.path.join(work, "data"), HOME=work,
                   PKG_CONFIG_PATH=os.path.join(lib, "pkgconfig"))

        # A C program built with pkg-config alone.
        pkg_flags = shlex.split(run([args.pkg_config, "--cflags", "--libs", "velmora"], env=env))
        rpath = run([args.pkg_config, "--variable=libdir", "velmora"], env=env).strip()
        source = os.path.join(work, "program.c")
        write(source, C_PROGRAM)
        program = os.path.join(work, "program")
        run([args.cc, *cflags, "-std=c11", "-Wall", "-Werror", source, "-o", program, *pkg_flags,
             "-Wl,-rpath," + rpath])
        print("pkg-config program: " + run([program], env=env).strip())
        with open(os.path.join(drive_c, "hello.txt"), "rb") as f:
            if f.read() != b"hello from C\n":
                print("C:\\hello.txt did not land in VELMORA_DRIVE_C with what the program wrote")
                return 1

        # A C++ program built by a CMake project with find_package.
        project = os.path.join(work, "project")
        os.mkdir(project)
        write(os.path.join(project, "CMakeLists.txt"), CMAKE_PROJECT)
        write(os.path.join(project, "user.cpp"), CXX_PROGRAM)
        write(os.path.join(drive_c, "data.txt"), "12345")
        binary = os.path.join(work, "project-build")
        configure = [args.cmake, "-S", project, "-B", binary, "-G", args.generator, "-DCMAKE_PREFIX_PATH=" + prefix,
                     "-DCMAKE_CXX_COMPILER=" + args.cxx, "-DCMAKE_CXX_FLAGS=" + args.cflags]
        if args.make_program:
            configure.append("-DCMAKE_MAKE_PROGRAM=" + args.make_program)
        run(configure)
        run([args.cmake, "--build", binary])
        print("find_package program: " + run([os.path.join(binary, "user")], env=env).strip())

        # The tool finds its libraries through its RPATH, from wherever the prefix is.
        print(run([os.path.join(prefix, "bin", "velmora"), "--help"],
                  env={"PATH": "/usr/bin:/bin", "HOME": prefix}).splitlines()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
