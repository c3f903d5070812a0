#!/usr/bin/env python3
"""Runs a host with --json and checks what it printed on stdout: exactly one
JSON object, with exactly the keys of the exports' results (of every export
of the export table, or with --dll of those TarnelCpu.dll has), strings where
the exports give text, 32-bit integers elsewhere.

    check_json.py [--dll] COMMAND... --json
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

# A host prints what the exports returned: no model field, no layout version.
STRING_KEYS = report_keys.STRING_KEYS
SIGNED_KEYS = report_keys.SIGNED_KEYS
UNSIGNED_KEYS = [key for key in report_keys.EXPORT_KEYS if key not in STRING_KEYS + SIGNED_KEYS]


def problems_in(values, expected_keys):
    expected = set(expected_keys)
    found = set(values)
    if expected - found:
        yield "keys missing: %s" % sorted(expected - found)
    if found - expected:
        yield "keys not expected: %s" % sorted(found - expected)
    for key in STRING_KEYS:
        if key in values and not isinstance(values[key], str):
            yield "%s is not a string: %r" % (key, values[key])
        elif key in values and any(ord(c) > 0xFF for c in values[key]):
            yield "%s holds a character beyond Latin-1: %r" % (key, values[key])
    for key in UNSIGNED_KEYS:
        value = values.get(key)
        if key in values and (type(value) is not int or not 0 <= value <= 0xFFFFFFFF):
            yield "%s is not an unsigned 32-bit integer: %r" % (key, value)
    for key in SIGNED_KEYS:
        value = values.get(key)
        if key in values and (type(value) is not int or not -2**31 <= value < 2**31):
            yield "%s is not a signed 32-bit integer: %r" % (key, value)
    if values.get("CPU_GetVendor") is not None and len(values.get("CPU_GetVendor", "")) not in (0, 12):
        yield "CPU_GetVendor is neither empty nor 12 characters: %r" % values["CPU_GetVendor"]


def main(arguments):
    dll = arguments[:1] == ["--dll"]
    command = arguments[1:] if dll else arguments
    run = subprocess.run(command, stdout=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        print("the host failed (exit status %d); its checks are above" % run.returncode, flush=True)
        return 1
    try:
        text = run.stdout.decode("ascii")  # every byte above 0x7F must have been escaped
    except UnicodeDecodeError as error:
        print("stdout holds a byte that is not ASCII: %s" % error)
        return 1
    lines = text.splitlines(keepends=True)
    if len(lines) != 1 or not lines[0].endswith("\n") or lines[0].endswith("\r\n"):
        print("stdout is not one line ending in LF: %r" % text)
        return 1
    try:
        values = json.loads(lines[0])
    except json.JSONDecodeError as error:
        print("stdout is not JSON: %s: %r" % (error, lines[0]))
        return 1
    if not isinstance(values, dict):
        print("not a JSON object: %r" % values)
        return 1
    found = list(problems_in(values, report_keys.DLL_EXPORT_KEYS if dll else report_keys.EXPORT_KEYS))
    for problem in found:
        print("FAIL  " + problem, flush=True)
    print(json.dumps(values, indent=1))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
