#!/usr/bin/env python3
"""Compiles include/tarnelcpu.h, through header/consumer.c, with every kind
of compiler a program that uses TarnelCpu.dll or libtarnelcpu.so may have:
Visual C++ 6.0 (clang-cl as _MSC_VER 1200, without a single standard or
built-in header, so that <stdint.h> cannot be found), today's Visual C++
(clang-cl as it is), C89 and C++98 under -pedantic with gcc and clang, a
compiler without <stdint.h> (TARNELCPU_NO_STDINT_H, no standard headers),
and mingw-w64. Each as C and as C++, for the Windows architecture asked for
(--arch), warnings as errors. A row passes when the compiler accepts the
file; its compiler's message is printed when it does not.

    check_header.py --source SOURCE-DIR --rows DIR --arch i686|x86_64

The consumer walks the export table's rows (--rows: the folder, the build
tree's src/, of the interface/export_rows.h the build writes).
"""
import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from programs import program  # noqa: E402
from checks import Checks  # noqa: E402

CONSUMER = os.path.join(HERE, "header", "consumer.c")
TIME_LIMIT_SECONDS = 60

# clang-cl's options for MSVC's C and C++: syntax only, all warnings errors.
CL_LANGUAGES = {"C": ["/TC"], "C++": ["/TP"]}
GNU_LANGUAGES = {"C": ["-x", "c"], "C++": ["-x", "c++"]}
GNU_STRICT = ["-pedantic", "-Wall", "-Wextra", "-Werror", "-fsyntax-only"]
VISUAL_CPP_6 = ["-fms-compatibility-version=12.00", "-nostdinc"]  # _MSC_VER 1200, and no headers at all
MSVC_TARGETS = {"i686": "i686-pc-windows-msvc", "x86_64": "x86_64-pc-windows-msvc"}



def rows(arch):
    """(what, compiler, options per language, the languages' standards)."""
    clang_cl = program("clang-cl", "clang-cl-14")
    msvc = ["--target=" + MSVC_TARGETS[arch], "/nologo", "/W4", "/WX", "/Zs"]
    mingw = arch + "-w64-mingw32-gcc"
    standards = {"C": ["-std=c89"], "C++": ["-std=c++98"]}
    # what                                          compiler      options                                  language options
    return [
        ("Visual C++ 6.0 (clang-cl, _MSC_VER 1200)", clang_cl,    msvc + VISUAL_CPP_6,                     CL_LANGUAGES),
        ("today's Visual C++ (clang-cl)",           clang_cl,     msvc + ["/X"],                           CL_LANGUAGES),
        ("gcc, C89 and C++98, -pedantic",           "gcc",        GNU_STRICT,                              standards),
        ("clang, C89 and C++98, -pedantic",         "clang",      GNU_STRICT,                              standards),
        ("a compiler without <stdint.h> (gcc)",     "gcc",        GNU_STRICT + ["-nostdinc", "-DTARNELCPU_NO_STDINT_H"],
         standards),
        ("mingw-w64 %s, C89 and C++98" % arch,      mingw,        GNU_STRICT,                              standards),
    ]


def compile_row(compiler, options, language_options, language, include, rows_folder):
    extra = language_options[language]
    if language_options is CL_LANGUAGES:
        source = ["--", CONSUMER]  # clang-cl reads an argument that starts with / as an option
    else:
        extra = GNU_LANGUAGES[language] + extra
        source = [CONSUMER]
    command = [compiler] + options + extra + ["-I", include, "-I", rows_folder] + source
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIME_LIMIT_SECONDS)
    return result.returncode == 0, result.stdout.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--arch", choices=sorted(MSVC_TARGETS), required=True)
    arguments = parser.parse_args()
    include = os.path.join(os.path.abspath(arguments.source), "include")
    c = Checks()
    for what, compiler, options, languages in rows(arguments.arch):
        for language in ("C", "C++"):
            accepted, output = compile_row(compiler, options, languages, language, include, arguments.rows)
            c.check(accepted, "%s, as %s: tarnelcpu.h compiles without a warning" % (what, language),
                    "\n      " + "\n      ".join(output.splitlines()[:12]))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
