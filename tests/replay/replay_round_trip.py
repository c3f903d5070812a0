#!/usr/bin/env python3
"""tarnelcpu --replay FILE --dump over every dump of the corpus, in all three
formats: the recorded processor written again as a `cpuid -r` dump, which
replays as the same processor, and which written once more is the same
dump, leaf by leaf and sub-leaf by sub-leaf.

    replay_round_trip.py [--runner WORD]... TOOL CORPUS
"""
import argparse
import json
import os
import sys

import dump_round_trip
import tarnel_tool_run


def table(dump_text):
    """{(leaf, sub-leaf): [registers of each execution]} of a cpuid -r dump's first processor."""
    blocks, _ = dump_round_trip.parse(dump_text)
    lines = {}
    for leaf, sub, registers in blocks[0][1] if blocks else []:
        lines.setdefault((leaf, sub), []).append(registers)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("corpus")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()

    def run(words, stdin=b""):
        result = tarnel_tool_run.run(arguments.runner, [arguments.tool] + words, stdin)
        return result.returncode, result.stdout, tarnel_tool_run.text_of(result.stderr)

    dumps = sorted(name for name in os.listdir(arguments.corpus) if name.endswith(".txt"))
    checks.check(len(dumps) > 0, "the corpus holds dumps", arguments.corpus)
    for name in dumps:
        path = os.path.join(arguments.corpus, name)
        status, report, err = run(["--json", "--replay", path])
        if not checks.check(status == 0, "%s replays" % name, err):
            continue
        status, first, err = run(["--replay", path, "--dump"])
        if not checks.check(status == 0 and first.startswith(b"CPU 0:"), "%s: --replay --dump writes a dump" % name,
                            "status %d, %r" % (status, err)):
            continue
        status, again, _ = run(["--json", "--replay", "-"], first)
        checks.check(status == 0 and json.loads(again) == json.loads(report),
                     "%s: its dump replays as the same processor" % name,
                     "%r against %r" % (again[:300], report[:300]))
        status, second, err = run(["--replay", "-", "--dump"], first)
        first_table, second_table = table(tarnel_tool_run.text_of(first)), table(tarnel_tool_run.text_of(second))
        differing = sorted(key for key in set(first_table) | set(second_table)
                           if first_table.get(key) != second_table.get(key))
        checks.check(status == 0 and not differing, "%s: the dump written again is the same, leaf and sub-leaf" % name,
                     "status %d, differing (leaf, sub-leaf): %s" % (status, [(hex(l), s) for l, s in differing[:5]]))

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
