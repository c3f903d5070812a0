#!/usr/bin/env python3
"""tarnelcpu --dump on the processor it runs on: the dump is in the format of
`cpuid -r`, holds every basic and extended leaf up to the maxima, the
hypervisor's leaves where leaf 1 says there is one, and leaf 2 as often as
its count byte says, and replaying it gives the report of the
processor itself: `TOOL --dump | TOOL --json --replay -` prints what
`TOOL --json` prints, in every key but the speed (a replay has none). An
extended maximum that looks like none (beyond 0x8000FFFF) ends the walk at
0x80000000, but the detection pass of a vendor it asks still reads
0x80000001 to 0x80000004 by it, so the dump holds them too. With --all-cpus
there is one block for each processor, in ascending order.

Where `cpuid` is given, the dump is compared with its `cpuid -r`: the leaves
that vary neither by core nor by time (leaf 0, leaf 1 EAX, 0x80000000 to
0x80000004) have the same values, and, processor by processor (both pinned
to it), the same leaves and sub-leaves are listed and leaf 1 reports the same
initial APIC ID.

    dump_round_trip.py [--runner WORD]... [--cpuid CPUID] --vendor-table WORD... TOOL

The vendors whose extended leaves the pass reads are the vendor table's, as
tarnel_print_table prints it: the --vendor-table words run it.
"""
import argparse
import json
import re
import subprocess
import sys

import tarnel_tool_run
import tables  # tarnel_tool_run puts tests/support on the path
import report_keys  # from tests/support, which tarnel_tool_run puts on the path

LINE = re.compile(r"   0x([0-9a-f]{8}) 0x([0-9a-f]{2,8}): eax=0x([0-9a-f]{8}) ebx=0x([0-9a-f]{8}) "
                  r"ecx=0x([0-9a-f]{8}) edx=0x([0-9a-f]{8})")
HEADER = re.compile(r"CPU(?: (\d+))?:")
EXTENDED_BASE = 0x80000000
HYPERVISOR_BASE, HYPERVISOR_WINDOW, HYPERVISOR_BIT = 0x40000000, 0xFF, 0x80000000
TRANSMETA_BASE, CENTAUR_BASE = 0x80860000, 0xC0000000
EXTENDED_WINDOW = 0xFFFF  # an extended maximum lies within 0x80000000..0x8000FFFF
BASIC_BOUND = 0xFFFF
DESCRIPTOR_LEAF = 2
# The leaves that are the same on every core at every moment.
STABLE = [0x00000000, 0x00000001, 0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80000004]
# cpuid -r writes them whole except leaf 1: its EBX holds the APIC ID, its ECX an OS-controlled bit.
STABLE_REGISTERS = {0x00000001: (0,)}
# Leaves whose sub-leaves beyond 0 the cpuid tool of Debian 12 does not walk; the dump follows
# the manufacturer's description of them.
WALKED_BEYOND_CPUID = {0x1E, 0x24}
CACHE_PROPERTIES = 0x8000001D  # the dump always has sub-leaf 0; cpuid -r leaves out a null one
FEATURES_LEAF, LAST_BRAND_LEAF = 0x80000001, 0x80000004


def parse(text):
    """[(cpu number, [(leaf, sub-leaf, (eax, ebx, ecx, edx))])] and the lines that fit neither form."""
    blocks, strays = [], []
    for line in text.splitlines():
        header, found = HEADER.fullmatch(line), LINE.fullmatch(line)
        if header:
            blocks.append((int(header.group(1) or 0), []))
        elif found and blocks:
            values = [int(v, 16) for v in found.groups()]
            blocks[-1][1].append((values[0], values[1], tuple(values[2:])))
        else:
            strays.append(line)
    return blocks, strays


def first_answer(lines, leaf):
    for got_leaf, sub, registers in lines:
        if got_leaf == leaf and sub == 0:
            return registers
    return None


