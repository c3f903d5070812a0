#!/usr/bin/env python3
"""A hybrid processor's performance and efficiency cores, from one whole
InstLatx64 file: the eleven exports report the same on every logical
processor, though the blocks of the two kinds of core differ, and they
differ only in what no export reads.

    check_hybrid.py [--runner WORD]... TOOL DUMP

What the exports read of the CPUID answers, by (leaf, sub-leaf): the vendor
and highest basic leaf of leaf 0; the signature (EAX) and the feature flags
(EDX) of leaf 1; every register of leaf 2, the descriptors; the highest
extended leaf (EAX) of 0x80000000; the extended feature flags (EDX) of
0x80000001, 3DNow!; every register of 0x80000002 to 0x80000004, the brand.
Leaf 0x1A says which kind a core is (EAX bits 31-24: 0x40 a performance
core, 0x20 an efficiency core), so the file must hold both.
"""
import argparse
import json
import sys

import dump_entries
import tarnel_tool_run

ALL = (0, 1, 2, 3)
EAX, EDX = 0, 3
READ_BY_THE_EXPORTS = {
    (0x00000000, 0): ALL,
    (0x00000001, 0): (EAX, EDX),
    (0x00000002, 0): ALL,
    (0x80000000, 0): (EAX,),
    (0x80000001, 0): (EDX,),
    (0x80000002, 0): ALL,
    (0x80000003, 0): ALL,
    (0x80000004, 0): ALL,
}
HYBRID_LEAF = 0x1A
CORE_TYPES = {0x40: "performance", 0x20: "efficiency"}
REGISTER_NAMES = ("eax", "ebx", "ecx", "edx")


def core_type(entries):
    for leaf, sub, registers in entries:
        if (leaf, sub) == (HYBRID_LEAF, 0):
            return CORE_TYPES.get(registers[EAX] >> 24)
    return None


def differing_registers(a, b):
    """{(leaf, sub-leaf): [register indexes]} where two processors' first answers differ."""
    first_a, first_b = {}, {}
    for entries, first in ((a, first_a), (b, first_b)):
        for leaf, sub, registers in entries:
            first.setdefault((leaf, sub), registers)
    differing = {}
    for key in set(first_a) | set(first_b):
        ra, rb = first_a.get(key), first_b.get(key)
        indexes = list(ALL) if ra is None or rb is None else [i for i in ALL if ra[i] != rb[i]]
        if indexes:
            differing[key] = indexes
    return differing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("dump")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()

    with open(arguments.dump, encoding="latin-1") as f:
        processors = dump_entries.processors(f.read())
    kinds = [core_type(entries) for entries in processors]
    performance = [n for n, kind in enumerate(kinds) if kind == "performance"]
    efficiency = [n for n, kind in enumerate(kinds) if kind == "efficiency"]
    checks.check(performance and efficiency and len(performance) + len(efficiency) == len(processors),
                 "the dump holds performance and efficiency cores, and nothing else",
                 "performance %s, efficiency %s of %d" % (performance, efficiency, len(processors)))
    if not (performance and efficiency):
        return checks.finish()

    p, e = performance[0], efficiency[0]
    differing = differing_registers(processors[p], processors[e])
    leaves = sorted({leaf for leaf, _ in differing})
    checks.check(len(leaves) > 1, "the blocks of processor %d and %d differ, beyond leaf 0x1A" % (p, e),
                 "in leaves %s" % [hex(leaf) for leaf in leaves])
    read = sorted("%#x sub-leaf %d %s" % (leaf, sub, REGISTER_NAMES[i]) for (leaf, sub), indexes in differing.items()
                  for i in indexes if i in READ_BY_THE_EXPORTS.get((leaf, sub), ()))
    checks.check(not read, "they differ in %d leaves (%s), in no register the exports read"
                 % (len(leaves), ", ".join(hex(leaf) for leaf in leaves)), "; ".join(read))

    result = tarnel_tool_run.run(arguments.runner, [arguments.tool, "--json", "--replay", arguments.dump, "--cpu", "all"])
    reports = [json.loads(line) for line in tarnel_tool_run.text_of(result.stdout).splitlines()]
    checks.check(result.returncode == 0 and [r["cpu"] for r in reports] == list(range(len(processors))),
                 "--cpu all reports each of the %d processors" % len(processors),
                 "exit status %d, %d reports" % (result.returncode, len(reports)))
    answers = [{k: v for k, v in r.items() if k not in ("source", "cpu")} for r in reports]
    unlike = [r["cpu"] for r, a in zip(reports, answers) if a != answers[0]]
    checks.check(reports and not unlike,
                 "the exports report the same on every processor, performance (%d) and efficiency (%d) core alike"
                 % (p, e), "processors %s report otherwise than processor 0" % unlike)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
