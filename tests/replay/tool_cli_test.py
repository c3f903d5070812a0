#!/usr/bin/env python3
"""The command line of tarnelcpu: its options, its errors (one line on
standard error, exit status 2), output that cannot be written, standard
input, the registry speed of a replay, JSON that stays valid for any bytes a
processor reports, the vendor shown as it is, and the measurement report.

    tool_cli_test.py [--runner WORD]... [--library LIBRARY] TOOL CORPUS

With --library, the library's own exports through --library as well.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import tarnel_tool_run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

P55C = "intel-p55c-mmx-0543.cpuid-r.txt"
K6_2 = "amd-k6-2-chomper-0580.instlat.txt"
# The host of a dump whose leaf 1 has no hypervisor bit and which holds no
# leaf 0x40000000, vendor or brand of a known host.
NO_HOST = {"hypervisorBit": False, "hypervisorSignature": None, "hypervisorMaximum": None, "named": []}

# Crafted processors whose texts hold the bytes JSON must escape.
DUMPS = {
    # Vendor bytes (EBX, EDX, ECX): '"' '\\' 0x01 0xE9, "ABCD", "EFGH".
    "odd-vendor.txt":
        "CPUID 00000000: 00000001-E9015C22-48474645-44434241\n"
        "CPUID 00000001: 00000520-00000000-00000000-00000000\n",
    # An AMD brand string of two blanks, 'Q', '"', '\\', DEL, 0xFF, LF, 'Z'.
    "odd-brand.txt":
        "CPUID 00000000: 00000001-68747541-444D4163-69746E65\n"
        "CPUID 00000001: 00000580-00000000-00000000-008001BF\n"
        "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
        "CPUID 80000002: 22512020-0AFF7F5C-0000005A-00000000\n",
    # "Genu", a NUL, "neIntel": the vendor string ends at the NUL.
    "nul-vendor.txt":
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E00\n"
        "CPUID 00000001: 00000480-00000000-00000000-00000003\n",
    # A processor with CPUID whose vendor registers are all NUL.
    "empty-vendor.txt":
        "CPUID 00000000: 00000001-00000000-00000000-00000000\n"
        "CPUID 00000001: 00000543-00000000-00000000-008003BF\n",
    # " Gen", "uine", ' "X ': blanks and a quote in the vendor.
    "blank-vendor.txt":
        "CPUID 00000000: 00000001-6E654720-20582220-656E6975\n"
        "CPUID 00000001: 00000543-00000000-00000000-008003BF\n",
    "short-line.txt":
        "CPU 0:\n"
        "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
        "   0x00000001 0x00: eax=0x00000543 ebx=0x00000000 ecx=0x00000000\n",
    # Leaf 0 announces 0x40 leaves, and the dump holds none of them.
    "announces-many.txt":
        "CPUID 00000000: 00000040-756E6547-6C65746E-49656E69\n",
    "no-leaf-0.txt":
        "CPUID 00000001: 00000543-00000000-00000000-008003BF\n"
        "\n",
    # Two processors of one dump: a Pentium II and a Pentium III.
    "two-cpus.txt":
        "CPU 0:\n"
        "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
        "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
        "CPU 1:\n"
        "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
        "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbff\n",
    # Its first processor well formed, its second cut short in leaf 1.
    "second-cut-short.txt":
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000673-00000000-00000000\n",
}


class Checks(tarnel_tool_run.Checks):
    def __init__(self, runner, tool, corpus, scratch):
        super().__init__()
        self.runner, self.tool, self.corpus, self.scratch = runner, tool, corpus, scratch

    def path(self, name):
        corpus_file = os.path.join(self.corpus, name)
        return corpus_file if os.path.exists(corpus_file) else os.path.join(self.scratch, name)

    def expected(self, dump):
        """The corpus's expected report, with the report's layout version, and
        the host as a dump that shows none gives it (the corpus files these
        tests read are of real processors, which name no host)."""
        with open(os.path.join(self.corpus, dump[: -len(".txt")] + ".json"), encoding="utf-8") as f:
            return dict(json.load(f), host=NO_HOST, schemaVersion=report_keys.SCHEMA_VERSION)

    def run(self, arguments, stdin=b""):
        result = tarnel_tool_run.run(self.runner, [self.tool] + arguments, stdin)
        return result.returncode, tarnel_tool_run.text_of(result.stdout), tarnel_tool_run.text_of(result.stderr), result

    def json_of(self, arguments, stdin=b""):
        status, out, err, _ = self.run(arguments, stdin)
        if status != 0:
            self.check(False, " ".join(arguments), "exit status %d, %r" % (status, err))
            return {}
        try:
            return json.loads(out)
        except ValueError:
            self.check(False, " ".join(arguments), "not JSON: %r" % out)
            return {}

    def error(self, what, arguments, message, stdin=b""):
        """`message` is a regular expression for the one line on standard error."""
        status, out, err, _ = self.run(arguments, stdin)
        lines = err.splitlines()
        self.check(status == 2 and out == "" and len(lines) == 1 and re.fullmatch(message, lines[0]) is not None,
                   what, "exit status %d, stdout %r, stderr %r" % (status, out, err))


def usage_errors(c):
    p55c = c.path(P55C)
    cases = [
        # what                              arguments                                           message
        ("unknown option",                  ["--bogus"],                                        r"tarnelcpu: unknown option '--bogus'.*"),
        ("value given to a flag",           ["--json=1"],                                       r"tarnelcpu: unknown option '--json=1'.*"),
        ("stray argument",                  ["extra"],                                          r"tarnelcpu: unexpected argument 'extra'.*"),
        ("--replay without a file",         ["--replay"],                                       r"tarnelcpu: --replay needs a FILE.*"),
        ("--replay twice",                  ["--replay", p55c, "--replay", p55c],               r"tarnelcpu: --replay given twice.*"),
        ("standard input named twice",      ["--replay", "-", p55c, "-"],                       r"tarnelcpu: '-' \(standard input\) given twice.*"),
        ("--registry-mhz without --replay", ["--registry-mhz", "300"],                          r"tarnelcpu: --registry-mhz applies only to --replay.*"),
        ("--registry-mhz not a number",     ["--replay", p55c, "--registry-mhz", "12x"],        r"tarnelcpu: --registry-mhz needs a whole number.*"),
        ("--registry-mhz with a plus",      ["--replay", p55c, "--registry-mhz", "+300"],       r"tarnelcpu: --registry-mhz needs a whole number.*"),
        ("--registry-mhz beyond 32 bits",   ["--replay", p55c, "--registry-mhz", "2147483648"], r"tarnelcpu: --registry-mhz needs a whole number.*"),
        ("--registry-mhz without a value",  ["--replay", p55c, "--registry-mhz"],               r"tarnelcpu: --registry-mhz needs a whole number.*"),
        ("--measure with --replay",         ["--measure", "--replay", p55c],                    r"tarnelcpu: --measure runs on this processor.*"),
        ("--all-cpus without --dump",       ["--all-cpus"],                                     r"tarnelcpu: --all-cpus applies only to --dump.*"),
        ("--dump with two dumps to replay", ["--dump", "--replay", p55c, p55c],                 r"tarnelcpu: --dump with --replay writes one dump: give one FILE.*"),
        ("--all-cpus of a replayed dump",   ["--dump", "--all-cpus", "--replay", p55c],         r"tarnelcpu: --all-cpus dumps this machine's processors.*"),
        ("--dump with --measure",           ["--measure", "--dump"],                            r"tarnelcpu: --dump writes this processor's CPUID.*"),
        ("--dump with --json",              ["--dump", "--json"],                               r"tarnelcpu: --dump writes the cpuid -r text, not JSON.*"),
        ("a value given to --dump",         ["--dump=all"],                                     r"tarnelcpu: unknown option '--dump=all'.*"),
        ("-V with a value",                 ["-V=1"],                                           r"tarnelcpu: unknown option '-V=1'.*"),
        ("a path after -- without --replay", ["--json", "--", p55c],                            r"tarnelcpu: unexpected argument .*"),
        ("a path like an option, without --", ["--replay", "-x.txt"],                           r"tarnelcpu: unknown option '-x.txt'.*"),
        ("--library without a path",        ["--library"],                                      r"tarnelcpu: --library needs the PATH.*"),
        ("--library with --replay",         ["--library", "x.so", "--replay", p55c],            r"tarnelcpu: --library reports this processor.*"),
        ("--explain with --dump",           ["--explain", "--dump"],                            r"tarnelcpu: --explain explains a report.*"),
        ("--explain with --measure",        ["--explain", "--measure"],                         r"tarnelcpu: --explain explains a report.*"),
        ("--cpu without --replay",          ["--cpu", "1"],                                     r"tarnelcpu: --cpu chooses the processors of a replayed dump.*"),
        ("--cpu with --dump of this machine", ["--dump", "--cpu", "all"],                       r"tarnelcpu: --cpu chooses the processors of a replayed dump.*"),
        ("--cpu without a value",           ["--replay", p55c, "--cpu"],                        r"tarnelcpu: --cpu needs a processor's number \(0 is the first\) or 'all'.*"),
        ("--cpu of a word",                 ["--replay", p55c, "--cpu", "every"],               r"tarnelcpu: --cpu needs a processor's number.*"),
        ("--cpu below 0",                   ["--replay", p55c, "--cpu=-1"],                     r"tarnelcpu: --cpu needs a processor's number.*"),
        ("--cpu beyond 32 bits",            ["--replay", p55c, "--cpu", "4294967296"],          r"tarnelcpu: --cpu needs a processor's number.*"),
        ("--cpu with a sign",               ["--replay", p55c, "--cpu", "+1"],                  r"tarnelcpu: --cpu needs a processor's number.*"),
        ("--cpu twice",                     ["--replay", p55c, "--cpu", "0", "--cpu", "1"],     r"tarnelcpu: --cpu given twice.*"),
    ]
    for what, arguments, message in cases:
        c.error(what, arguments, message)


def option_placement(c):
    """Options are options wherever they stand among the paths; "--" ends them."""
    expected = c.expected(P55C)
    p55c = c.path(P55C)
    dash = c.path("-x.txt")
    placements = [
        # what                               arguments
        ("--json right after --replay",      ["--replay", "--json", p55c]),
        ("--json after the path",            ["--replay", p55c, "--json"]),
        ("the path before --replay",         [p55c, "--replay", "--json"]),
        ("--json between the options",       ["--replay=" + p55c, "--json"]),
        ("a path after --",                  ["--json", "--replay", "--", p55c]),
    ]
    for what, arguments in placements:
        c.check(c.json_of(arguments) == expected, what, " ".join(arguments))
    status, out, err, _ = c.run(["--json", "--replay", "--", dash])
    c.check(status == 0 and json.loads(out) == expected, "a path that begins with '-', after --", "%d %r" % (status, err))
    status, out, err, _ = c.run(["--replay", "--", "--json", p55c])
    lines = err.splitlines()
    c.check(status == 2 and len(lines) == 1 and lines[0].startswith("--json: cannot open:") and "Source" in out,
            "after -- even --json is a path", "%d %r" % (status, err))


def library(c, library_path):
    """--library: the exports of a library loaded at run time."""
    built_in = c.json_of(["--json"])
    through = c.json_of(["--json", "--library", library_path])
    c.check(through == built_in and len(built_in) > 0, "--library of our own library reports what the tool does",
            "\n  built in %r\n  library  %r" % (built_in, through))
    status, out, err, _ = c.run(["--library=" + library_path])
    c.check(status == 0 and ("Source         %s (through its exports)" % library_path) in out.splitlines(),
            "the text report names the library", out + err)
    # Through a library the reasons are the library's own: a closed box.
    explained = c.json_of(["--json", "--explain", "--library", library_path])
    c.check(explained.get("explanation") == {"closedBox": True} and
            {k: v for k, v in explained.items() if k != "explanation"} == through,
            "--explain --library: the report through the library, the library a closed box", repr(explained))
    status, out, err, _ = c.run(["--explain", "--library", library_path])
    c.check(status == 0 and "Why            the library is a closed box" in out, "--explain --library says so",
            out + err)
    missing = os.path.join(c.scratch, "no-such-library.so")
    c.error("a library that is not there", ["--library", missing],
            r"tarnelcpu: " + re.escape(missing) + r": cannot load: .+")
    other = c.path("p55c-as-library.so")
    with open(other, "wb") as f:
        f.write(b"not a library at all")
    c.error("a file that is no library", ["--library", other], r"tarnelcpu: " + re.escape(other) + r": cannot load: .+")


def dump_errors(c):
    missing = os.path.join(c.scratch, "missing.txt")
    short = c.path("short-line.txt")
    no_leaf_0 = c.path("no-leaf-0.txt")
    c.error("a file that is not there", ["--replay", missing], re.escape(missing) + r": cannot open: .+")
    c.error("a malformed line", ["--replay", short], re.escape(short) + r":3: expected 4 registers")
    c.error("a malformed line, as JSON", ["--json", "--replay", short], re.escape(short) + r":3: expected 4 registers")
    c.error("no leaf 0", ["--replay", no_leaf_0], re.escape(no_leaf_0) + r":2: the dump has no leaf 0")
    c.error("a malformed line on standard input", ["--replay", "-"], r"<stdin>:3: expected 4 registers",
            stdin=open(short, "rb").read())
    c.error("binary bytes on standard input", ["--replay", "-"], r"<stdin>:1: the line holds a NUL byte; a dump is text",
            stdin=bytes(range(256)) * 4)


def replays(c):
    expected = c.expected(P55C)
    c.check(c.json_of(["--replay", c.path(P55C), "--json"]) == expected, "a replayed file")
    c.check(c.json_of(["--json", "--replay=-"], open(c.path(P55C), "rb").read()) == expected, "standard input")

    registry = [
        # dump  --registry-mhz  speed: the registry value, normalised; every vendor reads it
        (P55C,  "198",          200),
        (P55C,  "358",          350),
        (P55C,  "2445",         2445),
        (P55C,  "0",            0),
        (P55C,  "-1",           0),
        (K6_2,  "333",          333),
        (K6_2,  "327",          333),
    ]
    for dump, mhz, speed in registry:
        printed = c.json_of(["--replay", c.path(dump), "--registry-mhz=" + mhz, "--json"])
        c.check(printed.get("CPU_GetProcessorSpeed") == speed, "%s with a registry of %s MHz gives %d" % (dump, mhz, speed),
                "got %r" % printed.get("CPU_GetProcessorSpeed"))

    status, out, err, _ = c.run(["--replay", c.path(P55C)])
    for line in ['Vendor         "GenuineIntel"',
                 "Signature      0x00000543  type 0, family 5, model 4, stepping 3",
                 "Features       0x008003BF  MMX 0x00800000, 3DNow! 0x00000000",
                 'Name           "Intel Pentium"',
                 'With suffixes  "Intel Pentium (MMX)"',
                 "Speed          unknown"]:
        c.check(status == 0 and line in out.splitlines(), "the text report shows %r" % line, out + err)
    status, out, err, _ = c.run(["--replay", c.path(P55C), "--registry-mhz", "166"])
    c.check("Speed          166 MHz" in out.splitlines(), "the text report shows a known speed", out + err)


def archives(c):
    """Several files and directories in one run: one report per dump, in the
    order given and, below a directory, sorted; a dump that fails gives its
    error line and the others go on."""
    root = os.path.join(c.scratch, "archive")
    os.makedirs(os.path.join(root, "b-later", "deeper"))
    os.makedirs(os.path.join(root, "a-first"))
    corpus = lambda name: open(os.path.join(c.corpus, name), "rb").read()
    layout = {
        "a-first/k6-2.txt": corpus(K6_2),
        "b-later/deeper/p55c.txt": corpus(P55C),
        "b-later/broken.txt": DUMPS["short-line.txt"].encode(),
        "c-last.txt": corpus(P55C),
    }
    for name, data in layout.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    # A link back up the tree and a second way into a directory: each
    # directory is walked once, and the walk ends.
    os.symlink("..", os.path.join(root, "b-later", "deeper", "up"))
    os.symlink("a-first", os.path.join(root, "z-again"))
    good = ["a-first/k6-2.txt", "b-later/deeper/p55c.txt", "c-last.txt"]
    expected = {"a-first/k6-2.txt": c.expected(K6_2), "b-later/deeper/p55c.txt": c.expected(P55C),
                "c-last.txt": c.expected(P55C)}

    status, out, err, _ = c.run(["--json", "--replay", root])
    lines = out.splitlines()
    objects = []
    for line in lines:
        try:
            objects.append(json.loads(line))
        except ValueError:
            objects.append(None)
    sources = [o.get("source") if o else None for o in objects]
    c.check(sources == [os.path.join(root, name) for name in good],
            "a directory: one JSON line per dump, sorted, each directory once", repr(sources))
    c.check(all(o and list(o)[0] == "source" for o in objects), "each line begins with \"source\"", out)
    c.check(all(o and all(o.get(k) == v for k, v in expected[name].items()) for o, name in zip(objects, good)),
            "each line is that dump's report", out)
    broken = os.path.join(root, "b-later", "broken.txt")
    c.check(status == 2 and err.splitlines() == [broken + ":3: expected 4 registers"],
            "a dump that fails: its one error line, exit status 2, the others reported", "%d %r" % (status, err))

    status, out, err, _ = c.run(["--replay", c.path(P55C), c.path(K6_2), c.path(P55C)])
    blocks = out.split("\n\n")
    c.check(status == 0 and err == "" and len(blocks) == 3 and all(b.startswith("Source ") for b in blocks),
            "several files as text: one block each, a blank line between", repr(out))
    status, out, err, _ = c.run(["--json", "--replay", c.path(P55C), c.path(K6_2)])
    c.check(status == 0 and [json.loads(line)["source"] for line in out.splitlines()] == [c.path(P55C), c.path(K6_2)],
            "several files as JSON: a line each, in the order given", repr(out))
    nope = os.path.join(root, "nope")
    status, out, err, _ = c.run(["--json", "--replay", c.path(P55C), nope])
    c.check(status == 2 and len(out.splitlines()) == 1 and re.fullmatch(re.escape(nope) + r": cannot open: .+\n", err),
            "a path that is not there, among others: its error line, the others reported", "%d %r" % (status, err))
    c.error("a further path without --replay", [c.path(P55C)], r"tarnelcpu: unexpected argument .*")

    # Leaves that leaf 0 announces but the dump lacks: replayed as zeros, and
    # one warning line; the exit status stays 0.
    status, out, err, _ = c.run(["--json", "--replay", c.path("odd-brand.txt")])
    c.check(status == 0 and json.loads(out)["CPU_GetProcessorSignature"] == 0x580 and
            re.fullmatch(re.escape(c.path("odd-brand.txt")) + r": warning: the dump lacks leaves .*"
                         r"\(0x80000001, 0x80000003, 0x80000004\).*\n", err) is not None,
            "missing leaves: one warning line, exit status 0", "%d %r" % (status, err))


def matched_files(c):
    """--match over an archive as the public collections hold it: the CPUID
    dumps beside latency files and notes. Only the files a walk finds whose
    names match are read; the others are neither opened nor told of; a file
    named itself is read whatever its name; a directory with no match is an
    error. Letters match in either case on Windows alone."""
    windows = any("wine" in word for word in c.runner)
    root = os.path.join(c.scratch, "collection")
    os.makedirs(os.path.join(root, "AMD"))
    corpus = lambda name: open(os.path.join(c.corpus, name), "rb").read()
    layout = {
        "GenuineIntel0000543_P55C_CPUID.txt": corpus(P55C),
        "GenuineIntel0000543_P55C_LatX86.txt": b"Latency  0.5\n",
        "README.md": b"# Notes\n",
        "AMD/AuthenticAMD0000580_K6_CPUID.txt": corpus(K6_2),
        "AMD/AuthenticAMD0000580_K6_cpuid.TXT": corpus(K6_2),
        "AMD/[x]CPUID.txt": corpus(P55C),
    }
    for name, data in layout.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    matched = lambda names: [os.path.join(root, name) for name in names]
    cases = [
        # pattern        files reported (besides case on Windows)
        ("*CPUID*.txt", ["AMD/AuthenticAMD0000580_K6_CPUID.txt"] +
         (["AMD/AuthenticAMD0000580_K6_cpuid.TXT"] if windows else []) +
         ["AMD/[x]CPUID.txt", "GenuineIntel0000543_P55C_CPUID.txt"]),
        ("[[]x]*", ["AMD/[x]CPUID.txt"]),
        ("Genuine????????????_P55C_CPUID.txt", ["GenuineIntel0000543_P55C_CPUID.txt"]),
        ("[!A-Z]*", ["AMD/[x]CPUID.txt"]),
    ]
    for pattern, names in cases:
        status, out, err, _ = c.run(["--json", "--replay", root, "--match", pattern])
        sources = [json.loads(line)["source"] for line in out.splitlines()]
        c.check(status == 0 and err == "" and sources == matched(names),
                "--match %s reads only the files whose names match" % pattern,
                "exit status %d, %r, stderr %r" % (status, sources, err))
    status, out, err, _ = c.run(["--json", "--replay", root])
    c.check(status == 2 and len(err.splitlines()) == 2, "without --match the latency file and the notes are errors",
            "exit status %d, %r" % (status, err))
    named = os.path.join(root, "GenuineIntel0000543_P55C_LatX86.txt")
    status, out, err, _ = c.run(["--json", "--replay", named, os.path.join(root, "AMD"), "--match", "*_K6_*"])
    c.check(status == 2 and len(out.splitlines()) == 2 and err.startswith(named + ":1: "),
            "a file named itself is read whatever its name", "exit status %d, %r, %r" % (status, out, err))
    c.error("a directory in which nothing matches", ["--replay", root, "--match", "*.dump"],
            re.escape(root) + r": no file below it matches --match '\*\.dump' \((letters in either case|upper and "
            r"lower case differ)\)")
    for words, message in ((["--match", "*"], r"--match applies only to --replay"),
                           (["--replay", root, "--match", "a/b"], r"--match needs a PATTERN of file names.*"),
                           (["--replay", root, "--match="], r"--match needs a PATTERN of file names.*"),
                           (["--replay", c.path(P55C), "--dump", "--match", "*"], r"--match chooses the files .*")):
        c.error("usage: %s" % " ".join(words), words, r"tarnelcpu: %s \(see tarnelcpu --help\)" % message)


def replayed_dumps(c):
    """--replay FILE --dump: the recorded processor's dump, and a warning that
    names the first leaves it had to make up and counts the rest."""
    status, out, err, _ = c.run(["--replay", c.path(P55C), "--dump"])
    c.check(status == 0 and out.startswith("CPU 0:\n   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547") and err == "",
            "--replay FILE --dump writes the recorded processor's dump", "%d %r %r" % (status, out[:200], err))
    # It warns exactly where the replay warns: of the leaves the detection
    # reads and the dump lacks, not of every leaf the maxima announce.
    for dump in ("announces-many.txt", "odd-brand.txt", P55C, "two-cpus.txt"):
        status, out, converted_err, _ = c.run(["--replay", c.path(dump), "--dump"])
        _, _, replayed_err, _ = c.run(["--json", "--replay", c.path(dump)])
        c.check(status == 0 and converted_err == replayed_err, "%s: --dump warns as --json does" % dump,
                "%r against %r" % (converted_err, replayed_err))
    status, out, err, _ = c.run(["--replay", c.path("announces-many.txt"), "--dump"])
    c.check(out == "CPU 0:\n   0x00000000 0x00: eax=0x00000040 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n" and
            err.endswith("(0x00000001, 0x00000002); they read as zeros\n"),
            "a dump that lacks most of what it announces: its one line written, the pass's leaves named", repr(out + err))


def chosen_processors(c):
    """--cpu N and --cpu all: a dump's processor N, or each in turn, in
    reports that say which, and in the dump written again."""
    two, p55c, cut = c.path("two-cpus.txt"), c.path(P55C), c.path("second-cut-short.txt")
    signatures = {0: 0x633, 1: 0x673}

    status, out, err, _ = c.run(["--json", "--replay", two, "--cpu", "1"])
    printed = json.loads(out) if status == 0 and len(out.splitlines()) == 1 else {}
    c.check(list(printed)[:3] == ["source", "cpu", "CPU_GetVendor"] and printed["source"] == two and
            printed["cpu"] == 1 and printed["CPU_GetProcessorSignature"] == 0x673 and err == "",
            "--cpu 1 --json: one line, \"source\" and \"cpu\" first, the second processor's report", repr(out + err))
    status, out, err, _ = c.run(["--json", "--replay", two, p55c, "--cpu=all"])
    lines = [json.loads(line) for line in out.splitlines()] if status == 0 else []
    c.check([(o["source"], o["cpu"], o["CPU_GetProcessorSignature"]) for o in lines] ==
            [(two, 0, 0x633), (two, 1, 0x673), (p55c, 0, 0x543)],
            "--cpu all: each processor of each dump in turn", repr(out + err))
    status, out, err, _ = c.run(["--replay", two, "--cpu", "1"])
    c.check(status == 0 and ("Source         %s (cpuid -r dump, processor 1)" % two) in out.splitlines() and
            "Signature      0x00000673  type 0, family 6, model 7, stepping 3" in out.splitlines(),
            "the text report names the processor", out + err)
    status, out, err, _ = c.run(["--replay", two])
    c.check(status == 0 and ("Source         %s (cpuid -r dump)" % two) in out.splitlines() and
            "Signature      0x00000633  type 0, family 6, model 3, stepping 3" in out.splitlines(),
            "without --cpu the first processor, as before", out + err)

    # A dump without processor N: its error line, and the others go on.
    status, out, err, _ = c.run(["--json", "--replay", two, p55c, "--cpu", "1"])
    c.check(status == 2 and [json.loads(line)["source"] for line in out.splitlines()] == [two] and
            err == p55c + ": the dump has no processor 1 (it has 1 processor: 0)\n",
            "a dump without processor N: its error line, the others reported", "%d %r %r" % (status, out, err))
    c.error("processor 7 of two", ["--replay", two, "--cpu", "7"],
            re.escape(two) + r": the dump has no processor 7 \(it has 2 processors: 0 to 1\)")
    # A processor is read up to its end: a fault after it is found when a later one is asked for.
    status, out, err, _ = c.run(["--json", "--replay", cut])
    c.check(status == 0 and json.loads(out)["CPU_GetProcessorSignature"] == 0x633 and err == "",
            "a fault after the first processor leaves the first one's replay alone", repr(out + err))
    status, out, err, _ = c.run(["--json", "--replay", cut, "--cpu", "all"])
    c.check(status == 2 and [json.loads(line)["cpu"] for line in out.splitlines()] == [0] and
            err == cut + ":4: expected 4 registers\n",
            "--cpu all: the processors before a fault reported, then its error line", "%d %r %r" % (status, out, err))

    # The dump written again: each chosen processor's block, numbered as in the dump.
    status, out, err, _ = c.run(["--replay", two, "--dump", "--cpu", "1"])
    c.check(status == 0 and out == "CPU 1:\n" + DUMPS["two-cpus.txt"].split("CPU 1:\n")[1] and err == "",
            "--dump --cpu 1: the second block as it was recorded", repr(out + err))
    status, out, err, _ = c.run(["--replay", two, "--dump", "--cpu", "all"])
    c.check(status == 0 and out == DUMPS["two-cpus.txt"] and err == "",
            "--dump --cpu all: every block as it was recorded", repr(out + err))
    status, again, err, _ = c.run(["--json", "--replay", "-", "--cpu", "all"], out.encode())
    c.check(status == 0 and [(json.loads(line)["cpu"], json.loads(line)["CPU_GetProcessorSignature"])
                             for line in again.splitlines()] == sorted(signatures.items()),
            "--dump --cpu all replays processor by processor", repr(again + err))
    c.error("--dump --cpu of a processor past the last", ["--replay", p55c, "--dump", "--cpu", "1"],
            re.escape(p55c) + r": the dump has no processor 1 \(it has 1 processor: 0\)")


def escaping(c):
    cases = [
        # dump               key                                  expected value
        ("odd-vendor.txt",   "CPU_GetVendor",                     '"\\\x01\xe9ABCDEFGH'),
        ("odd-vendor.txt",   "CPU_GetProcessorName",              "Unknown CPU - Family 5 Model 2"),
        ("odd-brand.txt",    "CPU_GetProcessorName",              '  Q"\\\x7f\xff\nZ'),
        ("odd-brand.txt",    "CPU_GetProcessorNameWithSuffixes",  '  Q"\\\x7f\xff\nZ (MMX)'),
        ("nul-vendor.txt",   "CPU_GetVendor",                     "Genu"),
        ("nul-vendor.txt",   "CPU_GetProcessorName",              "80486"),
    ]
    for dump, key, value in cases:
        status, out, err, result = c.run(["--replay", c.path(dump), "--json"])
        raw = result.stdout
        ascii_only = all(0x20 <= b < 0x7F or b in b"\r\n" for b in raw)
        printed = json.loads(out) if status == 0 else {}
        c.check(ascii_only and printed.get(key) == value, "%s: %s is %r" % (dump, key, value),
                "got %r from %r" % (printed.get(key), raw))
    status, out, err, _ = c.run(["--replay", c.path("odd-vendor.txt")])
    c.check('Vendor         ""\\x5C\\x01\\xE9ABCDEFGH"' in out.splitlines(), "the text report shows odd bytes as \\xNN",
            out + err)


def vendors(c):
    """The vendor as the processor gave it, quoted; "no CPUID" only for a
    processor without CPUID, never for a recorded one, which has it."""
    cases = [
        # dump                 text line                              JSON value
        (P55C,                 'Vendor         "GenuineIntel"',       "GenuineIntel"),
        ("empty-vendor.txt",   'Vendor         ""',                   ""),
        ("nul-vendor.txt",     'Vendor         "Genu"',               "Genu"),
        ("blank-vendor.txt",   'Vendor         " Genuine "X "',       ' Genuine "X '),
    ]
    for dump, line, value in cases:
        status, out, err, _ = c.run(["--replay", c.path(dump)])
        lines = out.splitlines()
        c.check(status == 0 and line in lines and "no CPUID" not in out, "%s: the text report shows %r" % (dump, line),
                out + err)
        c.check(c.json_of(["--replay", c.path(dump), "--json"]).get("CPU_GetVendor") == value,
                "%s: CPU_GetVendor is %r" % (dump, value))
    status, out, err, _ = c.run(["--replay", c.path("empty-vendor.txt")])
    c.check(status == 0 and "Signature      0x00000543  type 0, family 5, model 4, stepping 3" in out.splitlines(),
            "an empty vendor beside the signature CPUID gave", out + err)


def unwritable_output(c):
    """Output that cannot be written (a full disk, a closed descriptor) is
    an error: one line on standard error and exit status 2, never success."""
    p55c = c.path(P55C)
    commands = [
        # what                the tool's arguments
        ("the report",        []),
        ("the JSON report",   ["--json"]),
        ("a replay",          ["--replay", p55c]),
        ("a JSON replay",     ["--json", "--replay", p55c]),
        ("the help",          ["--help"]),
        ("the version",       ["--version"]),
        ("the JSON version",  ["-V", "--json"]),
        ("the measurement",   ["--measure"]),
        ("the dump",          ["--dump"]),
        ("every dump",        ["--dump", "--all-cpus"]),
    ]
    message = r"tarnelcpu: cannot write the output: .+"
    for what, arguments in commands:
        with open("/dev/full", "wb") as full:
            result = tarnel_tool_run.run(c.runner, [c.tool] + arguments, stdout=full)
        err = tarnel_tool_run.text_of(result.stderr).splitlines()
        c.check(result.returncode == 2 and len(err) == 1 and re.fullmatch(message, err[0]) is not None,
                "%s into a full disk" % what, "exit status %d, stderr %r" % (result.returncode, err))
        result = tarnel_tool_run.run(c.runner, [c.tool] + arguments, stdout=subprocess.DEVNULL, close_stdout=True)
        err = tarnel_tool_run.text_of(result.stderr).splitlines()
        c.check(result.returncode == 2 and len(err) == 1 and re.fullmatch(message, err[0]) is not None,
                "%s into a closed standard output" % what, "exit status %d, stderr %r" % (result.returncode, err))
    # An error that printed nothing on standard output stays that error.
    result = tarnel_tool_run.run(c.runner, [c.tool, "--bogus"], stdout=subprocess.DEVNULL, close_stdout=True)
    err = tarnel_tool_run.text_of(result.stderr).splitlines()
    c.check(result.returncode == 2 and len(err) == 1 and err[0].startswith("tarnelcpu: unknown option"),
            "a usage error with standard output closed", repr(err))


def this_processor(c):
    status, out, err, _ = c.run([])
    c.check(status == 0 and "Source         this processor" in out, "the text report of this processor", out + err)
    printed = c.json_of(["--json"])
    c.check(printed.get("SignatureModelField") == (printed.get("CPU_GetProcessorSignature", 0) >> 4) & 0xF,
            "SignatureModelField is bits 7-4 of the signature", repr(printed))
    c.check(list(printed) == report_keys.KEYS and printed["schemaVersion"] == report_keys.SCHEMA_VERSION,
            "the report's keys in order, \"schemaVersion\": %d last" % report_keys.SCHEMA_VERSION, repr(list(printed)))
    replayed = c.json_of(["--json", "--replay", c.path(P55C)])
    c.check(list(replayed) == report_keys.KEYS and replayed["schemaVersion"] == report_keys.SCHEMA_VERSION,
            "a replay's keys in order, \"schemaVersion\": %d last" % report_keys.SCHEMA_VERSION, repr(list(replayed)))
    explained = c.json_of(["--json", "--explain", "--replay", c.path(P55C)])
    c.check(list(explained) == report_keys.KEYS[:-1] + ["explanation", "schemaVersion"],
            "--explain adds \"explanation\" before \"schemaVersion\"", repr(list(explained)))

    printed = c.json_of(["--measure", "--json"])
    keys = ["family", "features", "cycles", "micros", "rawFreq", "normFreq", "NormalizeSpeed"]
    c.check(list(printed) == keys, "--measure --json prints %s" % keys, repr(printed))
    if list(printed) == keys and printed["micros"] > 0:
        raw = printed["cycles"] // printed["micros"]
        c.check(printed["rawFreq"] == raw and printed["normFreq"] in (raw, raw + 1),
                "the measured frequencies agree with cycles / micros", repr(printed))
    status, out, err, _ = c.run(["--measure"])
    c.check(status == 0 and re.search(r"^normFreq +\d+ MHz$", out, re.M) is not None, "the text measurement", out + err)

    status, out, err, _ = c.run(["--help"])
    c.check(status == 0 and all(o in out for o in ("--replay PATH...", "--dump", "--all-cpus", "-V")) and err == "",
            "--help", out + err)
    c.check(c.run(["-h"])[1] == out, "-h is --help")
    status, out, err, _ = c.run(["--version"])
    version = re.fullmatch(r"tarnelcpu (\d+\.\d+\.\d+)\n", out)
    c.check(status == 0 and version is not None, "--version", out + err)
    c.check(c.run(["-V"])[1] == out, "-V is --version")
    for arguments in (["--version", "--json"], ["--json", "-V"]):
        printed = c.json_of(arguments)
        c.check(version is not None and printed == {"tarnelcpu": version.group(1)},
                "%s prints {\"tarnelcpu\": VERSION}" % " ".join(arguments), repr(printed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("--library")
    parser.add_argument("tool")
    parser.add_argument("corpus")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        for name, text in DUMPS.items():
            with open(os.path.join(scratch, name), "w", encoding="ascii") as f:
                f.write(text)
        with open(os.path.join(arguments.corpus, P55C), "rb") as f, open(os.path.join(scratch, "-x.txt"), "wb") as g:
            g.write(f.read())
        checks = Checks(arguments.runner, arguments.tool, arguments.corpus, scratch)
        for group in (usage_errors, option_placement, dump_errors, replays, replayed_dumps, chosen_processors, archives,
                      matched_files, escaping, vendors, unwritable_output, this_processor):
            group(checks)
        if arguments.library:
            library(checks, arguments.library)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