def ranges(lines):
    """The highest basic leaf and the highest extended one the dump holds, as the processor stated them."""
    basic = min(first_answer(lines, 0)[0], BASIC_BOUND)
    extended = first_answer(lines, EXTENDED_BASE)[0]
    if not EXTENDED_BASE <= extended <= EXTENDED_BASE + EXTENDED_WINDOW:
        extended = EXTENDED_BASE
    return basic, extended


def optional_ranges(lines):
    """The leaves of the ranges only some processors have, as the dump must
    hold them: the hypervisor's (0x40000000 where leaf 1 ECX bit 31 is set,
    and on to its maximum where that lies in its 256 leaves), and 0x80860000
    and 0xC0000000 where their first leaf answers a maximum in them. A range
    the dump lacks was not answered: the processor is not asked again here."""
    leaves = []
    leaf1 = first_answer(lines, 1)
    hypervisor = first_answer(lines, HYPERVISOR_BASE)
    bit = leaf1 is not None and leaf1[2] & HYPERVISOR_BIT != 0
    answered = hypervisor is not None and HYPERVISOR_BASE <= hypervisor[0] <= HYPERVISOR_BASE + HYPERVISOR_WINDOW
    if answered:
        leaves += list(range(HYPERVISOR_BASE, hypervisor[0] + 1))
    elif bit:
        leaves.append(HYPERVISOR_BASE)
    for base in (TRANSMETA_BASE, CENTAUR_BASE):
        first = first_answer(lines, base)
        if first is not None and base <= first[0] <= base + EXTENDED_WINDOW:
            leaves += list(range(base, first[0] + 1))
    return leaves


def vendor(lines):
    leaf0 = first_answer(lines, 0)
    return b"".join(v.to_bytes(4, "little") for v in (leaf0[1], leaf0[3], leaf0[2])).decode("latin-1")


def read_by_the_pass(lines, extended_vendors):
    """The extended leaves the detection pass reads beyond the walk: by an
    extended maximum that the walk takes for none."""
    stated = first_answer(lines, EXTENDED_BASE)[0]
    if vendor(lines).lower() not in extended_vendors or EXTENDED_BASE <= stated <= EXTENDED_BASE + EXTENDED_WINDOW:
        return []
    leaves = [FEATURES_LEAF] if stated >= FEATURES_LEAF else []
    return leaves + (list(range(FEATURES_LEAF + 1, LAST_BRAND_LEAF + 1)) if stated >= LAST_BRAND_LEAF else [])


def check_block(c, name, lines, extended_vendors):
    """Every leaf of both ranges at sub-leaf 0 and those the pass reads beyond
    them, in ascending order, and leaf 2 as often as its count byte says."""
    if not c.check(first_answer(lines, 0) is not None and first_answer(lines, EXTENDED_BASE) is not None,
                   "%s: leaves 0 and 0x80000000 are there" % name):
        return
    basic, extended = ranges(lines)
    wanted = (list(range(0, basic + 1)) + list(range(EXTENDED_BASE, extended + 1)) +
              read_by_the_pass(lines, extended_vendors) + optional_ranges(lines))
    at_zero = sorted({leaf for leaf, sub, _ in lines if sub == 0})
    c.check(at_zero == sorted(wanted),
            "%s: every leaf 0..0x%x and 0x80000000..0x%x at sub-leaf 0, the hypervisor's and the other ranges "
            "where answered, and those the pass reads" % (name, basic, extended),
            "missing %s, extra %s" % ([hex(x) for x in sorted(set(wanted) - set(at_zero))],
                                      [hex(x) for x in sorted(set(at_zero) - set(wanted))]))
    leaves = [leaf for leaf, _, _ in lines]
    c.check(leaves == sorted(leaves), "%s: leaves in ascending order" % name)
    if basic >= DESCRIPTOR_LEAF:
        count = max(first_answer(lines, DESCRIPTOR_LEAF)[0] & 0xFF, 1)
        executions = [sub for leaf, sub, _ in lines if leaf == DESCRIPTOR_LEAF]
        c.check(executions == [0] * count, "%s: leaf 2 executed %d time(s), each written as sub-leaf 0" % (name, count),
                repr(executions))


