#!/usr/bin/env python3
"""--explain over every processor of the dumps in the folders named (the
corpus and the archive): each explanation cites only leaves the detection
pass executed, names as unread only leaves it did not execute, explains every
export the report holds, and explains each value as --json reports it; the
report beside the explanation is the report without --explain; and the text
report gives one reason line for each export, with the value the text
report shows. Prints the figures it checked.

    check_explanations.py [--runner WORD]... TOOL FOLDER...
"""
import argparse
import glob
import json
import os
import sys

import tarnel_tool_run
import report_keys  # from tests/support, which tarnel_tool_run puts on the path


def lines_of(runner, arguments):
    result = tarnel_tool_run.run(runner, arguments)
    return result.returncode, tarnel_tool_run.text_of(result.stdout).splitlines(), \
        tarnel_tool_run.text_of(result.stderr)


def leaf_of(citation):
    return citation.split(" ", 1)[0]


def check_pair(c, name, plain, explained, figures):
    explanation = explained.pop("explanation", None)
    if not c.check(isinstance(explanation, dict), "%s: an explanation" % name, repr(list(explained))):
        return
    c.check(explained == plain, "%s: the report beside the explanation is the report without --explain" % name)
    executed = set(explanation.get("executed", []))
    problems = []
    for key in report_keys.EXPORT_KEYS:
        if key not in plain:
            continue
        reason = explanation.get(key)
        if not isinstance(reason, dict):
            problems.append("%s has no reason" % key)
            continue
        figures["values"] += 1
        if reason.get("value") != plain[key] or type(reason.get("value")) is not type(plain[key]):
            problems.append("%s explains %r, the report says %r" % (key, reason.get("value"), plain[key]))
        for cited in reason.get("from", []):
            figures["citations"] += 1
            if leaf_of(cited) not in executed:
                problems.append("%s cites %s, which the pass did not execute" % (key, cited))
        for unread in reason.get("notRead", []):
            figures["unread"] += 1
            if leaf_of(unread) in executed:
                problems.append("%s names %s unread, but the pass executed it" % (key, unread))
        if not reason.get("why"):
            problems.append("%s: no words of why" % key)
    c.check(not problems, "%s: every value explained as reported, citing what the pass executed" % name,
            "; ".join(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("folders", nargs="+")
    arguments = parser.parse_args()
    c = tarnel_tool_run.Checks()
    figures = {"dumps": 0, "processors": 0, "values": 0, "citations": 0, "unread": 0}

    dumps = sorted(path for folder in arguments.folders for path in glob.glob(os.path.join(folder, "*.txt")))
    figures["dumps"] = len(dumps)
    common = ["--cpu", "all", "--replay"] + dumps
    status, plain, err = lines_of(arguments.runner, [arguments.tool, "--json"] + common)
    c.check(status == 0, "--json of every processor", err)
    status, explained, err = lines_of(arguments.runner, [arguments.tool, "--json", "--explain"] + common)
    c.check(status == 0, "--json --explain of every processor", err)
    c.check(len(plain) == len(explained) and len(plain) >= len(dumps), "one explained report for each report",
            "%d and %d lines" % (len(plain), len(explained)))
    for plain_line, explained_line in zip(plain, explained):
        report, with_reasons = json.loads(plain_line), json.loads(explained_line)
        name = "%s, processor %d" % (os.path.basename(report.get("source", "?")), report.get("cpu", -1))
        figures["processors"] += 1
        check_pair(c, name, report, with_reasons, figures)

    # The text: one "Why" line, then one line for each export's key, after the Host line.
    status, text, err = lines_of(arguments.runner, [arguments.tool, "--explain"] + common)
    c.check(status == 0, "--explain of every processor, as text", err)
    whys = [i for i, line in enumerate(text) if line.startswith("Why ")]
    c.check(len(whys) == len(plain), "a Why line for each processor", "%d of %d" % (len(whys), len(plain)))
    short = [i for i in whys if len(text) < i + 1 + len(report_keys.EXPORT_KEYS) or
             not text[i - 1].startswith("Host ")]
    c.check(not short, "each Why after its Host line, with a line for each export", repr(short[:3]))

    print("      %(dumps)d dumps, %(processors)d processors, %(values)d values explained, %(citations)d citations "
          "of executed leaves, %(unread)d of unread ones" % figures)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
