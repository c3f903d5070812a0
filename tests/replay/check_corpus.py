#!/usr/bin/env python3
"""Replays every recorded dump of the corpus (CORPUS/*.txt) through
`tarnelcpu --replay FILE --json` and compares what it prints with the
expected results beside the dump (the same name ending in .json).

    check_corpus.py [--runner WORD]... [--every-processor] TOOL CORPUS

Every key of the expected file must be printed with the same value and
type; keys the tool prints beyond those are not compared. With
--every-processor, each processor of a dump (--cpu all) must give them: the
logical processors of one machine identify alike.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import sys

import tarnel_tool_run


def check(runner, tool, dump, every_processor):
    """The problems found with one dump, as lines of text."""
    name = os.path.basename(dump)
    expected_file = dump[: -len(".txt")] + ".json"
    if not os.path.exists(expected_file):
        return ["%s: no expected results (%s)" % (name, os.path.basename(expected_file))]
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    result = tarnel_tool_run.run(runner, [tool, "--replay", dump, "--json"] + (["--cpu", "all"] if every_processor else []))
    if result.returncode != 0:
        return ["%s: exit status %d: %s" % (name, result.returncode, tarnel_tool_run.text_of(result.stderr).strip())]
    try:
        text = tarnel_tool_run.text_of(result.stdout)
        reports = [json.loads(line) for line in text.splitlines()] if every_processor else [json.loads(text)]
    except ValueError as error:
        return ["%s: the output is not JSON (%s)" % (name, error)]
    problems = []
    for printed in reports:
        where = "%s, processor %d" % (name, printed["cpu"]) if every_processor else name
        for key, value in expected.items():
            if key not in printed:
                problems.append("%s: %s missing" % (where, key))
            elif printed[key] != value or type(printed[key]) is not type(value):
                problems.append("%s: %s is %r, expected %r" % (where, key, printed[key], value))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("--every-processor", action="store_true")
    parser.add_argument("tool")
    parser.add_argument("corpus")
    arguments = parser.parse_args()

    dumps = sorted(glob.glob(os.path.join(arguments.corpus, "*.txt")))
    if not dumps:
        print("no dumps in %s" % arguments.corpus)
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda dump: check(arguments.runner, arguments.tool, dump, arguments.every_processor), dumps))
    failures = 0
    for dump, problems in zip(dumps, results):
        print("%-5s %s" % ("FAIL" if problems else "ok", os.path.basename(dump)))
        for problem in problems:
            print("      " + problem)
        failures += bool(problems)
    print("%d of %d dumps as expected" % (len(dumps) - failures, len(dumps)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
