"""The exports and the keys of a JSON report, read from the one list of the
exports, src/interface/export_table.txt, for every test script.

An export row of that table is "export name ordinal kind entry value since":
the export's name, its ordinal in TarnelCpu.dll (-: only libtarnelcpu.so has
it), its kind, the export whose entry point it is, the function of a record
that gives its value, and the release that brought it. Rows are in the order
the tool's report prints them; a text-with-suffixes export is reported twice,
under its name and its name + "WithSuffixes". The report ends with the two
keys that are not exports.
"""
import collections
import os
import re

EXPORT_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "interface",
                            "export_table.txt")

KINDS = ("kUnsigned", "kSigned", "kText", "kTextWithSuffixes")
WITH_SUFFIXES = "WithSuffixes"

Row = collections.namedtuple("Row", "name ordinal kind entry value since line")

_EXPORT = re.compile(r"^export\s+(\w+)\s+(\S+)\s+(\w+)\s+(\w+)\s+(\w+)\s+(\d+\.\d+\.\d+)\s*$")


class TableError(Exception):
    pass


def read_export_table(path=EXPORT_TABLE):
    """The export rows of the table in `path`, in order; TableError names the line of one it cannot read."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    rows = []
    for number, line in enumerate(lines, 1):
        if not line.startswith("export"):
            continue
        match = _EXPORT.match(line)
        if not match:
            raise TableError("%s:%d: not an export row: %s" % (path, number, line.strip()))
        name, ordinal, kind, entry, value, since = match.groups()
        if ordinal == "-":
            ordinal = None
        elif ordinal.isdigit() and int(ordinal) > 0:
            ordinal = int(ordinal)
        else:
            raise TableError("%s:%d: the ordinal of %s is neither a number from 1 nor -" % (path, number, name))
        if kind not in KINDS:
            raise TableError("%s:%d: %s has no kind of %s" % (path, number, name, ", ".join(KINDS)))
        rows.append(Row(name, ordinal, kind, entry, value, since, number))
    if not rows:
        raise TableError("%s: the table has no export rows" % path)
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
