#!/usr/bin/env python3
"""What the build writes from the export table, and the tables it refuses:
cmake/TarnelCpuExports.cmake run as a script on the table and on copies of
it broken one way at a time.

    check_export_generator.py CMAKE SOURCE_DIR BUILD_DIR

The untouched table must give exactly the files the build tree holds (the
script and the configuration write the same), and the committed report
schema, tools/tarnelcpu/doc/schema.json, must be the one the build writes.
With a row added for libtarnelcpu.so alone and one at the next ordinal,
each copy must hold each where it belongs, and the .def not the first. The
cases are made to hold for any table that passes, not only today's.
Each broken copy must stop the script with its error, which names the
table and a line of it (the broken row's, or the last for what the table
lacks as a whole), and write nothing.
"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

TABLE = "src/interface/export_table.txt"
GENERATOR = "cmake/TarnelCpuExports.cmake"
COPIES = ["src/interface/export_rows.h", "src/interface/exports.cpp", "src/interface/TarnelCpu.def",
          "src/interface/libtarnelcpu.map", "cmake/debian/symbols", "tools/tarnelcpu/doc/schema.json"]
# Committed for readers of the sources; the build's is the one used.
COMMITTED = ["tools/tarnelcpu/doc/schema.json"]


# The row with the highest ordinal.
LAST = max((row for row in report_keys.ROWS if row.ordinal is not None), key=lambda row: row.ordinal)


def row(name):
    return r"(^export %s\s.*$)" % name


# What breaks the table, (pattern, replacement) on its text, and the text the
# error must hold. Each names the row it breaks by its export.
BREAKAGES = [
    ("a name twice", [(row("CPU_GetProcessorType"), r"\1\nexport CPU_GetProcessorType  - kUnsigned CPU_GetProcessorType GetProcessorType 1.0.0")],
     "CPU_GetProcessorType has a row already"),
    ("an ordinal twice", [(r"^(export CPU_GetVendor\s+)11 ", r"\g<1>10 ")], "ordinal 10 is another export's already"),
    ("a gap in the ordinals", [(r"^(export %s\s+)%d " % (LAST.name, LAST.ordinal), r"\g<1>%d " % (LAST.ordinal + 1))],
     "none is %d" % LAST.ordinal),
    ("the ordinals out of the names' byte order",
     [(r"^(export CPU_GetVendor\s+)11 ", r"\g<1>10 "), (r"^(export CPU_GetProcessorType\s+)10 ", r"\g<1>11 ")],
     "not in ascending byte order"),
    ("an ordinal that is no number", [(r"^(export CPU_GetMMXSupport\s+)2 ", r"\1two ")], "neither a number from 1 nor -"),
    ("a kind the build does not know", [(r"^(export CPU_GetMMXSupport\s+\S+\s+)kUnsigned ", r"\1kBoolean  ")],
     "the kind 'kBoolean' is none of"),
    ("an entry naming no export", [(r"^(export CPU_GetProcessorModel\s+\S+\s+\S+\s+)CPU_GetProcessorFamily ", r"\1CPU_GetFamilies ")],
     "entry CPU_GetFamilies is no export"),
    ("an entry that shares another's", [(r"^(export CPU_GetProcessorType\s+\S+\s+\S+\s+)CPU_GetProcessorType ", r"\1CPU_GetProcessorModel ")],
     "entry CPU_GetProcessorModel is no export with an entry point of its own"),
    ("a DLL export sharing a Linux-only one's entry",
     [(r"^(export CPU_GetProcessorFamily\s+)3 ", r"\g<1>- "), (r"^(export CPU_GetProcessorFeatures\s+)4 ", r"\g<1>3 "),
      (r"^(export CPU_GetMMXSupport\s+)2 ", r"\g<1>4 "), (r"^(export CPU_Get3DNowSupport\s+)1 ", r"\g<1>2 "),
      (r"^(export CPU_GetProcessorModel\s+)5 ", r"\g<1>1 ")],
     "shares the entry of CPU_GetProcessorFamily, which TarnelCpu.dll lacks"),
    ("a release that is none", [(r"^(export CPU_GetVendor\s.*)1\.0\.0$", r"\g<1>1.0")], "no release"),
    ("a column missing", [(r"^(export CPU_GetVendor\s.*)\s1\.0\.0$", r"\1")], "6 columns"),
    ("a row of no kind of row", [(row("CPU_GetVendor"), r"\1\nexprot CPU_GetX")], "neither an export row"),
    ("a key without its report row", [(r"^report CPU_GetProcessorNameWithSuffixes .*\n", "")],
     "no report row for the key CPU_GetProcessorNameWithSuffixes"),
    ("a report row of no key", [(r"^(report CPU_GetVendor .*)$", r'\1\nreport CPU_GetVendorName "x" "type": "string"')],
     "CPU_GetVendorName is no export's key"),
    ("report rows out of order", [(r"^(report CPU_GetProcessorType .*)\n(report CPU_GetProcessorFamily .*)$", r"\2\n\1")],
     "not in the exports' order"),
    ("a description that is no JSON string", [(r'^(report CPU_GetProcessorFeatures\s+)"CPUID leaf 1 EDX\." ', r"\1CPUID leaf 1 EDX. ")],
     "neither an export row, nor a report row"),
    ("a signed export other than the speed", [(r"^(export CPU_GetProcessorSpeed\s.*)GetProcessorSpeed ", r"\1GetProcessorSpeedTwice ")],
     "which it keeps for the speed (GetProcessorSpeed) alone"),
]


# Rows added to the table after its last, one for libtarnelcpu.so alone and
# one at the next ordinal (named to come last in byte order), with their
# report rows, and what each copy must then hold (a pattern) or not hold (a
# pattern after "!").
NEXT = LAST.ordinal + 1
ADDED_EXPORTS = ("\nexport CPU_ZTestLinuxOnly  -  kUnsigned  CPU_ZTestLinuxOnly  GetProcessorCount  1.1.0"
                 "\nexport CPU_ZTestNumbered  %d  kUnsigned  CPU_ZTestNumbered  GetLibraryVersion  1.1.0" % NEXT)
ADDED_REPORT = ('\nreport CPU_ZTestLinuxOnly "How many." "$ref": "#/$defs/uint32"'
                '\nreport CPU_ZTestNumbered "Which." "$ref": "#/$defs/uint32"')
ADDED_COPIES = [
    ("src/interface/export_rows.h", r"ROW\(CPU_ZTestLinuxOnly, +kNoOrdinal, +kUnsigned, +CPU_ZTestLinuxOnly, +GetProcessorCount\)"),
    ("src/interface/export_rows.h", r"ROW\(CPU_ZTestNumbered, +%d, +kUnsigned, +CPU_ZTestNumbered, +GetLibraryVersion\)\n" % NEXT),
    ("src/interface/exports.cpp",
     r"\nuint32_t TARNELCPU_CALL CPU_ZTestLinuxOnly\(void\) \{ return GetProcessorCount\(DetectedRecord\(\)\); \}\n"
     r"uint32_t TARNELCPU_CALL CPU_ZTestNumbered\(void\) \{ return GetLibraryVersion\(DetectedRecord\(\)\); \}\n\n\}"),
    ("src/interface/TarnelCpu.def", r"\n    CPU_ZTestNumbered +@%d\n$" % NEXT),
    ("src/interface/TarnelCpu.def", r"!CPU_ZTestLinuxOnly"),
    ("src/interface/libtarnelcpu.map", r"\n    CPU_ZTestLinuxOnly;\n    CPU_ZTestNumbered;\n  local:"),
    ("cmake/debian/symbols", r"\n CPU_ZTestLinuxOnly@Base 1\.1\.0\n CPU_ZTestNumbered@Base 1\.1\.0\n$"),
    ("tools/tarnelcpu/doc/schema.json",
     r'\n    "CPU_ZTestLinuxOnly",\n    "CPU_ZTestNumbered",\n    "SignatureModelField"'),
    ("tools/tarnelcpu/doc/schema.json",
     r'\n    "CPU_ZTestNumbered": \{\n      "description": "Which\.",\n      "\$ref": "#/\$defs/uint32"\n    \},\n    "SignatureModelField"'),
]


def with_rows_added(table):
    """The table with ADDED_EXPORTS after its last export row and ADDED_REPORT after its last report row."""
    lines = table.split("\n")
    last_export = max(i for i, line in enumerate(lines) if line.startswith("export "))
    last_report = max(i for i, line in enumerate(lines) if line.startswith("report "))
    lines[last_report] += ADDED_REPORT
    lines[last_export] += ADDED_EXPORTS
    return "\n".join(lines)


def generate(cmake, source, table, output):
    return subprocess.run([cmake, "-DSOURCE=" + source, "-DTABLE=" + table, "-DOUTPUT=" + output, "-P",
                           os.path.join(source, GENERATOR)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)


def line_of(text, pattern):
    match = re.search(pattern, text, re.M)
    return text.count("\n", 0, match.start()) + 1


def main(cmake, source, build):
    failures = 0

    def check(condition, what, detail=""):
        nonlocal failures
        print("%s  %s%s" % ("ok  " if condition else "FAIL", what, ": " + detail if detail and not condition else ""))
        failures += 0 if condition else 1

    with open(os.path.join(source, TABLE), encoding="utf-8") as f:
        table = f.read()
    with tempfile.TemporaryDirectory() as work:
        result = generate(cmake, source, os.path.join(source, TABLE), os.path.join(work, "untouched"))
        check(result.returncode == 0, "the table gives its copies", result.stdout)
        for copy in COPIES:
            written, built = os.path.join(work, "untouched", copy), os.path.join(build, copy)
            same = os.path.exists(written) and os.path.exists(built) and open(written, "rb").read() == open(built, "rb").read()
            check(same, "%s as the build tree holds it" % copy)
        for copy in COMMITTED:
            built, committed = os.path.join(build, copy), os.path.join(source, copy)
            with open(built, encoding="utf-8") as f:
                built_text = f.read()
            with open(committed, encoding="utf-8") as f:
                committed_text = f.read()
            diff = "".join(difflib.unified_diff(committed_text.splitlines(True), built_text.splitlines(True),
                                                copy, "what the build writes", n=1))
            check(built_text == committed_text, "%s is what the build writes" % copy,
                  "copy %s over it\n%s" % (built, diff))

        added = os.path.join(work, "added.txt")
        with open(added, "w", encoding="utf-8") as f:
            f.write(with_rows_added(table))
        result = generate(cmake, source, added, os.path.join(work, "added"))
        check(result.returncode == 0, "a Linux-only row and one at ordinal %d give their copies" % NEXT, result.stdout)
        for copy, pattern in ADDED_COPIES:
            path = os.path.join(work, "added", copy)
            written = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
            absent = pattern.startswith("!")
            found = re.search(pattern.lstrip("!"), written) is not None
            check(found != absent, "with them, %s %s %s" % (copy, "lacks" if absent else "holds", pattern.lstrip("!")),
                  written)

        for number, (what, replacements, message) in enumerate(BREAKAGES):
            text = table
            for pattern, replacement in replacements:
                text, count = re.subn(pattern, replacement, text, count=1, flags=re.M)
                if count != 1:
                    check(False, what, "%r is not in the table" % pattern)
            broken = os.path.join(work, "broken-%d.txt" % number)
            with open(broken, "w", encoding="utf-8") as f:
                f.write(text)
            output = os.path.join(work, "broken-%d" % number)
            result = generate(cmake, source, broken, output)
            said = " ".join(result.stdout.split())
            named = re.search(re.escape(broken) + r":(\d+): ", said)
            check(result.returncode != 0 and message in said and named is not None,
                  "%s is refused at a line of the table" % what, said[-400:])
            check(not os.path.exists(output), "%s writes nothing" % what)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: check_export_generator.py CMAKE SOURCE_DIR BUILD_DIR")
    sys.exit(main(*sys.argv[1:]))
