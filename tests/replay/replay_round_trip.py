#!/usr/bin/env python3
"""tarnelcpu --replay FILE --dump over every dump of the folders given, in all
three formats: the conversion writes what the source recorded, every entry
of every processor one for one (read again here by dump_entries.py, a
reading of the formats of its own), and nothing more; it warns exactly
where the replay of the same file warns; the written dump replays as the
same processors and, converted once more, is the same text; and where
`cpuid` is given, `cpuid -f` decodes it, block by block, with the vendor the
replay reports.

    replay_round_trip.py [--runner WORD]... [--cpuid CPUID] TOOL FOLDER...
"""
import argparse
import json
import os
import re
import subprocess
import sys

import dump_entries
import dump_round_trip
import tarnel_tool_run

VENDOR_LINE = re.compile(r'^   vendor_id = "(.*)"$', re.MULTILINE)
DECODED_HEADER = re.compile(r"^CPU (\d+):$", re.MULTILINE)


def differences(written, recorded):
    """Where the written blocks and the recorded processors differ, at most five."""
    found = []
    if [number for number, _ in written] != list(range(len(recorded))):
        found.append("blocks %s for %d processors" % ([number for number, _ in written], len(recorded)))
    for (number, lines), entries in zip(written, recorded):
        for index in range(max(len(lines), len(entries))):
            got = lines[index] if index < len(lines) else None
            expected = entries[index] if index < len(entries) else None
            if got != expected:
                found.append("processor %d, line %d: written %s, recorded %s" % (number, index + 1, got, expected))
                break
    return found[:5]


def without_source(text):
    return [{k: v for k, v in json.loads(line).items() if k != "source"} for line in text.splitlines()]


def beyond_maxima(dump_text):
    """The basic and extended leaves of a written dump beyond the maxima its
    processors announce, which cpuid -r never writes and a conversion keeps
    as recorded (libcpuid records 32 basic leaves whatever the maximum;
    some processors answer past it): Debian 12's cpuid -f may crash on them
    (a leaf 0x1B with EAX 0x121, as qemu32 answers every leaf past its
    maximum of 4)."""
    blocks, _ = dump_round_trip.parse(dump_text)
    beyond = []
    for number, lines in blocks:
        basic = dump_round_trip.first_answer(lines, 0)[0]
        extended = (dump_round_trip.first_answer(lines, dump_round_trip.EXTENDED_BASE) or (0,))[0]
        for leaf, _, _ in lines:
            if basic < leaf <= 0x0000FFFF or (dump_round_trip.EXTENDED_BASE <= leaf <= 0x8000FFFF and leaf > extended and
                                               leaf != dump_round_trip.EXTENDED_BASE):
                beyond.append((number, leaf))
    return beyond


def decoding_problems(cpuid, dump_text, reports):
    """What `cpuid -f` makes of a written dump, as it was written, that it
    should not; and whether it decoded it at all. A conversion that it
    cannot decode must be one with leaves beyond the maxima, as the
    documents say."""
    result = subprocess.run([cpuid, "-f", "/dev/stdin"], input=dump_text.encode("latin-1"),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    decoded = result.stdout.decode("latin-1")
    if result.returncode != 0:
        if beyond_maxima(dump_text):
            return [], False
        return ["cpuid -f: exit status %d on a conversion within its maxima: %s" %
                (result.returncode, result.stderr.decode("latin-1")[:200])], False
    return decoded_problems(decoded, reports), True


def decoded_problems(decoded, reports):
    """Where what `cpuid -f` decoded differs from the replay's reports."""
    numbers = [int(n) for n in DECODED_HEADER.findall(decoded)]
    if numbers != [report["cpu"] for report in reports]:
        return ["cpuid -f decodes processors %s, the dump holds %s" % (numbers, [r["cpu"] for r in reports])]
    # The first vendor of each processor's block: a leaf 0 recorded twice is decoded twice.
    vendors = [VENDOR_LINE.findall(section)[:1] for section in DECODED_HEADER.split(decoded)[2::2]]
    vendors = [found[0] if found else None for found in vendors]
    expected = [report["CPU_GetVendor"] for report in reports]
    printable = all(len(v) == 12 and all(" " <= c <= "~" for c in v) for v in expected)
    if printable and vendors != expected:
        return ["cpuid -f decodes the vendors %s, the replay reports %s" % (vendors[:3], expected[:3])]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("--cpuid")
    parser.add_argument("tool")
    parser.add_argument("folders", nargs="+")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()

    def run(words, stdin=b""):
        result = tarnel_tool_run.run(arguments.runner, [arguments.tool] + words, stdin)
        return result.returncode, tarnel_tool_run.text_of(result.stdout), tarnel_tool_run.text_of(result.stderr)

    conversions, decodable, undecoded = 0, 0, []
    dumps = [os.path.join(folder, name) for folder in arguments.folders
             for name in sorted(os.listdir(folder)) if name.endswith(".txt")]
    checks.check(len(dumps) > 0, "the folders hold dumps", " ".join(arguments.folders))
    for path in dumps:
        name = os.path.relpath(path, os.path.dirname(os.path.dirname(path)))
        status, reports, replay_warnings = run(["--json", "--replay", path, "--cpu", "all"])
        if not checks.check(status == 0, "%s replays" % name, replay_warnings):
            continue
        status, converted, conversion_warnings = run(["--replay", path, "--dump", "--cpu", "all"])
        if not checks.check(status == 0, "%s: --replay --dump --cpu all writes a dump" % name, conversion_warnings):
            continue
        with open(path, encoding="latin-1") as f:
            recorded = dump_entries.processors(f.read())
        written, strays = dump_round_trip.parse(converted)
        checks.check(not strays and not differences(written, recorded),
                     "%s: every entry of its %d processors written as recorded, and nothing more" % (name, len(recorded)),
                     "; ".join(differences(written, recorded) + ["stray line %r" % s for s in strays[:2]]))
        checks.check(conversion_warnings == replay_warnings, "%s: the conversion warns as the replay does" % name,
                     "%r against %r" % (conversion_warnings[:300], replay_warnings[:300]))

        status, first, first_warnings = run(["--replay", path, "--dump"])
        _, _, first_replay_warnings = run(["--json", "--replay", path])
        checks.check(status == 0 and first == converted[:len(first)] and first.startswith("CPU 0:\n") and
                     first_warnings == first_replay_warnings,
                     "%s: without --cpu, the first processor's block, warned of as its replay is" % name,
                     "%r %r" % (first[:100], first_warnings))

        status, again, _ = run(["--json", "--replay", "-", "--cpu", "all"], converted.encode("latin-1"))
        checks.check(status == 0 and without_source(again) == without_source(reports),
                     "%s: its dump replays as the same processors" % name, "%r against %r" % (again[:300], reports[:300]))
        status, twice, _ = run(["--replay", "-", "--dump", "--cpu", "all"], converted.encode("latin-1"))
        checks.check(status == 0 and twice == converted, "%s: converted once more, the same text" % name,
                     "status %d" % status)
        if arguments.cpuid:
            problems, decoded = decoding_problems(arguments.cpuid, converted,
                                                  [json.loads(line) for line in reports.splitlines()])
            checks.check(not problems, "%s: cpuid -f decodes it, or it holds leaves beyond its maxima" % name,
                         "; ".join(problems))
            conversions += 1
            if decoded:
                decodable += 1
            else:
                undecoded.append(name)

    if arguments.cpuid:
        print("cpuid -f decodes %d of %d conversions; those it does not, each with leaves beyond its maxima: %s" %
              (decodable, conversions, ", ".join(undecoded) or "none"))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
