#!/usr/bin/env python3
"""tarnelcpu.exe through the PE loader as Windows 95 runs it, against the
hostile cases that only Windows 95 and 98 show, or that the loader shows as
they do, one table of one shape:

- a walk of a tree whose directories the system will not open to tell them
  apart (--refuse-directories), with a link back up: the walk goes eight
  directories deep, gives one error line for the first it does not enter,
  and reports each file once for each path that reaches it;
- names a walk finds that end in a dot or a blank, which Windows 95 would
  open as another file ("x." as x): an error line each, and x reported once;
- --library NAME with no such file in the current folder, while the program's
  own folder holds one: the file named, never the one beside the program;
- --library of a DLL whose exports are __stdcall or change EBX (the thunk's
  checks, on the 486 too) or whose entry point refuses to load: one line
  that says so (a DLL whose export crashes is Wine's to show: this loader
  delivers no exception to the program);
- and where the Linux tool meets the same trouble, its words: a directory
  read as a dump, standard input closed, a file of NUL bytes (the
  freestanding tool, the tool's code on Linux system calls, says them).

    exe_hostile_cases.py --loader LOADER --exe tarnelcpu.exe --dll TarnelCpu.dll
                         [--faulty FAULT=DLL ...] --freestanding-tool TOOL --corpus DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

TIME_LIMIT_SECONDS = 60
P55C = "intel-p55c-mmx-0543.cpuid-r.txt"
DEPTH_WITHOUT_IDENTITY = 8  # commands/replay.cpp: how deep a walk goes without directory identity


def lay_out(work, corpus, exe, dll, faulty):
    """The program and its DLL in prog/; loopy/, a tree that leads back to
    itself; a directory, a file of NUL bytes; each faulty DLL under its
    fault's name."""
    os.makedirs(os.path.join(work, "prog"))
    shutil.copyfile(exe, os.path.join(work, "prog", "tarnelcpu.exe"))
    shutil.copyfile(dll, os.path.join(work, "prog", "TarnelCpu.dll"))
    for fault, path in faulty.items():
        shutil.copyfile(path, os.path.join(work, fault + ".dll"))
    loopy = os.path.join(work, "loopy")
    os.makedirs(loopy)
    for name in ("a.txt", "x", "x.", "y "):
        shutil.copyfile(os.path.join(corpus, P55C), os.path.join(loopy, name))
    os.symlink(".", os.path.join(loopy, "loop"))
    os.makedirs(os.path.join(work, "a-directory"))
    with open(os.path.join(work, "nuls.txt"), "wb") as f:
        f.write(bytes(64))


def loopy_walk(folder="loopy", depth=0):
    """(the sources, the error lines) of --json --replay loopy as Windows 95,
    in the walk's order: by name, a.txt, loop (walked then and there), x,
    "x.", "y "."""
    sources, errors = [folder + "/a.txt"], []
    if depth < DEPTH_WITHOUT_IDENTITY:
        deeper_sources, deeper_errors = loopy_walk(folder + "/loop", depth + 1)
        sources += deeper_sources
        errors += deeper_errors
    else:
        errors.append("%s/loop: not walked: deeper than %d directories below loopy, where this system cannot tell "
                      "a directory met again through a link from another" % (folder, DEPTH_WITHOUT_IDENTITY))
    sources.append(folder + "/x")
    errors += ["%s/%s: cannot open: a name that ends in a dot or a blank, which this Windows opens as another"
               % (folder, name) for name in ("x.", "y ")]
    return sources, errors


def run(command, work, close_stdin=False):
    try:
        done = subprocess.run(command, cwd=work, stdin=None if close_stdin else subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIME_LIMIT_SECONDS,
                              preexec_fn=(lambda: os.close(0)) if close_stdin else None)
        return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
    except subprocess.TimeoutExpired:
        return None, "", "no answer within %d s (hang)" % TIME_LIMIT_SECONDS


