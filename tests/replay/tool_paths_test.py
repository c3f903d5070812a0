#!/usr/bin/env python3
"""tarnelcpu --replay against the paths a hostile user gives it (Linux):

  - a walk reads regular files only: a FIFO, a socket or a device below a
    directory gives one error line and cannot block the tool, while a path
    named on the command line is read whatever it is (a FIFO from <(...));
  - each report reaches the output as soon as it is made, so that a later
    hang loses nothing already reported;
  - what cannot be opened says the system's own reason: a link loop, a
    directory the user may not read, a tree deeper than PATH_MAX;
  - a path shows in "source" without loss: UTF-8 as UTF-8, control
    characters escaped, other bytes as \\udcXX (Python's surrogateescape);
  - the first write that fails ends the replay: a full disk, a reader that
    went away;
  - and the hostile cases of one shape (hostile_cases): --library takes the
    file named, relative to the current folder, never one looked for by its
    name (and says so when it is not there), and a regular file only; a
    library that prints cannot break the report; one whose export crashes,
    or on the i386 does not return as a C function does, is one line naming
    the export and what happened; one of the other ELF class names the
    library to take; names that differ show differently; NUL bytes are
    called so.

    tool_paths_test.py --library LIBRARY --printing-library LIBRARY
                       [--faulty FAULT=LIBRARY ...] TOOL CORPUS
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

import tarnel_tool_run

P55C = "intel-p55c-mmx-0543.cpuid-r.txt"
BROKEN = b"CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\nCPUID 00000001: 00000543-0-0\n"
TIME_LIMIT = 20


class Checks(tarnel_tool_run.Checks):
    def __init__(self, tool, corpus, scratch):
        super().__init__()
        self.tool, self.corpus, self.scratch = tool, corpus, scratch
        with open(os.path.join(corpus, P55C), "rb") as f:
            self.good = f.read()
        with open(os.path.join(corpus, P55C[: -len(".txt")] + ".json"), encoding="utf-8") as f:
            self.expected = json.load(f)

    def run(self, arguments, stdout=subprocess.PIPE, preexec_fn=None, user=None):
        command = [self.tool] + arguments
        if user is not None:
            command = user + command
        result = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, timeout=TIME_LIMIT,
                                preexec_fn=preexec_fn)
        return result.returncode, result.stdout or b"", result.stderr.decode("utf-8", "surrogateescape")

    def directory(self, name, files):
        """A directory of the scratch space holding `files`: {name (str or bytes): bytes}."""
        path = os.path.join(self.scratch, name)
        os.makedirs(path)
        for file_name, data in files.items():
            with open(os.path.join(os.fsencode(path), os.fsencode(file_name)), "wb") as f:
                f.write(data)
        return path

    def reports(self, out):
        """The JSON lines of a replay, each parsed."""
        found = []
        for line in out.splitlines():
            try:
                found.append(json.loads(line))
            except ValueError:
                found.append(None)
        return found


def walked_entries_that_are_no_files(c):
    directory = c.directory("specials", {"a.txt": c.good, "c.txt": c.good})
    fifo, unix_socket, device = (os.path.join(directory, name) for name in ("b.fifo", "b.socket", "b.null"))
    os.mkfifo(fifo)
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(unix_socket)
    os.symlink("/dev/null", device)
    try:
        status, out, err = c.run(["--json", "--replay", directory])
    except subprocess.TimeoutExpired:
        c.check(False, "a FIFO, a socket and a device below a directory do not block the walk", "timed out")
        return
    finally:
        listener.close()
    sources = [r.get("source") if r else None for r in c.reports(out)]
    c.check(sources == [os.path.join(directory, "a.txt"), os.path.join(directory, "c.txt")],
            "a walk reports the regular files only", repr(sources))
    expected = sorted("%s: not a regular file (a FIFO, socket or device), so not read" % path
                      for path in (fifo, unix_socket, device))
    c.check(status == 2 and sorted(err.splitlines()) == expected,
            "one error line for each FIFO, socket and device, exit status 2", "%d %r" % (status, err))


def named_fifo_is_read(c):
    """A FIFO named on the command line is read as <(cpuid -r) gives one."""
    fifo = os.path.join(c.scratch, "named.fifo")
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as f:
            f.write(c.good)
    writer = threading.Thread(target=feed)
    writer.start()
    status, out, err = c.run(["--json", "--replay", fifo])
    writer.join()
    report = json.loads(out) if status == 0 else {}
    c.check(status == 0 and all(report.get(k) == v for k, v in c.expected.items()),
            "a FIFO named on the command line is read", "%d %r" % (status, err))


def reports_as_made(c):
    """The first dump's report is out while the tool waits for the second."""
    first = c.directory("as-made", {"first.txt": c.good})
    fifo = os.path.join(c.scratch, "later.fifo")
    os.mkfifo(fifo)
    tool = subprocess.Popen([c.tool, "--json", "--replay", os.path.join(first, "first.txt"), fifo],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready, _, _ = select.select([tool.stdout], [], [], TIME_LIMIT)
    first_line = tool.stdout.readline() if ready else b""
    c.check(first_line.startswith(b'{"source": ') and b"first.txt" in first_line,
            "the first report is written before the tool waits on the next path", repr(first_line))
    with open(fifo, "wb") as f:
        f.write(c.good)
    rest, err = tool.communicate(timeout=TIME_LIMIT)
    c.check(tool.returncode == 0 and len(rest.splitlines()) == 1, "and the second follows once it can be read",
            "%d %r" % (tool.returncode, err))


def unprivileged():
    """The words that run a command as an unprivileged user, or None."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    return [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] if setpriv else None


def system_reasons(c):
    loops = c.directory("loops", {})
    loop = os.path.join(loops, "loop")
    os.symlink("loop", loop)
    status, _, err = c.run(["--replay", loop])
    c.check(status == 2 and err == "%s: cannot open: Too many levels of symbolic links\n" % loop,
            "a link to itself, named: the system's reason", repr(err))
    status, _, err = c.run(["--replay", loops])
    c.check(status == 2 and err == "%s: cannot open: Too many levels of symbolic links\n" % loop,
            "a link to itself, walked: the system's reason", repr(err))

    user = unprivileged()
    if c.check(user is not None, "an unprivileged user to run the tool as (setpriv)"):
        os.chmod(c.scratch, 0o755)
        closed = c.directory("closed", {"inside.txt": c.good})
        os.chmod(closed, 0)
        try:
            status, _, err = c.run(["--replay", os.path.join(closed, "inside.txt")], user=user)
            c.check(status == 2 and err == "%s/inside.txt: cannot open: Permission denied\n" % closed,
                    "a file in a directory the user may not enter: Permission denied", repr(err))
            status, _, err = c.run(["--replay", closed], user=user)
            c.check(status == 2 and err == "%s: cannot read the directory: Permission denied\n" % closed,
                    "a directory the user may not read: Permission denied", repr(err))
        finally:
            os.chmod(closed, 0o755)

    # A tree deeper than PATH_MAX (4096 bytes): the dumps within reach are
    # replayed, and the first directory past it gets its error line.
    deep = c.directory("deep", {})
    component = "d" * 200
    reachable = None
    descriptor = os.open(deep, os.O_RDONLY)
    try:
        for level in range(1, 26):
            os.mkdir(component, dir_fd=descriptor)
            inner = os.open(component, os.O_RDONLY, dir_fd=descriptor)
            os.close(descriptor)
            descriptor = inner
            if level in (5, 25):
                dump = os.open("dump.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=descriptor)
                os.write(dump, c.good)
                os.close(dump)
                if level == 5:
                    reachable = os.path.join(deep, *[component] * 5, "dump.txt")
    finally:
        os.close(descriptor)
    status, out, err = c.run(["--json", "--replay", deep])
    sources = [r.get("source") if r else None for r in c.reports(out)]
    lines = err.splitlines()
    c.check(sources == [reachable], "a deep tree: the dump within PATH_MAX is replayed", repr(sources)[:200])
    c.check(status == 2 and len(lines) == 1 and lines[0].endswith(": cannot open: File name too long")
            and len(lines[0]) > 4096, "and what lies beyond it gets its error line, never skipped in silence",
            "%d %r" % (status, err[-200:]))


def path_encodings(c):
    names = [
        # name as bytes                what it is
        ("é.txt".encode("utf-8"),      "UTF-8"),
        ("名前.txt".encode("utf-8"),    "UTF-8 of three bytes a character"),
        (b"tab\tx.txt",                "a tab"),
        (b"esc\x1bx.txt",              "an escape"),
        (b"new\nline.txt",             "a line feed"),
        (b"latin-\xe9.txt",            "Latin-1, no UTF-8"),
        (b"cut-\xe2\x82.txt",          "a UTF-8 sequence cut short"),
        (b"quote\"back\\slash.txt",    "a quote and a backslash"),
    ]
    directory = os.fsencode(c.directory("names", {}))
    for name, _ in names:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(c.good)
    paths = [os.path.join(directory, name) for name, _ in names]
    result = subprocess.run([os.fsencode(c.tool), b"--json", b"--replay"] + paths, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIME_LIMIT)
    lines = result.stdout.splitlines()
    c.check(result.returncode == 0 and len(lines) == len(names), "one report for each name",
            "%d %r" % (result.returncode, result.stderr))
    for (name, what), path, line in zip(names, paths, lines):
        try:
            source = json.loads(line.decode("utf-8"))["source"]
        except ValueError:
            source = None
        c.check(source is not None and source.encode("utf-8", "surrogateescape") == path,
                "\"source\" of a name with %s gives back its bytes" % what, repr(line[:120]))
    try:
        result.stdout.decode("utf-8", "strict")
        well_formed = True
    except UnicodeDecodeError:
        well_formed = False
    c.check(well_formed, "the JSON is well-formed UTF-8, whatever bytes the names hold", repr(result.stdout[:200]))
    # The text report shows the same names, control bytes as \xNN.
    result = subprocess.run([os.fsencode(c.tool), b"--replay", paths[2], paths[3]], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIME_LIMIT)
    out = result.stdout.decode("utf-8", "surrogateescape")
    c.check("tab\\x09x.txt" in out and "esc\\x1Bx.txt" in out, "the text report shows control bytes as \\xNN", out[:300])


def stop_at_first_failed_write(c):
    """A replay of many dumps whose last one is broken: had the tool gone on
    after the failed write, that dump's error line would show."""
    files = {"%04d.txt" % i: c.good for i in range(1000)}
    files["zz-broken.txt"] = BROKEN
    archive = c.directory("archive", files)
    with open("/dev/full", "wb") as full:
        status, _, err = c.run(["--json", "--replay", archive], stdout=full)
    c.check(status == 2 and err == "tarnelcpu: cannot write the output: No space left on device\n",
            "into a full disk: the first failed write ends the replay, exit status 2", "%d %r" % (status, err[:300]))

    def ignore_broken_pipes():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    tool = subprocess.Popen([c.tool, "--json", "--replay", archive], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=ignore_broken_pipes)
    tool.stdout.readline()
    tool.stdout.close()  # as `| head -1` does
    err = tool.stderr.read().decode()
    tool.wait(timeout=TIME_LIMIT)
    c.check(tool.returncode == 2 and err == "tarnelcpu: cannot write the output: Broken pipe\n",
            "to a reader that went away, with SIGPIPE ignored: the replay ends, exit status 2",
            "%d %r" % (tool.returncode, err[:300]))


# The JSON report, then one warning line: what the printing library wrote
# (tests/replay/printing_library.c) is left out of the report and counted.
PRINTED_BYTES = 30


def elf_bits(path):
    """32 or 64: the ELF class of a program."""
    with open(path, "rb") as f:
        return 64 if f.read(5)[4] == 2 else 32


def hostile_cases(c, library, printing_library, faulty):
    """Each case: arguments run in a folder of the scratch space, the exit
    status, what standard output must be ("json": one JSON object; a text:
    its first line), and standard error's one line, {folder} its full path
    (or a pattern it must match). `faulty`: the faulty libraries by fault."""
    folder = c.directory("hostile", {"new\nline.txt": c.good, "new\\x0Aline.txt": c.good,
                                     "nuls.txt": bytes(64)})
    os.makedirs(os.path.join(folder, "lib", "dir.so"))
    shutil.copyfile(library, os.path.join(folder, "lib", "libtarnelcpu.so"))
    shutil.copyfile(printing_library, os.path.join(folder, "printing.so"))
    os.mkfifo(os.path.join(folder, "lib", "fifo.so"))
    for fault, path in faulty.items():
        shutil.copyfile(path, os.path.join(folder, fault + ".so"))
    bits = elf_bits(c.tool)
    own = {64: ("/usr/lib/x86_64-linux-gnu/libtarnelcpu.so.1", "libtarnelcpu1:amd64"),
           32: ("/usr/lib/i386-linux-gnu/libtarnelcpu.so.1", "libtarnelcpu1:i386")}[bits]
    not_searched = ("cannot load: No such file or directory; --library reads a path from the current folder and "
                    "searches nowhere else: give the library's path, such as " + own[0])
    other_class = ("tarnelcpu: other-class.so: cannot load: a %d-bit library, and this tarnelcpu is %d-bit: give it a "
                   "%d-bit one, such as %s of %s" % (96 - bits, bits, bits, own[0], own[1]))
    address = "0x[0-9A-F]{%d}" % (bits // 4)
    crashed = re.compile(re.escape("tarnelcpu: %s/crash.so: CPU_GetProcessorFeatures crashed: segmentation fault "
                                   "(SIGSEGV) at address 0x" % folder + "0" * (bits // 4)) + ", instruction at " + address)
    not_cdecl = "tarnelcpu: {folder}/%s.so: %s did not return as a C (cdecl) function: %s"
    # fmt: off
    cases = [
        # what                                        arguments                                        status  standard output                                                          standard error
        ("--library NAME: the file, not one looked for", ["--library", "libc.so.6"],                    2, "",                                                                       "tarnelcpu: libc.so.6: " + not_searched),
        ("--library NAME of the installed library",   ["--library", "libtarnelcpu.so.1"],              2, "",                                                                       "tarnelcpu: libtarnelcpu.so.1: " + not_searched),
        ("--library of the other ELF class",          ["--library", "other-class.so"],                 2, "",                                                                       other_class),
        ("--library whose export crashes",            ["--json", "--library", "crash.so"],             2, "",                                                                       crashed),
        ("--library DIR/NAME: relative to this folder", ["--library", "lib/libtarnelcpu.so"],           0, "Source         {folder}/lib/libtarnelcpu.so (through its exports)",    ""),
        ("--library FIFO: refused, no wait",          ["--library", "lib/fifo.so"],                    2, "",                                                                       "tarnelcpu: lib/fifo.so: cannot load: not a regular file (a FIFO, socket or device)"),
        ("--library DIRECTORY",                       ["--library", "lib/dir.so"],                     2, "",                                                                       "tarnelcpu: lib/dir.so: cannot load: Is a directory"),
        ("--library of a library that prints",        ["--json", "--library", "printing.so"],          0, "json",                                                                   "tarnelcpu: {folder}/printing.so: warning: the library wrote %d bytes to standard output, which the report leaves out" % PRINTED_BYTES),
        ("a name with a line feed",                   ["--replay", "new\nline.txt"],                   0, "Source         new\\x0Aline.txt (cpuid -r dump)",                      ""),
        ("a name with a backslash and x0A",           ["--replay", "new\\x0Aline.txt"],                0, "Source         new\\x5Cx0Aline.txt (cpuid -r dump)",                   ""),
        ("a file of NUL bytes",                       ["--replay", "nuls.txt"],                        2, "",                                                                       "nuls.txt:1: the line holds a NUL byte; a dump is text"),
    ]
    if "stdcall" in faulty:
        cases.append(
        ("--library whose exports are __stdcall",     ["--library", "stdcall.so"],                     2, "",                                                                       not_cdecl % ("stdcall", "CPU_GetVendor", "the stack pointer came back 8 bytes higher, as a __stdcall function leaves it")))
    if "ebx" in faulty:
        cases.append(
        ("--library whose export changes EBX",        ["--library", "ebx.so"],                         2, "",                                                                       not_cdecl % ("ebx", "CPU_GetProcessorSignature", "it changed EBX, which a C function keeps")))
    # fmt: on
    for what, arguments, status, out, err in cases:
        try:
            result = subprocess.run([c.tool] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            c.check(False, what, "timed out")
            continue
        got_out = result.stdout.decode("utf-8", "surrogateescape")
        got_err = result.stderr.decode("utf-8", "surrogateescape")
        if out == "json":
            try:
                json.loads(got_out)
                out_ok = True
            except ValueError:
                out_ok = False
        else:
            out_ok = got_out.split("\n", 1)[0] == out.format(folder=folder)
        if isinstance(err, re.Pattern):
            err_ok = got_err.endswith("\n") and err.fullmatch(got_err[:-1]) is not None
        else:
            expected_err = err.format(folder=folder)
            err_ok = got_err == (expected_err + "\n" if err else "")
        c.check(result.returncode == status and out_ok and err_ok,
                what, "status %d, stdout %r, stderr %r" % (result.returncode, got_out[:200], got_err[:300]))


def large_conversion(c):
    """A dump whose conversion is larger than 64 MiB, the most the tool once
    read: an InstLatx64 dump of 44 MB without headers (each processor
    begins at leaf 0 again) converts to 69 MB, and the conversion reads
    back, to its last processor; one of 88 MB, whose conversion would pass
    the 128 MiB a replay reads, stops short of that with an error line."""
    processors = 105000
    block = "".join("CPUID %08X: 00000007-756E6547-6C65746E-49656E69\n" % leaf if leaf == 0 else
                    "CPUID %08X: 00000543-00000000-00000000-008003BF\n" % leaf for leaf in range(8))
    source = os.path.join(c.scratch, "large.instlat.txt")
    with open(source, "w", encoding="ascii") as f:
        f.write(block * processors)
    converted = os.path.join(c.scratch, "large.cpuid-r.txt")
    with open(converted, "wb") as out:
        result = subprocess.run([c.tool, "--replay", source, "--dump", "--cpu", "all"], stdout=out,
                                stderr=subprocess.PIPE, timeout=300)
    size = os.path.getsize(converted)
    c.check(result.returncode == 0 and size > 64 << 20, "a dump of 44 MB converts to more than 64 MiB",
            "exit status %d, %d bytes, %r" % (result.returncode, size, result.stderr[:200]))
    result = subprocess.run([c.tool, "--json", "--replay", converted, "--cpu", str(processors - 1)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    c.check(result.returncode == 0 and b'"cpu": %d' % (processors - 1) in result.stdout,
            "the conversion reads back, to its last processor",
            "exit status %d, %r" % (result.returncode, result.stderr[:200]))
    for path in (source, converted):
        os.remove(path)

    # Twice as many processors: the conversion would pass the 128 MiB that
    # --replay reads, so it stops before the processor that would take it
    # past, says so, and what it wrote still reads back.
    with open(source, "w", encoding="ascii") as f:
        f.write(block * (2 * processors))
    with open(converted, "wb") as out:
        result = subprocess.run([c.tool, "--replay", source, "--dump", "--cpu", "all"], stdout=out,
                                stderr=subprocess.PIPE, timeout=300)
    size = os.path.getsize(converted)
    message = result.stderr.decode("utf-8", "replace")
    c.check(result.returncode == 2 and 64 << 20 < size <= 128 << 20 and message.count("\n") == 1 and
            "the conversion stops before processor " in message and "larger than 128 MiB" in message,
            "a conversion that would pass 128 MiB stops before the processor that takes it past, with one line",
            "exit status %d, %d bytes, %r" % (result.returncode, size, message[:300]))
    result = subprocess.run([c.tool, "--json", "--replay", converted, "--cpu", "all"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    c.check(result.returncode == 0 and result.stdout.count(b"\n") > processors,
            "what the stopped conversion wrote reads back, every processor of it",
            "exit status %d, %r" % (result.returncode, result.stderr[:200]))
    for path in (source, converted):
        os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True, help="the build's libtarnelcpu.so")
    parser.add_argument("--printing-library", required=True, help="a library that prints to standard output")
    parser.add_argument("--faulty", action="append", default=[], metavar="FAULT=LIBRARY",
                        help="a library whose exports break a rule (tests/support/faulty_library.c)")
    parser.add_argument("tool")
    parser.add_argument("corpus")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        checks = Checks(os.path.abspath(arguments.tool), arguments.corpus, scratch)
        for group in (walked_entries_that_are_no_files, named_fifo_is_read, reports_as_made, system_reasons,
                      path_encodings, stop_at_first_failed_write, large_conversion):
            group(checks)
        faulty = dict(item.split("=", 1) for item in arguments.faulty)
        hostile_cases(checks, os.path.abspath(arguments.library), os.path.abspath(arguments.printing_library),
                      {fault: os.path.abspath(path) for fault, path in faulty.items()})
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
