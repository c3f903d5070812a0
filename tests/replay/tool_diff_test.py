#!/usr/bin/env python3
"""tarnelcpu --diff A B: two recorded processors compared.

- The hybrid Raptor Lake's performance core (processor 0) against an
  efficiency core (16): every entry that differs, register by register and
  bit by bit, and every entry only one holds, as dump_entries.py (a reading
  of the formats of its own) pairs them; the exports alike, exit status 0.
- A Pentium against a Pentium MMX: the exports that report differently are
  those whose values differ in the two --replay --json reports, with those
  values; exit status 1.
- The same processor in two formats compares alike: every dump of the corpus
  against its --replay FILE --dump, each libcpuid conversion against the
  dump it came from, and a dump against itself through standard input.
- Pairing: leaf 2 executed twice against once, InstLatx64's untagged repeated
  lines against cpuid -r's tagged sub-leaves, a sub-leaf only one holds.
- Errors: a malformed dump (its file and line), a missing one, a processor
  past the last, and the usage errors, each one line and exit status 2.

    tool_diff_test.py [--runner WORD]... TOOL CORPUS ARCHIVE
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import sys
import tempfile

import dump_entries
import tarnel_tool_run

RAPTOR_LAKE = "GenuineIntel00B0671_RaptorLake_01_CPUID.txt"
P54C = "intel-p54c-0526.cpuid-r.txt"
P55C = "intel-p55c-mmx-0543.cpuid-r.txt"
REGISTERS = ("eax", "ebx", "ecx", "edx")
META_KEYS = ("SignatureModelField", "schemaVersion", "source", "cpu")

LEAF_0 = "CPUID 00000000: 00000004-756E6547-6C65746E-49656E69\n"
LEAF_1 = "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
# Crafted dumps for the pairing of entries.
DUMPS = {
    # Leaf 2 executed twice (its count byte says 2), then once.
    "leaf2-twice.txt": LEAF_0 + LEAF_1 + "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
                                         "CPUID 00000002: 03020102-00000000-00000000-0C040844\n",
    "leaf2-once.txt": LEAF_0 + LEAF_1 + "CPUID 00000002: 03020102-00000000-00000000-0C040843\n",
    # Leaf 4's sub-leaves, untagged as InstLatx64 lists them, and tagged as cpuid -r writes them.
    "leaf4-untagged.txt": LEAF_0 + LEAF_1 + "CPUID 00000002: 03020101-00000000-00000000-0C040843\n"
                                            "CPUID 00000004: 04000121-01C0003F-0000003F-00000000\n"
                                            "CPUID 00000004: 04000122-01C0003F-0000003F-00000000\n"
                                            "CPUID 00000004: 04000143-00C0003F-00000FFF-00000001\n",
    "leaf4-tagged.txt": "CPU 0:\n"
                        "   0x00000000 0x00: eax=0x00000004 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
                        "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
                        "   0x00000002 0x00: eax=0x03020101 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
                        "   0x00000004 0x00: eax=0x04000121 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000\n"
                        "   0x00000004 0x01: eax=0x04000122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000\n"
                        "   0x00000004 0x02: eax=0x04000143 ebx=0x00c0003f ecx=0x00000fff edx=0x00000001\n"
                        "   0x00000004 0x03: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n",
    "malformed.txt": LEAF_0 + "CPUID 00000001: 00000633-00000000\n",
}


class Checks(tarnel_tool_run.Checks):
    def __init__(self, runner, tool, corpus, archive, scratch):
        super().__init__()
        self.runner, self.tool, self.scratch = runner, tool, scratch
        self.corpus, self.archive = corpus, archive

    def path(self, name):
        for folder in (self.corpus, self.archive):
            if os.path.exists(os.path.join(folder, name)):
                return os.path.join(folder, name)
        return os.path.join(self.scratch, name)

    def run(self, arguments, stdin=b""):
        result = tarnel_tool_run.run(self.runner, [self.tool] + arguments, stdin)
        return result.returncode, tarnel_tool_run.text_of(result.stdout), tarnel_tool_run.text_of(result.stderr)

    def diff_json(self, what, arguments, status, stdin=b""):
        """The JSON object of --json --diff ARGUMENTS, which must end with `status` and say nothing on stderr."""
        code, out, err = self.run(["--json", "--diff"] + arguments, stdin)
        try:
            value = json.loads(out)
        except ValueError:
            value = None
        self.check(code == status and err == "" and isinstance(value, dict),
                   "%s: --json --diff ends with status %d" % (what, status),
                   "exit status %d, %r" % (code, (out + err)[:400]))
        return value if isinstance(value, dict) else {}

    def report(self, arguments):
        code, out, err = self.run(["--json", "--replay"] + arguments)
        return {k: v for k, v in json.loads(out).items() if k not in META_KEYS} if code == 0 else {}


def registers(values):
    return dict(zip(REGISTERS, values))


def expected_entries(a, b):
    """What --diff must find of two processors' entries, paired by leaf,
    sub-leaf and execution: [{leaf, subLeaf, execution, a, b, bits?}]."""
    def grouped(entries):
        groups = {}
        for leaf, sub, values in entries:
            groups.setdefault((leaf, sub), []).append(values)
        return groups
    in_a, in_b = grouped(a), grouped(b)
    expected = []
    for key in sorted(set(in_a) | set(in_b)):
        runs_a, runs_b = in_a.get(key, []), in_b.get(key, [])
        for n in range(max(len(runs_a), len(runs_b))):
            va = runs_a[n] if n < len(runs_a) else None
            vb = runs_b[n] if n < len(runs_b) else None
            if va == vb:
                continue
            entry = {"leaf": key[0], "subLeaf": key[1], "execution": n + 1,
                     "a": registers(va) if va else None, "b": registers(vb) if vb else None}
            if va and vb:
                entry["bits"] = {name: [bit for bit in range(32) if (x ^ y) >> bit & 1]
                                 for name, x, y in zip(REGISTERS, va, vb) if x != y}
            expected.append(entry)
    return expected


def bit_ranges(bits):
    """'bit 30', 'bits 31-27, 14': the runs of `bits`, from the highest."""
    runs = []
    for bit in sorted(bits, reverse=True):
        if runs and runs[-1][1] == bit + 1:
            runs[-1][1] = bit
        else:
            runs.append([bit, bit])
    return ("bits " if len(bits) > 1 else "bit ") + ", ".join(
        "%d" % high if high == low else "%d-%d" % (high, low) for high, low in runs)


def expected_text_lines(entry):
    key = "   0x%08X 0x%02X" % (entry["leaf"], entry["subLeaf"])
    if entry["a"] is None or entry["b"] is None:
        side = "A" if entry["a"] else "B"
        values = entry["a"] or entry["b"]
        return ["%s  only in %s: %s" % (key, side, " ".join("%s=0x%08X" % (r, values[r]) for r in REGISTERS))]
    return ["%s  %s 0x%08X -> 0x%08X  %s" % (key, r, entry["a"][r], entry["b"][r], bit_ranges(entry["bits"][r]))
            for r in REGISTERS if r in entry["bits"]]


def hybrid_cores(c):
    """Processor 0 against processor 16 of the Raptor Lake: entries apart, exports alike."""
    dump = c.path(RAPTOR_LAKE)
    with open(dump, encoding="latin-1") as f:
        processors = dump_entries.processors(f.read())
    expected = expected_entries(processors[0], processors[16])
    leaves = sorted({e["leaf"] for e in expected})
    c.check(len(leaves) == 11, "the Raptor Lake's processors 0 and 16 differ in 11 leaves, as its README says",
            [hex(leaf) for leaf in leaves])

    found = c.diff_json("Raptor Lake 0 against 16", [dump, dump, "--cpu", "0,16"], 0)
    c.check(found.get("entries") == expected, "every entry that differs, and each only one holds, bit by bit",
            "\n  found    %r\n  expected %r" % (found.get("entries"), expected))
    c.check(found.get("exports") == {} and found.get("exportsAgree") is True, "no export reports differently",
            repr(found.get("exports")))
    c.check([found.get(side) for side in ("a", "b")] == [{"source": dump, "cpu": 0, "format": "InstLatx64"},
                                                         {"source": dump, "cpu": 16, "format": "InstLatx64"}],
            "\"a\" and \"b\" name the dump, the processor and the format", repr([found.get("a"), found.get("b")]))

    code, out, err = c.run(["--diff", dump, dump, "--cpu=0,16"])
    lines = out.splitlines()
    body = [line for e in expected for line in expected_text_lines(e)]
    c.check(code == 0 and err == "" and lines == [
        "A              %s (InstLatx64 dump, processor 0)" % dump,
        "B              %s (InstLatx64 dump, processor 16)" % dump,
        "Entries        differ in 11 leaves"] + body + ["Exports        none reports differently"],
        "the text: the processors, a line for each register that differs and each entry one holds alone",
        "exit status %d, %r" % (code, out + err))
    # Processor 16 against itself, chosen for both by --cpu N.
    code, out, err = c.run(["--diff", dump, dump, "--cpu", "16"])
    c.check(code == 0 and out.splitlines()[2] == "Entries        alike: %d in each" % len(processors[16]),
            "--cpu N chooses processor N of both", out + err)


def differing_processors(c):
    """A Pentium against a Pentium MMX: the exports whose reports differ."""
    p54c, p55c = c.path(P54C), c.path(P55C)
    a, b = c.report([p54c]), c.report([p55c])
    differing = {k: {"a": a[k], "b": b[k]} for k in a if a[k] != b.get(k)}
    c.check("CPU_GetMMXSupport" in differing and "CPU_GetProcessorNameWithSuffixes" in differing,
            "the Pentium and the Pentium MMX report differently", repr(differing))
    found = c.diff_json("P54C against P55C", [p54c, p55c], 1)
    c.check(found.get("exports") == differing and list(found.get("exports", {})) == [k for k in a if k in differing],
            "the exports whose reports differ, in the report's order, with both values",
            "\n  found    %r\n  expected %r" % (found.get("exports"), differing))
    c.check(found.get("exportsAgree") is False, "\"exportsAgree\" is false", repr(found.get("exportsAgree")))
    code, out, err = c.run(["--diff", p54c, p55c])
    c.check(code == 1 and "Exports        %d report differently" % len(differing) in out.splitlines() and
            '   CPU_GetProcessorNameWithSuffixes  "Intel Pentium" -> "Intel Pentium (MMX)"' in out.splitlines() and
            "   CPU_GetMMXSupport                 0x00000000 -> 0x00800000" in out.splitlines(),
            "the text names each export with both values, exit status 1", "exit status %d, %r" % (code, out + err))


def same_processor_in_two_formats(c):
    """A dump and its conversion compare alike: nothing differs, exit status 0."""
    pairs = []
    for dump in sorted(glob.glob(os.path.join(c.corpus, "*.txt"))):
        code, out, _ = c.run(["--replay", dump, "--dump"])
        converted = os.path.join(c.scratch, "converted-" + os.path.basename(dump))
        with open(converted, "w", encoding="latin-1") as f:
            f.write(out)
        if c.check(code == 0, "%s converted by --replay --dump" % os.path.basename(dump)):
            pairs.append((dump, converted))
    for libcpuid in sorted(glob.glob(os.path.join(c.corpus, "*.libcpuid.txt"))):
        stem = libcpuid[: -len(".libcpuid.txt")]
        sources = [s for s in (stem + ".cpuid-r.txt", stem + ".instlat.txt") if os.path.exists(s)]
        pairs += [(libcpuid, source) for source in sources]
    c.check(len(pairs) > len(glob.glob(os.path.join(c.corpus, "*.libcpuid.txt"))), "there are pairs to compare")

    def alike(pair):
        return pair, c.run(["--diff", pair[0], pair[1]])
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for (a, b), (code, out, err) in pool.map(alike, pairs):
            lines = out.splitlines()
            c.check(code == 0 and len(lines) == 4 and lines[2].startswith("Entries        alike: ") and
                    lines[3] == "Exports        none reports differently",
                    "%s against %s: alike" % (os.path.basename(a), os.path.basename(b)),
                    "exit status %d, %r" % (code, out + err))

    p55c = c.path(P55C)
    with open(p55c, "rb") as f:
        text = f.read()
    found = c.diff_json("a dump against itself from standard input", ["-", p55c], 0, stdin=text)
    c.check(found.get("entries") == [] and found.get("a", {}).get("source") == "-",
            "standard input is one of the two", repr(found))


def pairing(c):
    """Entries paired by leaf, sub-leaf and execution."""
    twice, once = c.path("leaf2-twice.txt"), c.path("leaf2-once.txt")
    found = c.diff_json("leaf 2 twice against once", [twice, once], 0)
    c.check(found.get("entries") == [{"leaf": 2, "subLeaf": 0, "execution": 2, "b": None,
                                      "a": registers((0x03020102, 0, 0, 0x0C040844))}],
            "leaf 2's second execution is only in A", repr(found.get("entries")))
    code, out, _ = c.run(["--diff", once, twice])
    c.check("   0x00000002 0x00 execution 2  only in B: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 "
            "edx=0x0C040844" in out.splitlines(), "the text says which execution", out)
    untagged, tagged = c.path("leaf4-untagged.txt"), c.path("leaf4-tagged.txt")
    found = c.diff_json("untagged sub-leaves against tagged ones", [untagged, tagged], 0)
    c.check(found.get("entries") == [{"leaf": 4, "subLeaf": 3, "execution": 1, "a": None,
                                      "b": registers((0, 0, 0, 0))}],
            "InstLatx64's untagged lines of leaf 4 are its sub-leaves 0 to 2; sub-leaf 3 is only in B",
            repr(found.get("entries")))


def errors(c):
    p55c, malformed = c.path(P55C), c.path("malformed.txt")
    missing = os.path.join(c.scratch, "missing.txt")
    cases = [
        # what                                    arguments                                message
        ("a malformed dump: its file and line",   [malformed, p55c],                       re.escape(malformed) + r":2: expected 4 registers"),
        ("a dump that is not there",              [p55c, missing],                         re.escape(missing) + r": cannot open: .+"),
        ("a processor past the last",             [p55c, p55c, "--cpu", "0,1"],            re.escape(p55c) + r": the dump has no processor 1 \(it has 1 processor: 0\)"),
        ("one dump",                              [p55c],                                  r"tarnelcpu: --diff compares two dumps: give two FILEs.*"),
        ("three dumps",                           [p55c, p55c, p55c],                      r"tarnelcpu: --diff compares two dumps: give two FILEs.*"),
        ("--cpu all",                             [p55c, p55c, "--cpu", "all"],            r"tarnelcpu: --diff compares one processor of each dump.*"),
        ("--cpu of three numbers",                [p55c, p55c, "--cpu", "0,1,2"],          r"tarnelcpu: --cpu needs a processor's number.*"),
        ("--cpu with a number missing",           [p55c, p55c, "--cpu", "0,"],             r"tarnelcpu: --cpu needs a processor's number.*"),
        ("standard input twice",                  ["-", "-"],                              r"tarnelcpu: '-' \(standard input\) given twice.*"),
        ("--diff with --replay",                  [p55c, p55c, "--replay"],                r"tarnelcpu: --diff cannot be combined with --replay.*"),
        ("--diff with --dump",                    [p55c, p55c, "--dump"],                  r"tarnelcpu: --diff cannot be combined with .*--dump.*"),
        ("--diff with --registry-mhz",            [p55c, p55c, "--registry-mhz", "200"],   r"tarnelcpu: --registry-mhz applies only to --replay.*"),
        ("--diff twice",                          [p55c, "--diff", p55c],                  r"tarnelcpu: --diff given twice.*"),
    ]
    for what, arguments, message in cases:
        code, out, err = c.run(["--diff"] + arguments)
        lines = err.splitlines()
        c.check(code == 2 and out == "" and len(lines) == 1 and re.fullmatch(message, lines[0]) is not None,
                "--diff, %s: one error line, exit status 2" % what, "exit status %d, %r" % (code, out + err))
    # Both dumps are read: each gives its error line.
    code, out, err = c.run(["--diff", malformed, missing])
    c.check(code == 2 and out == "" and len(err.splitlines()) == 2, "two dumps that fail: two error lines",
            "exit status %d, %r" % (code, err))
    code, _, err = c.run(["--replay", p55c, "--cpu", "0,1"])
    c.check(code == 2 and err.startswith("tarnelcpu: --cpu N,M applies only to --diff"),
            "--cpu N,M without --diff is a usage error", err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("corpus")
    parser.add_argument("archive")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        for name, text in DUMPS.items():
            with open(os.path.join(scratch, name), "w", encoding="ascii") as f:
                f.write(text)
        checks = Checks(arguments.runner, arguments.tool, arguments.corpus, arguments.archive, scratch)
        for group in (hybrid_cores, differing_processors, same_processor_in_two_formats, pairing, errors):
            group(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
