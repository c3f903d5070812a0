#!/usr/bin/env python3
"""tools/tarnelcpu/doc/schema.json against the reports it describes: the schema
is valid JSON Schema (draft 2020-12), every report of the corpus (each
CORPUS/*.txt replayed, alone, among many and processor by processor with
--cpu all) and this processor's report, each with and without --explain,
conform to it, and
reports that break it in one way each (a key missing, one too many, a wrong
type, a value out of range, a character beyond a byte) are rejected, so that
a schema which accepts anything fails here.

With --diff-schema, likewise tools/tarnelcpu/doc/diff.schema.json against
what --json --diff prints (processors alike and unlike, entries in both and
in one alone, the hybrid of ARCHIVE), its exports held to the report
schema's keys, in their order and of their kinds.

    check_schema.py [--runner WORD]... [--diff-schema SCHEMA --archive ARCHIVE] TOOL SCHEMA CORPUS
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


def diff_report(runner, command, status):
    result = tarnel_tool_run.run(runner, command)
    if result.returncode != status:
        raise RuntimeError("%s: exit status %d: %s" % (" ".join(command), result.returncode,
                                                      tarnel_tool_run.text_of(result.stderr).strip()))
    return json.loads(tarnel_tool_run.text_of(result.stdout))


def export_kind(definition):
    """What a report schema's export key holds: "texts", "speeds" or "numbers"."""
    if definition.get("$ref") == "#/$defs/bytes":
        return "texts"
    return "speeds" if definition.get("minimum", 0) < 0 else "numbers"


def broken_diffs(sample):
    """(what, diff report) pairs, each wrong in one way; `sample` has an
    entry in both dumps first, one in A alone last, and an export that differs."""
    def changed(**values):
        return dict(sample, **values)

    def entries(change):
        items = [dict(e) for e in sample["entries"]]
        change(items)
        return changed(entries=items)
    both, lone = sample["entries"][0], sample["entries"][-1]
    some_export = next(iter(sample["exports"]))
    return [
        ("\"exports\" missing",                       {k: v for k, v in sample.items() if k != "exports"}),
        ("a key not in the layout",                   changed(leaves=11)),
        ("another layout version",                    changed(schemaVersion=2)),
        ("a format no reader has",                    changed(a=dict(sample["a"], format="AIDA64"))),
        ("a processor without its source",            changed(b={k: v for k, v in sample["b"].items() if k != "source"})),
        ("an export not in the report",               changed(exports={"CPU_GetProcessorBrand": {"a": 1, "b": 2}})),
        ("an export's value of the wrong kind",       changed(exports={some_export: {"a": "1", "b": "2"}})),
        ("an export with one side's value",           changed(exports={some_export: {"a": sample["exports"][some_export]["a"]}})),
        ("an entry in both without its bits",         entries(lambda e: e[0].pop("bits"))),
        ("an entry in one alone with bits",           entries(lambda e: e[-1].update(bits={"eax": [0]}))),
        ("an entry in neither",                       entries(lambda e: e[-1].update(a=None, b=None))),
        ("a bit beyond the register",                 entries(lambda e: e[0].update(bits={"eax": [32]}))),
        ("bits of no register",                       entries(lambda e: e[0].update(bits={}))),
        ("an execution numbered from 0",              entries(lambda e: e[0].update(execution=0))),
        ("a register beyond 32 bits",                 entries(lambda e: e[0].update(a=dict(both["a"], eax=2**32)))),
        ("a register missing",                        entries(lambda e: e[-1].update(
            a={k: v for k, v in lone["a"].items() if k != "edx"}))),
    ]


def check_diff_schema(check, runner, tool, report_schema, path, corpus, archive):
    with open(path, encoding="utf-8") as f:
        schema = json.load(f)
    try:
        jsonschema.Draft202012Validator.check_schema(schema)
    except jsonschema.SchemaError as error:
        check(False, "the diff schema is valid JSON Schema", str(error))
        return
    check(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema", "the diff schema is draft 2020-12")
    validator = jsonschema.Draft202012Validator(schema)

    exports = schema["properties"]["exports"]["properties"]
    in_report = {k: v for k, v in report_schema["properties"].items() if k.startswith("CPU_")}
    check(list(exports) == list(in_report), "the diff schema's exports are the report's, in its order",
          "%r against %r" % (list(exports), list(in_report)))
    unlike = [k for k in in_report if exports.get(k, {}).get("$ref") != "#/$defs/" + export_kind(in_report[k])]
    check(not unlike, "the diff schema's exports hold values of the report's kinds", repr(unlike))

    p54c, p55c = os.path.join(corpus, "intel-p54c-0526.cpuid-r.txt"), os.path.join(corpus, "intel-p55c-mmx-0543.cpuid-r.txt")
    hybrid = os.path.join(archive, "GenuineIntel00B0671_RaptorLake_01_CPUID.txt")
    diffs = [
        ("a Pentium against a Pentium MMX", diff_report(runner, [tool, "--json", "--diff", p54c, p55c], 1)),
        ("a dump against itself", diff_report(runner, [tool, "--json", "--diff", p55c, p55c], 0)),
        ("the hybrid's two kinds of core", diff_report(runner, [tool, "--json", "--diff", hybrid, hybrid, "--cpu", "0,16"], 0)),
        ("the hybrid against the Pentium", diff_report(runner, [tool, "--json", "--diff", hybrid, p55c], 1)),
    ]
    for name, values in diffs:
        problems = [error.message for error in validator.iter_errors(values)]
        check(not problems, "--diff, %s: the report conforms" % name, "; ".join(problems))
        check(list(values) == list(schema["properties"]), "--diff, %s: keys in the schema's order" % name,
              repr(list(values)))
    sample = diffs[-1][1]
    check(sample["entries"][0]["b"] is not None and sample["entries"][-1]["b"] is None and sample["exports"],
          "the hybrid against the Pentium: entries in both and in A alone, exports that differ")
    for what, values in broken_diffs(sample):
        check(not validator.is_valid(values), "a diff report with %s is rejected" % what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("--diff-schema")
    parser.add_argument("--archive")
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
    # The same dumps replayed in one run: one report a line, "source" first.
    archive = tarnel_tool_run.run(arguments.runner, [arguments.tool, "--json", "--replay"] + dumps)
    lines = tarnel_tool_run.text_of(archive.stdout).splitlines()
    check(archive.returncode == 0 and len(lines) == len(dumps), "the corpus in one run: a line per dump",
          "exit status %d, %d lines" % (archive.returncode, len(lines)))
    for dump, line in zip(dumps, lines):
        values = json.loads(line)
        reports.append((os.path.basename(dump) + " among many", values))
        check(values.get("source") == dump, "%s among many: its source first" % os.path.basename(dump), line)

    # The same, explained: one run, so that Wine starts once for them all.
    explained = tarnel_tool_run.run(arguments.runner, [arguments.tool, "--json", "--explain", "--replay"] + dumps)
    lines = tarnel_tool_run.text_of(explained.stdout).splitlines()
    check(explained.returncode == 0 and len(lines) == len(dumps), "the corpus explained in one run: a line per dump",
          "exit status %d, %d lines" % (explained.returncode, len(lines)))
    for dump, line in zip(dumps, lines):
        values = json.loads(line)
        reports.append((os.path.basename(dump) + " explained", values))
        check("explanation" in values, "%s explained: an explanation" % os.path.basename(dump), line[:200])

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

    if arguments.diff_schema:
        check_diff_schema(check, arguments.runner, arguments.tool, schema, arguments.diff_schema, arguments.corpus,
                          arguments.archive)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