def main():
    parser = argparse.ArgumentParser()
    for option in ("--loader", "--exe", "--dll", "--freestanding-tool", "--corpus"):
        parser.add_argument(option, required=True)
    parser.add_argument("--faulty", action="append", default=[], metavar="FAULT=DLL",
                        help="a DLL that breaks a rule (tests/support/faulty_library.c)")
    arguments = parser.parse_args()
    faulty = dict(item.split("=", 1) for item in arguments.faulty)
    c = Checks()
    with tempfile.TemporaryDirectory() as work:
        lay_out(work, os.path.abspath(arguments.corpus), arguments.exe, arguments.dll, faulty)
        # The loader's full paths have no drive; the tool shows "\\x" as "\\x5Cx".
        shown_work = work.replace("/", "\\").replace("\\x", "\\x5Cx")
        not_cdecl = "tarnelcpu: %s\\%s.dll: %s did not return as a C (cdecl) function: %s"
        exe = [os.path.abspath(arguments.loader), "--refuse-directories", "--exe", os.path.join(work, "prog",
                                                                                                 "tarnelcpu.exe")]
        linux = [os.path.abspath(arguments.freestanding_tool)]
        sources, errors = loopy_walk()
        # fmt: off
        cases = [
            # what                                            arguments                           stdin closed  expected: (status, sources, stderr lines), or "linux" for the Linux tool's
            ("a walk that leads back, without identity",      ["--json", "--replay", "loopy"],    False,        (2, sources, errors)),
            ("--library NAME: not the one beside the program", ["--library", "TarnelCpu.dll"],    False,        (2, [], ["tarnelcpu: TarnelCpu.dll: cannot load: No such file or directory; --library reads a path from the current folder and searches nowhere else (not beside tarnelcpu.exe, not in the system folders)"])),
            ("a directory read as a dump",                    ["--replay", "a-directory", "--dump"], False,      "linux"),
            ("standard input closed",                         ["--replay", "-"],                  True,         "linux"),
            ("a file of NUL bytes",                           ["--replay", "nuls.txt"],           False,        "linux"),
        ]
        if "refuse" in faulty:
            cases.append(
            ("--library of a DLL whose DllMain refuses",      ["--library", "refuse.dll"],        False,        (2, [], ["tarnelcpu: refuse.dll: cannot load: the DLL's initialisation routine (DllMain) failed, so Windows unloaded it"])))
        if "stdcall" in faulty:
            cases.append(
            ("--library of a DLL whose exports are __stdcall", ["--library", "stdcall.dll"],      False,        (2, [], [not_cdecl % (shown_work, "stdcall", "CPU_GetVendor", "the stack pointer came back 8 bytes higher, as a __stdcall function leaves it")])))
        if "ebx" in faulty:
            cases.append(
            ("--library of a DLL whose export changes EBX",   ["--library", "ebx.dll"],           False,        (2, [], [not_cdecl % (shown_work, "ebx", "CPU_GetProcessorSignature", "it changed EBX, which a C function keeps")])))
        # fmt: on
        for what, words, close_stdin, expected in cases:
            status, out, err = run(exe + words, work, close_stdin)
            if expected == "linux":
                expected_status, expected_out, expected_err = run(linux + words, work, close_stdin)
                c.check(status == expected_status and out == expected_out.replace("\n", "\r\n")
                        and err == expected_err.replace("\n", "\r\n") and expected_status == 2,
                        "%s: the Linux tool's words (%r)" % (what, expected_err.strip()),
                        "exe status %r, %r; Linux tool %r, %r" % (status, err, expected_status, expected_err))
                continue
            expected_status, expected_sources, expected_errors = expected
            try:
                found = [json.loads(line)["source"] for line in out.splitlines()]
            except ValueError:
                found = None
            c.check(status == expected_status and found == expected_sources
                    and err.replace("\r\n", "\n").splitlines() == expected_errors,
                    what, "status %r, sources %r, stderr %r" % (status, found, err[:600]))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
