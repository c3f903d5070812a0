#!/usr/bin/env python3
"""Checks that the command-line tool built on the freestanding runtime
(tarnelcpu-freestanding: the tool's own code on system calls alone) prints
what the Linux tool (tarnelcpu, over the C library) prints for the same
input, byte for byte on both streams, and ends with the same status.

The freestanding tool runs under qemu-i386 on the 486, the oldest model,
where no program of the C library starts; the Linux tool runs here. The
cases replay recorded dumps, which give the same answers on any processor:

- the corpus as text and as JSON Lines, and every dump of it alone, as
  text, as JSON, as a dump again (--replay FILE --dump), compared with a
  Pentium MMX's by --diff, as text and as JSON, and with a registry speed;
- standard input, for a replay and for a dump;
- a directory walked through links that lead back to it and to a second
  way in, a link to nothing, a link to itself, a FIFO, an empty file, and
  files that are no dump;
- paths that cannot be opened (missing, a name too long, a file taken for a
  directory), a file larger than a dump may be and one past 2 GiB, and
  standard output on a full device: the error lines name the system's
  errors in the same words;
- usage errors, --help and --version.

--library is the one option the freestanding tool cannot serve (it has no
dynamic loader): it must say so in one line and exit with 2.

With --static-tool, the statically linked Linux tool and the freestanding
tool dump the same emulated processor (the oldest with CMOV) alike, one
processor and every processor.

Usage: check_tool.py --qemu QEMU --freestanding-tool TOOL --linux-tool TOOL --corpus DIR [--static-tool TOOL]
Exit status 0 when every case passed, 1 otherwise.
"""

import argparse
import concurrent.futures
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree

RUN_TIMEOUT_SECONDS = 60
OLDEST_MODEL = "486"
OLDEST_MODEL_WITH_CMOV = "pentium2"  # where the static tool's C library starts
LIBRARY_LINE = ("tarnelcpu: libtarnelcpu.so: cannot load: not supported here: this build of tarnelcpu has no "
                "dynamic loader to load a shared object\n")
LONG_NAME = "n" * 300  # past the 255 bytes a file name may have
LARGE_DUMP_BYTES = (64 << 20) + 1  # one byte past what the tool reads as a dump
HUGE_FILE_BYTES = 3 << 30  # past what a 32-bit file offset reaches (sparse: it takes no disk)

# Each case runs both tools in the scratch directory with the same
# arguments; {corpus} is the corpus directory, {dump} a dump of it, "tree"
# the directory that make_tree lays out. Standard input is a file's bytes
# or nothing; standard output a pipe, or the full device.
# fmt: off
CASES = [
    # case                              arguments                                    standard input  output
    ("the corpus as text",              ["--replay", "{corpus}"],                     None,           "pipe"),
    ("the corpus as JSON Lines",        ["--json", "--replay", "{corpus}"],           None,           "pipe"),
    ("the corpus with a speed",         ["--replay", "{corpus}", "--registry-mhz", "198"], None,     "pipe"),
    ("a tree of links and oddities",    ["--replay", "tree"],                         None,           "pipe"),
    ("the tree as JSON Lines",          ["--json", "--replay", "tree", "{corpus}"],   None,           "pipe"),
    ("a dump on standard input",        ["--json", "--replay", "-"],                  "{dump}",       "pipe"),
    ("a dump again from stdin",         ["--replay", "-", "--dump"],                  "{dump}",       "pipe"),
    ("a dump against its stdin copy",   ["--diff", "{dump}", "-"],                    "{dump}",       "pipe"),
    ("a missing file",                  ["--replay", "no-such-file.txt"],             None,           "pipe"),
    ("a name too long",                 ["--replay", LONG_NAME],                      None,           "pipe"),
    ("a file taken for a directory",    ["--replay", "{dump}/x"],                     None,           "pipe"),
    ("a file too large for a dump",     ["--replay", "large.txt"],                    None,           "pipe"),
    ("a file past 2 GiB",               ["--replay", "huge.txt"],                     None,           "pipe"),
    ("the output device full",          ["--replay", "{dump}"],                       None,           "full"),
    ("an unknown option",               ["--bogus"],                                  None,           "pipe"),
    ("--replay without a path",         ["--replay"],                                 None,           "pipe"),
    ("a speed not a number",            ["--replay", "{dump}", "--registry-mhz", "x"], None,          "pipe"),
    ("--help",                          ["--help"],                                   None,           "pipe"),
    ("--version",                       ["--version"],                                None,           "pipe"),
    ("--version --json",                ["--version", "--json"],                      None,           "pipe"),
]
# fmt: on
# And for every dump of the corpus alone: these arguments, --diff against this one among them.
COMPARED_WITH = "intel-p55c-mmx-0543.cpuid-r.txt"
PER_DUMP = [
    ["--replay", "{dump}"],
    ["--json", "--replay", "{dump}"],
    ["--replay", "{dump}", "--dump"],
    ["--diff", "{dump}", "{corpus}/" + COMPARED_WITH],
    ["--json", "--diff", "{dump}", "{corpus}/" + COMPARED_WITH],
]
# What both tools dump alike on one emulated processor.
SAME_PROCESSOR = [["--dump"], ["--dump", "--all-cpus"]]