def report(c, runner, arguments, stdin=b""):
    """What the tool printed, as text and as bytes; it must succeed and say nothing on standard error
    (but for the emulator's warnings about features it does not emulate)."""
    result = tarnel_tool_run.run(runner, arguments, stdin)
    out, err = tarnel_tool_run.text_of(result.stdout), tarnel_tool_run.text_of(result.stderr)
    err = "".join(line for line in err.splitlines(keepends=True)
                  if not line.startswith(("qemu-i386: warning:", "qemu-x86_64: warning:")))
    c.check(result.returncode == 0 and err == "", " ".join(arguments[1:]) + " succeeds",
            "exit status %d, stderr %r" % (result.returncode, err))
    return out, result.stdout


def json_of(c, what, text):
    try:
        return json.loads(text)
    except ValueError:
        c.check(False, what + " is JSON", repr(text))
        return {}


def round_trip(c, runner, tool, dump_bytes, what):
    """The replayed dump reports what this processor reports, the speed apart."""
    own = json_of(c, "the report", report(c, runner, [tool, "--json"])[0])
    replayed = json_of(c, "the replay", report(c, runner, [tool, "--json", "--replay", "-"], dump_bytes)[0])
    c.check(len(own) > 0 and report_keys.as_a_dump_records(replayed) == report_keys.as_a_dump_records(own) and
            set(replayed) == set(own),
            "%s | --json --replay - equals --json but for the speed (and Wine's version)" % what,
            "\n  own      %r\n  replayed %r" % (own, replayed))
    own_text = report(c, runner, [tool])[0].splitlines()
    replayed_text = report(c, runner, [tool, "--replay", "-"], dump_bytes)[0].splitlines()

    def comparable(lines):
        return [report_keys.text_as_a_dump_records(line) for line in lines
                if not line.startswith(("Source ", "Speed "))]
    c.check(comparable(own_text) == comparable(replayed_text) and len(comparable(own_text)) > 0,
            "%s | --replay - gives the same text report but for the source and speed (and Wine's version)" % what,
            "\n  own      %r\n  replayed %r" % (own_text, replayed_text))
    return own


