#!/usr/bin/env python3
"""tools/tarnelcpu/doc/schema.json against the reports it describes: the schema
is valid JSON Schema (draft 2020-12), every report of the corpus (each
CORPUS/*.txt replayed, alone, among many and processor by processor with
--cpu all) and this processor's report, each with and without --explain,
conform to it, and
reports that break it in one way each (a key missing, one too many, a wrong
type, a value out of range, a character beyond a byte) are rejected, so that
a schema which accepts anything fails here.

    check_schema.py [--runner WORD]... TOOL SCHEMA CORPUS
"""
import argparse
import glob
import json
import os
import sys

import tarnel_tool_run

try:
    import jsonschema
except ImportError:
    print("FAIL  python3-jsonschema is not installed for %s (scripts/setup installs it)" % sys.executable)
    sys.exit(1)


def report(runner, command):
    result = tarnel_tool_run.run(runner, command)
    if result.returncode != 0:
        raise RuntimeError("%s: exit status %d: %s" % (" ".join(command), result.returncode,
                                                      tarnel_tool_run.text_of(result.stderr).strip()))
    return json.loads(tarnel_tool_run.text_of(result.stdout))


def broken(sample):
    """(what, report) pairs, each wrong in one way."""
    def changed(**values):
        return dict(sample, **values)

    def without(key):
        return {k: v for k, v in sample.items() if k != key}
    return [
        ("a key missing",                     without("CPU_GetProcessorSpeed")),
        ("schemaVersion missing",             without("schemaVersion")),
        ("a key not in the layout",           changed(CPU_GetProcessorBrand="x")),
        ("a number as a string",              changed(CPU_GetProcessorSignature="1363")),
        ("a string as a number",              changed(CPU_GetVendor=0)),
        ("a fraction",                        changed(CPU_GetProcessorFeatures=1.5)),
        ("a negative register",               changed(CPU_GetProcessorFeatures=-1)),
        ("a register beyond 32 bits",         changed(CPU_GetProcessorSignature=2**32)),
        ("a speed beyond 32 signed bits",     changed(CPU_GetProcessorSpeed=2**31)),
        ("a family beyond its 4 bits",        changed(CPU_GetProcessorFamily=16)),
        ("MMX support that is not the bit",   changed(CPU_GetMMXSupport=1)),
        ("a vendor of 13 characters",         changed(CPU_GetVendor="GenuineIntelX")),
        ("a character beyond a byte",         changed(CPU_GetProcessorName="Intel\u0100")),
        ("another layout version",            changed(schemaVersion=1)),
        ("a processor without its source",    changed(cpu=0)),
        ("a processor's number below 0",      dict(source="x", cpu=-1, **sample)),
        ("a processor's number as a string",  dict(source="x", cpu="0", **sample)),
        ("a host with a key not in it",       changed(host=dict(sample["host"], vendor="x"))),
        ("a host without its signature",      changed(host={k: v for k, v in sample["host"].items()
                                                             if k != "hypervisorSignature"})),
        ("a host's signature of 11 bytes",    changed(host=dict(sample["host"], hypervisorSignature="KVMKVMKVM\0\0"))),
        ("a host named by an unknown sign",   changed(host=dict(sample["host"], named=[
                                                  {"name": "KVM", "kind": "hypervisor", "by": "guess"}]))),
    ]


def broken_explanations(sample):
    """(what, report) pairs of an --explain report, each wrong in one way."""
    explanation = sample["explanation"]
    vendor = explanation["CPU_GetVendor"]

    def changed(**values):
        return dict(sample, explanation=dict(explanation, **values))
    return [
        ("a reason without why",              changed(CPU_GetVendor={k: v for k, v in vendor.items() if k != "why"})),
        ("a citation of no register",         changed(CPU_GetVendor=dict(vendor, **{"from": ["0x00000000 ESI"]}))),
        ("a citation of a short leaf",        changed(CPU_GetVendor=dict(vendor, **{"from": ["0x0 EBX"]}))),
        ("a key not of an export",            changed(brand={"value": "x", "from": [], "notRead": [], "why": "x"})),
        ("a leaf executed that is no leaf",   changed(executed=["1"])),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("schema")
    parser.add_argument("corpus")
    arguments = parser.parse_args()

    with open(arguments.schema, encoding="utf-8") as f:
        schema = json.load(f)
    checks = tarnel_tool_run.Checks()
    check = checks.check

    try:
        jsonschema.Draft202012Validator.check_schema(schema)
        check(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema", "the schema is draft 2020-12")
    except jsonschema.SchemaError as error:
        check(False, "the schema is valid JSON Schema", str(error))
        return 1
    validator = jsonschema.Draft202012Validator(schema)

    reports = [("this processor", report(arguments.runner, [arguments.tool, "--json"])),
               ("this processor explained", report(arguments.runner, [arguments.tool, "--json", "--explain"]))]
    dumps = sorted(glob.glob(os.path.join(arguments.corpus, "*.txt")))
    check(len(dumps) > 0, "the corpus has dumps")
    for dump in dumps:
        reports.append((os.path.basename(dump), report(arguments.runner, [arguments.tool, "--json", "--replay", dump])))
        reports.append((os.path.basename(dump) + " explained",
                        report(arguments.runner, [arguments.tool, "--json", "--explain", "--replay", dump])))
    # The same dumps replayed in one run: one report a line, "source" first.
    archive = tarnel_tool_run.run(arguments.runner, [arguments.tool, "--json", "--replay"] + dumps)
    lines = tarnel_tool_run.text_of(archive.stdout).splitlines()
    check(archive.returncode == 0 and len(lines) == len(dumps), "the corpus in one run: a line per dump",
          "exit status %d, %d lines" % (archive.returncode, len(lines)))
    for dump, line in zip(dumps, lines):
        values = json.loads(line)
        reports.append((os.path.basename(dump) + " among many", values))
        check(values.get("source") == dump, "%s among many: its source first" % os.path.basename(dump), line)

    # Every processor of each dump, chosen with --cpu all: "source", then "cpu".
    chosen = tarnel_tool_run.run(arguments.runner, [arguments.tool, "--json", "--cpu", "all", "--replay"] + dumps)
    lines = tarnel_tool_run.text_of(chosen.stdout).splitlines()
    check(chosen.returncode == 0 and len(lines) >= len(dumps), "the corpus with --cpu all: a line per processor",
          "exit status %d, %d lines" % (chosen.returncode, len(lines)))
    for line in lines:
        values = json.loads(line)
        name = "%s, processor %s" % (os.path.basename(values.get("source", "?")), values.get("cpu"))
        reports.append((name, values))
        check(list(values)[:2] == ["source", "cpu"], "%s: \"source\" and \"cpu\" first" % name, line)

    for name, values in reports:
        problems = [error.message for error in validator.iter_errors(values)]
        check(not problems, "%s: the report conforms" % name, "; ".join(problems))
        in_order = [key for key in schema["properties"] if key in values]
        check(list(values) == in_order, "%s: keys in the schema's order" % name, repr(list(values)))

    for what, values in broken(reports[0][1]) + broken_explanations(reports[1][1]):
        check(not validator.is_valid(values), "a report with %s is rejected" % what)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