def make_tree(workdir, corpus, dump):
    """tree/: dumps in nested directories, reached again by links (to the
    tree itself, to a directory in it, to the corpus twice), a link to
    nothing, a link that leads to itself, a FIFO, an empty file, a file of
    text that is no dump."""
    tree = os.path.join(workdir, "tree")
    os.makedirs(os.path.join(tree, "b", "deeper"))
    shutil.copy(dump, os.path.join(tree, "a-dump.txt"))
    shutil.copy(dump, os.path.join(tree, "b", "deeper", "z-dump.txt"))
    os.symlink("..", os.path.join(tree, "b", "up"))
    os.symlink("b", os.path.join(tree, "b-again"))
    os.symlink(corpus, os.path.join(tree, "corpus"))
    os.symlink(corpus, os.path.join(tree, "b", "corpus-again"))
    os.symlink("missing", os.path.join(tree, "dangling"))
    os.symlink("self", os.path.join(tree, "self"))
    os.mkfifo(os.path.join(tree, "fifo"))
    open(os.path.join(tree, "empty.txt"), "wb").close()
    with open(os.path.join(tree, "notes.txt"), "w") as file:
        file.write("not a dump\n")
    with open(os.path.join(workdir, "large.txt"), "wb") as file:
        file.truncate(LARGE_DUMP_BYTES)
    with open(os.path.join(workdir, "huge.txt"), "wb") as file:
        file.truncate(HUGE_FILE_BYTES)


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(command, workdir, stdin_path, output):
    """(status or -signal, stdout bytes, stderr bytes); None for a hang."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open("/dev/full", "wb") if output == "full" else subprocess.PIPE
    try:
        done = subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=workdir,
                              timeout=RUN_TIMEOUT_SECONDS, preexec_fn=no_core_dump)
        return done.returncode, done.stdout or b"", done.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b"hung"
    finally:
        if stdin_path:
            stdin.close()
        if output == "full":
            stdout.close()


def describe(status):
    if status is None:
        return "hung"
    return f"killed by {signal.Signals(-status).name}" if status < 0 else f"status {status}"


def first_difference(got, expected):
    """(line number, got, expected) where two outputs first differ; None
    when they are the same."""
    if got == expected:
        return None
    got_lines, expected_lines = got.split(b"\n"), expected.split(b"\n")
    for number, (a, b) in enumerate(zip(got_lines, expected_lines), start=1):
        if a != b:
            return number, repr(a), repr(b)
    shorter = min(len(got_lines), len(expected_lines))
    return (shorter + 1, repr(got_lines[shorter]) if shorter < len(got_lines) else "no line",
            repr(expected_lines[shorter]) if shorter < len(expected_lines) else "no line")


def differences(case, got, expected, reference_name):
    """Where the freestanding tool's run differs from the reference run."""
    errors = []
    if got[0] != expected[0]:
        errors.append(f"{case}: {describe(got[0])}, {reference_name} {describe(expected[0])}: {got[2][:200]!r}")
    for stream, a, b in (("standard output", got[1], expected[1]), ("standard error", got[2], expected[2])):
        difference = first_difference(a, b)
        if difference:
            number, got_line, expected_line = difference
            errors.append(f"{case}: {stream} line {number} is {got_line}, {reference_name} {expected_line}")
    return errors


def expand(arguments, corpus, dump):
    return [a.format(corpus=corpus, dump=dump) for a in arguments]


def check_case(options, workdir, case, arguments, stdin, output):
    stdin_path = stdin.format(dump=options.dump) if stdin else None
    freestanding = run([options.qemu, "-cpu", OLDEST_MODEL, options.freestanding_tool, *arguments], workdir,
                       stdin_path, output)
    linux = run([options.linux_tool, *arguments], workdir, stdin_path, output)
    return differences(case, freestanding, linux, "the Linux tool's")


def check_library(options, workdir):
    status, out, err = run([options.qemu, "-cpu", OLDEST_MODEL, options.freestanding_tool, "--library",
                            "libtarnelcpu.so", "--json"], workdir, None, "pipe")
    if status != 2 or out or err != LIBRARY_LINE.encode():
        return [f"--library: {describe(status)}, standard output {out[:80]!r}, standard error {err!r}; expected "
                f"status 2 and only {LIBRARY_LINE!r}"]
    return []


def check_same_processor(options, workdir, arguments):
    command = ["-cpu", OLDEST_MODEL_WITH_CMOV]
    freestanding = run([options.qemu, *command, options.freestanding_tool, *arguments], workdir, None, "pipe")
    static = run([options.qemu, *command, options.static_tool, *arguments], workdir, None, "pipe")
    return differences(f"{' '.join(arguments)} on the {OLDEST_MODEL_WITH_CMOV}", freestanding, static,
                       "the static tool's")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qemu", required=True)
    parser.add_argument("--freestanding-tool", required=True)
    parser.add_argument("--linux-tool", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--static-tool")
    options = parser.parse_args()
    for attribute in ("freestanding_tool", "linux_tool", "corpus", "static_tool"):
        if getattr(options, attribute):
            setattr(options, attribute, os.path.abspath(getattr(options, attribute)))
    dumps = sorted(os.path.join(options.corpus, name) for name in os.listdir(options.corpus)
                   if not name.endswith(".json"))
    options.dump = dumps[0]

    with tempfile.TemporaryDirectory() as workdir:
        make_tree(workdir, options.corpus, options.dump)
        work = [(case, expand(arguments, options.corpus, options.dump), stdin, output)
                for case, arguments, stdin, output in CASES]
        work += [(" ".join(expand(arguments, options.corpus, os.path.basename(dump))),
                  expand(arguments, options.corpus, dump), None, "pipe") for dump in dumps for arguments in PER_DUMP]
        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 2)) as pool:
            results = list(pool.map(lambda item: check_case(options, workdir, *item), work))
            results.append(check_library(options, workdir))
            cases = len(work) + 1
            if options.static_tool:
                results += list(pool.map(lambda arguments: check_same_processor(options, workdir, arguments),
                                         SAME_PROCESSOR))
                cases += len(SAME_PROCESSOR)

    errors = [error for errors in results for error in errors]
    for error in errors:
        print(error)
    failed = sum(1 for errors in results if errors)
    print(f"{cases - failed} passed, {failed} failed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
