#!/usr/bin/env python3
"""The tool's report for this processor against a host's: runs
`TOOL --json` and `HOST [ARG]... --json` and compares every key both print.
Both must print the results of all eleven exports; the speed is compared
too, since both take it from the same source.

    compare_hosts.py [--runner WORD]... TOOL HOST [ARG]...
"""
import argparse
import json
import os
import sys

import tarnel_tool_run

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

EXPORT_KEYS = report_keys.EXPORT_KEYS


def report_of(runner, command):
    result = tarnel_tool_run.run(runner, command + ["--json"])
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(command), result.returncode,
                                                     tarnel_tool_run.text_of(result.stderr + result.stdout)))
    return json.loads(tarnel_tool_run.text_of(result.stdout))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("host", nargs="+")
    arguments = parser.parse_args()

    tool = report_of(arguments.runner, [arguments.tool])
    host = report_of(arguments.runner, arguments.host)
    failures = 0
    for key in EXPORT_KEYS:
        for who, report in (("tool", tool), ("host", host)):
            if key not in report:
                print("FAIL  the %s prints no %s" % (who, key))
                failures += 1
    for key in [k for k in tool if k in host]:
        same = tool[key] == host[key] and type(tool[key]) is type(host[key])
        print("%-5s %s: tool %r, host %r" % ("ok" if same else "FAIL", key, tool[key], host[key]))
        failures += not same
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