def compare_with_cpuid(c, cpuid, single, every):
    """Our dump against cpuid -r on the same machine."""
    theirs_one, _ = parse(subprocess.run([cpuid, "-r", "-1"], stdout=subprocess.PIPE, timeout=120).stdout.decode())
    if not c.check(len(theirs_one) == 1, "cpuid -r -1 gives one processor"):
        return
    for leaf in STABLE:
        ours, theirs = first_answer(single, leaf), first_answer(theirs_one[0][1], leaf)
        if ours is None and theirs is None:
            continue
        registers = STABLE_REGISTERS.get(leaf, (0, 1, 2, 3))
        same = ours is not None and theirs is not None and all(ours[r] == theirs[r] for r in registers)
        c.check(same, "leaf 0x%08x as cpuid -r gives it (%s)" % (leaf, "/".join("eax ebx ecx edx".split()[r] for r in registers)),
                "ours %r, cpuid's %r" % (ours, theirs))

    theirs_all, _ = parse(subprocess.run([cpuid, "-r"], stdout=subprocess.PIPE, timeout=120).stdout.decode())
    c.check([n for n, _ in every] == [n for n, _ in theirs_all], "the same processors as cpuid -r",
            "ours %r, cpuid's %r" % ([n for n, _ in every], [n for n, _ in theirs_all]))
    theirs_by_cpu = dict(theirs_all)
    for number, ours in every:
        theirs = theirs_by_cpu.get(number)
        if theirs is None:
            continue
        ours_apic, theirs_apic = first_answer(ours, 1)[1] >> 24, first_answer(theirs, 1)[1] >> 24
        c.check(ours_apic == theirs_apic, "CPU %d: the initial APIC ID cpuid -r reads there (pinned alike)" % number,
                "ours %d, cpuid's %d" % (ours_apic, theirs_apic))
        basic, extended = ranges(ours)
        hypervisor = [leaf for leaf in optional_ranges(ours) if leaf < EXTENDED_BASE]

        def listed(lines):
            keys = set()
            for leaf, sub, _ in lines:
                in_range = leaf <= basic or EXTENDED_BASE <= leaf <= extended or leaf in hypervisor
                if not in_range or leaf == DESCRIPTOR_LEAF or (leaf in WALKED_BEYOND_CPUID and sub > 0):
                    continue
                keys.add((leaf, sub))
            return keys
        ours_keys, theirs_keys = listed(ours), listed(theirs)
        if not any(leaf == CACHE_PROPERTIES for leaf, _ in theirs_keys):
            ours_keys.discard((CACHE_PROPERTIES, 0))
        c.check(ours_keys == theirs_keys, "CPU %d: the leaves and sub-leaves cpuid -r lists" % number,
                "only ours %s, only cpuid's %s" % (sorted((hex(a), b) for a, b in ours_keys - theirs_keys),
                                                   sorted((hex(a), b) for a, b in theirs_keys - ours_keys)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("--cpuid")
    parser.add_argument("--vendor-table", action="append", required=True)
    parser.add_argument("tool")
    arguments = parser.parse_args()
    runner, tool = arguments.runner, arguments.tool
    c = tarnel_tool_run.Checks()
    # The vendors whose extended leaves the detection pass reads, in any letter case.
    extended_vendors = {row["vendor"].lower() for row in tables.read(arguments.vendor_table, "vendors")
                        if row["readsExtendedLeaves"]}
    c.check(len(extended_vendors) > 0, "the vendor table names vendors whose extended leaves are read")

    text, dump_bytes = report(c, runner, [tool, "--dump"])
    blocks, strays = parse(text)
    c.check(strays == [] and len(blocks) == 1 and blocks[0][0] == 0 and text.startswith("CPU 0:\n"),
            "--dump writes one block, 'CPU 0:', of cpuid -r lines", "strays %r" % strays[:3])
    single = blocks[0][1] if blocks else []
    check_block(c, "--dump", single, extended_vendors)
    print("      %d lines, leaves up to 0x%x and 0x%x" % ((len(single),) + ranges(single)) if single else "")
    own = round_trip(c, runner, tool, dump_bytes, "--dump")

    text, every_bytes = report(c, runner, [tool, "--dump", "--all-cpus"])
    every, strays = parse(text)
    numbers = [n for n, _ in every]
    c.check(strays == [] and len(every) >= 1 and numbers == sorted(set(numbers)),
            "--dump --all-cpus writes a block for each processor, in ascending order", "%r, strays %r" % (numbers, strays[:3]))
    print("      processors %s" % numbers)
    for number, lines in every:
        check_block(c, "CPU %d" % number, lines, extended_vendors)
        for leaf in STABLE:
            registers = STABLE_REGISTERS.get(leaf, (0, 1, 2, 3))
            ours, first = first_answer(lines, leaf), first_answer(single, leaf)
            c.check((ours is None and first is None) or (ours is not None and first is not None and
                                                         all(ours[r] == first[r] for r in registers)),
                    "CPU %d: leaf 0x%08x as on the processor --dump ran on" % (number, leaf))
    replayed = json_of(c, "the replay of every processor",
                       report(c, runner, [tool, "--json", "--replay", "-"], every_bytes)[0])
    c.check(report_keys.as_a_dump_records(replayed) == report_keys.as_a_dump_records(own),
            "--dump --all-cpus | --json --replay - reports the first processor", repr(replayed))

    if arguments.cpuid:
        compare_with_cpuid(c, arguments.cpuid, single, every)

    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
