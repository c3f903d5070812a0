"""The exports and the keys of a JSON report, read from the one list of the
exports, src/interface/export_table.h, for every test script.

A row of that table is ROW(name, ordinal, kind, entry, value): the export's
name, its ordinal in TarnelCpu.dll (kNoOrdinal: only libtarnelcpu.so has it),
its kind, the export whose entry point it is, and the function of a record
that gives its value. Rows are in the order the tool's report prints them; a
text-with-suffixes export is reported twice, under its name and its name +
"WithSuffixes". The report ends with the two keys that are not exports.
"""
import collections
import os
import re

EXPORT_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "interface",
                            "export_table.h")

KINDS = ("kUnsigned", "kSigned", "kText", "kTextWithSuffixes")
WITH_SUFFIXES = "WithSuffixes"

Row = collections.namedtuple("Row", "name ordinal kind entry value line")

_DEFINE = re.compile(r"^\s*#\s*define\s+TARNELCPU_EXPORT_TABLE\(ROW\)")
_ROW = re.compile(r"^\s*ROW\(\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*,\s*(\w+)\s*\)\s*\\?\s*$")


class TableError(Exception):
    pass


def read_export_table(path=EXPORT_TABLE):
    """The rows of the table in `path`, in order; TableError names the line of a row it cannot read."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    start = next((i for i, line in enumerate(lines) if _DEFINE.match(line)), None)
    if start is None:
        raise TableError("%s: no #define TARNELCPU_EXPORT_TABLE(ROW)" % path)
    rows = []
    number = start
    while lines[number].rstrip().endswith("\\"):
        number += 1
        match = _ROW.match(lines[number])
        if not match:
            raise TableError("%s:%d: not a row: %s" % (path, number + 1, lines[number].strip()))
        name, ordinal, kind, entry, value = match.groups()
        if ordinal == "kNoOrdinal":
            ordinal = None
        elif ordinal.isdigit() and int(ordinal) > 0:
            ordinal = int(ordinal)
        else:
            raise TableError("%s:%d: the ordinal of %s is neither a number from 1 nor kNoOrdinal"
                             % (path, number + 1, name))
        if kind not in KINDS:
            raise TableError("%s:%d: %s has no kind of %s" % (path, number + 1, name, ", ".join(KINDS)))
        rows.append(Row(name, ordinal, kind, entry, value, number + 1))
    if not rows:
        raise TableError("%s:%d: the table has no rows" % (path, start + 1))
    return rows


def keys_of(row):
    """The report's keys for the row's value."""
    return [row.name, row.name + WITH_SUFFIXES] if row.kind == "kTextWithSuffixes" else [row.name]


ROWS = read_export_table()
DLL_ROWS = [row for row in ROWS if row.ordinal is not None]

# In the order the tool's report prints them. The C++ test hosts print the
# exports' keys only; "SignatureModelField" is the model field no export
# returns, "host" what the tool finds of the machine by asking the processor
# itself (TOOL_OWN_KEYS: no export gives it, so a report through the exports
# alone, as the Python binding's report(), has none), "schemaVersion" the
# layout version of the tool's report, which tools/tarnelcpu/doc/schema.json
# describes. With --explain, "explanation" comes before "schemaVersion".
EXPORT_KEYS = [key for row in ROWS for key in keys_of(row)]
TOOL_OWN_KEYS = ["host"]
KEYS = EXPORT_KEYS + ["SignatureModelField"] + TOOL_OWN_KEYS + ["schemaVersion"]
SCHEMA_VERSION = 3
# What a host that loads TarnelCpu.dll prints, the exports with an ordinal,
# and what the tool's report through it (--library) holds.
DLL_EXPORT_KEYS = [key for row in DLL_ROWS for key in keys_of(row)]
DLL_KEYS = DLL_EXPORT_KEYS + KEYS[len(EXPORT_KEYS):]

STRING_KEYS = [key for row in ROWS if row.kind in ("kText", "kTextWithSuffixes") for key in keys_of(row)]
SIGNED_KEYS = [row.name for row in ROWS if row.kind == "kSigned"]
# Shown in hexadecimal in messages.
BIT_FIELD_KEYS = ["CPU_GetProcessorSignature", "CPU_GetProcessorFeatures", "CPU_GetMMXSupport", "CPU_Get3DNowSupport"]

# Every function libtarnelcpu.so exports.
LIBRARY_NAMES = [row.name for row in ROWS]
# (the export whose entry point it is, the export that shares it): the family's and the model's.
SHARED_ENTRIES = [(row.entry, row.name) for row in ROWS if row.entry != row.name]


def as_a_dump_records(report):
    """The report as the replay of this processor's dump gives it: without
    the speed, which a dump does not record, and without Wine's version in
    "host", which is of the run and not of the processor."""
    recorded = {key: value for key, value in report.items() if key not in SIGNED_KEYS}
    if isinstance(recorded.get("host"), dict):
        recorded["host"] = {key: value for key, value in recorded["host"].items() if key != "wine"}
    return recorded


def text_as_a_dump_records(line):
    """A line of the text report as the replay of this processor's dump
    gives it: the Host line without Wine's version."""
    return re.sub(r"^(Host +)Wine [^;]* \(wine_get_version\); ", r"\1", line)
