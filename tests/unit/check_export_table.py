#!/usr/bin/env python3
"""The files that list the exports agree with the one list of them, the
export table in src/interface/export_table.h.

    check_export_table.py SOURCE_DIR
    check_export_table.py --self-test SOURCE_DIR

Reads the table (tests/support/report_keys.py reads it for every script) and
fails, naming the file and what differs, when

  - the table itself breaks its rules: a name twice, an ordinal twice, the
    ordinals of TarnelCpu.dll not 1 up in the ascending byte order of the
    names, an entry that names no export with an entry point of its own, or
    a DLL export that shares the entry of one the DLL lacks;
  - src/interface/TarnelCpu.def does not export exactly the rows with an
    ordinal, each at its ordinal, a row that shares an entry point as an
    alias of that row (CPU_GetProcessorModel = CPU_GetProcessorFamily @5)
    and no other row so;
  - src/interface/libtarnelcpu.map (the version script) does not make
    exactly the table's names global and everything else local;
  - cmake/debian/symbols does not list exactly the table's names;
  - include/tarnelcpu.h does not declare each of the table's functions once,
    or its TARNELCPU_ORDINAL_* constants are not exactly the DLL's ordinals
    (a constant's name is its export's without "CPU_", in capitals and with
    underscores: CPU_Get3DNowSupport is TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT).
    Only names and numbers are read, never how a type is spelled.

--self-test copies those files, breaks the copies one way at a time, and
fails unless every broken copy fails the check and the untouched copy passes.
"""
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

TABLE = "src/interface/export_table.h"
DEF = "src/interface/TarnelCpu.def"
VERSION_SCRIPT = "src/interface/libtarnelcpu.map"
SYMBOLS = "cmake/debian/symbols"
HEADER = "include/tarnelcpu.h"
FILES = [TABLE, DEF, VERSION_SCRIPT, SYMBOLS, HEADER]

DEF_EXPORT = re.compile(r"^\s+(\w+)(?:\s*=\s*(\w+))?\s+@(\d+)\s*$")
SYMBOL_LINE = re.compile(r"^ (\w+)@Base \S+$")
# A function's name where it is declared: CPU_ and letters or digits, then
# "(", not after "*" or "(" (a function-pointer type names its own type).
DECLARATION = re.compile(r"(?<![\w*(])\s*\b(CPU_[A-Za-z0-9]+)\s*\(")
ORDINAL_CONSTANT = re.compile(r"\bTARNELCPU_ORDINAL_(\w+)\s*=\s*(\d+)")
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)


def read(source, relative):
    with open(os.path.join(source, relative), encoding="utf-8") as f:
        return f.read()


def table_problems(rows):
    names = [row.name for row in rows]
    by_name = {row.name: row for row in rows}
    for name in sorted({name for name in names if names.count(name) > 1}):
        yield "%s: %s has two rows" % (TABLE, name)
    numbered = [row for row in rows if row.ordinal is not None]
    ordinals = sorted(row.ordinal for row in numbered)
    if ordinals != list(range(1, len(numbered) + 1)):
        yield "%s: the ordinals are %s, not 1 to %d" % (TABLE, ordinals, len(numbered))
    by_ordinal = [row.name for row in sorted(numbered, key=lambda row: row.ordinal)]
    if by_ordinal != sorted(by_ordinal, key=lambda name: name.encode()):
        yield "%s: in ordinal order the names are %s, not in ascending byte order" % (TABLE, by_ordinal)
    for row in rows:
        entry = by_name.get(row.entry)
        if entry is None or entry.entry != entry.name:
            yield "%s:%d: %s's entry %s is no export with an entry point of its own" % (
                TABLE, row.line, row.name, row.entry)
        elif row.ordinal is not None and entry.ordinal is None:
            yield "%s:%d: %s shares the entry of %s, which TarnelCpu.dll lacks" % (TABLE, row.line, row.name,
                                                                                 row.entry)


def def_problems(rows, text):
    lines = text.splitlines()
    if "EXPORTS" not in [line.strip() for line in lines]:
        yield "%s: no EXPORTS section" % DEF
        return
    exports = {}
    for line in lines[[line.strip() for line in lines].index("EXPORTS") + 1:]:
        if not line.strip():
            continue
        match = DEF_EXPORT.match(line)
        if not match:
            yield "%s: not an export line: %r" % (DEF, line)
            continue
        name, alias, ordinal = match.group(1), match.group(2), int(match.group(3))
        if name in exports:
            yield "%s: %s twice" % (DEF, name)
        exports[name] = (ordinal, alias)
    expected = {row.name: (row.ordinal, row.entry if row.entry != row.name else None)
                for row in rows if row.ordinal is not None}
    for name in sorted(set(expected) - set(exports)):
        yield "%s: does not export %s" % (DEF, name)
    for name in sorted(set(exports) - set(expected)):
        yield "%s: exports %s, which the table gives no ordinal" % (DEF, name)
    for name in sorted(set(exports) & set(expected)):
        (ordinal, alias), (expected_ordinal, expected_alias) = exports[name], expected[name]
        if ordinal != expected_ordinal:
            yield "%s: %s at ordinal %d, the table's is %d" % (DEF, name, ordinal, expected_ordinal)
        if alias != expected_alias:
            yield "%s: %s is %s, the table's entry is %s" % (
                DEF, name, "= " + alias if alias else "its own function", expected_alias or "its own")


def version_script_problems(rows, text):
    body = COMMENT.sub("", text)
    match = re.search(r"global:(.*?)local:\s*\*\s*;", body, re.S)
    if not match:
        yield "%s: no global: list followed by local: *;" % VERSION_SCRIPT
        return
    listed = re.findall(r"(\w+)\s*;", match.group(1))
    yield from set_problems(VERSION_SCRIPT, "makes global", listed, [row.name for row in rows])


def symbols_problems(rows, text):
    listed = [m.group(1) for m in map(SYMBOL_LINE.match, text.splitlines()) if m]
    yield from set_problems(SYMBOLS, "lists", listed, [row.name for row in rows])


def header_problems(rows, text):
    code = COMMENT.sub(" ", text)
    declared = DECLARATION.findall(code)
    yield from set_problems(HEADER, "declares", declared, [row.name for row in rows])
    constants = ORDINAL_CONSTANT.findall(code)
    expected = {row.name[len("CPU_"):].lower(): row for row in rows}
    seen = set()
    for suffix, value in constants:
        row = expected.get(suffix.replace("_", "").lower())
        if row is None or row.ordinal is None:
            yield "%s: TARNELCPU_ORDINAL_%s names no export of TarnelCpu.dll" % (HEADER, suffix)
        elif int(value) != row.ordinal:
            yield "%s: TARNELCPU_ORDINAL_%s is %s, the table's ordinal of %s is %d" % (
                HEADER, suffix, value, row.name, row.ordinal)
        elif row.name in seen:
            yield "%s: two ordinal constants for %s" % (HEADER, row.name)
        else:
            seen.add(row.name)
    for row in rows:
        if row.ordinal is not None and row.name not in seen:
            yield "%s: no TARNELCPU_ORDINAL_ constant for %s (%d)" % (HEADER, row.name, row.ordinal)


def set_problems(path, verb, listed, expected):
    for name in sorted({name for name in listed if listed.count(name) > 1}):
        yield "%s: %s %s twice" % (path, verb, name)
    for name in sorted(set(expected) - set(listed)):
        yield "%s: %s no %s" % (path, verb, name)
    for name in sorted(set(listed) - set(expected)):
        yield "%s: %s %s, which is not in the table" % (path, verb, name)


def check(source):
    try:
        rows = report_keys.read_export_table(os.path.join(source, TABLE))
    except report_keys.TableError as error:
        return [str(error)]
    problems = list(table_problems(rows))
    problems += def_problems(rows, read(source, DEF))
    problems += version_script_problems(rows, read(source, VERSION_SCRIPT))
    problems += symbols_problems(rows, read(source, SYMBOLS))
    problems += header_problems(rows, read(source, HEADER))
    return problems


# Each a file and replacements in it, (pattern, what it becomes), each
# pattern found once: one way of breaking the agreement.
BREAKAGES = [
    ("a .def ordinal changed", DEF, [(r"(CPU_GetProcessorName\s+)@6", r"\1@12")]),
    ("the .def's alias made a function", DEF,
     [(r"CPU_GetProcessorModel = CPU_GetProcessorFamily", "CPU_GetProcessorModel")]),
    ("an export missing from the .def", DEF, [(r"\s+CPU_GetVendor\s+@11\n", "\n")]),
    ("a name missing from the version script", VERSION_SCRIPT, [(r"\s+CPU_GetMMXSupport;", "")]),
    ("the version script not hiding the rest", VERSION_SCRIPT, [(r"local:", "locals:")]),
    ("a name missing from the symbols file", SYMBOLS, [(r" CPU_GetProcessorType@Base \S+\n", "")]),
    ("a header ordinal changed", HEADER, [(r"TARNELCPU_ORDINAL_GET_VENDOR = 11", "TARNELCPU_ORDINAL_GET_VENDOR = 12")]),
    ("a header ordinal missing", HEADER, [(r"\s+TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE = 10,", "")]),
    ("a declaration missing from the header", HEADER, [(r"TARNELCPU_API[^;]*\bCPU_GetProcessorStepping\([^;]*;", "")]),
    ("two rows at one ordinal", TABLE, [(r"(ROW\(CPU_GetVendor,\s+)11,", r"\g<1>10,")]),
    ("two rows' ordinals swapped", TABLE,
     [(r"(ROW\(CPU_GetVendor,\s+)11,", r"\g<1>10,"), (r"(ROW\(CPU_GetProcessorType,\s+)10,", r"\g<1>11,")]),
    ("an entry naming no export", TABLE,
     [(r"(ROW\(CPU_GetProcessorModel,[^,]*,[^,]*,\s*)CPU_GetProcessorFamily,", r"\1CPU_GetProcessorFamilies,")]),
    ("a Linux-only row added to the table alone", TABLE,
     [(r"(\n\s*)ROW\(CPU_GetProcessorSpeed,",
       r"\1ROW(CPU_GetProcessorCount, kNoOrdinal, kUnsigned, CPU_GetProcessorCount, GetProcessorCount) \\\1"
       r"ROW(CPU_GetProcessorSpeed,")]),
    ("a row the table cannot read", TABLE, [(r"(ROW\(CPU_GetMMXSupport,\s+)2,", r"\1two,")]),
]

# Changes the check must not mind: the header's integer types spelled
# otherwise, and a function-pointer type beside each declaration.
HARMLESS = [
    ("the header's types respelled, with function-pointer types", HEADER,
     [(r"TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetMMXSupport\(void\);",
       "typedef uint32_t (TARNELCPU_CALL *CPU_GetMMXSupport_Function)(void);\n"
       "TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetMMXSupport(void);"),
      (r"TARNELCPU_API char\* TARNELCPU_CALL CPU_GetVendor\(char\* buffer, tarnelcpu_uint32 length\);",
       "typedef char*(TARNELCPU_CALL* TarnelCpuGetVendor)(char*, uint32_t);\n"
       "TARNELCPU_API char *TARNELCPU_CALL\nCPU_GetVendor (char *buffer, uint32_t length);")]),
]


def self_test(source):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        def changed_copy(relative=None, replacements=()):
            copied = os.path.join(work, "copy")
            shutil.rmtree(copied, ignore_errors=True)
            for name in FILES:
                os.makedirs(os.path.dirname(os.path.join(copied, name)), exist_ok=True)
                shutil.copy(os.path.join(source, name), os.path.join(copied, name))
            if relative:
                text = read(copied, relative)
                for pattern, replacement in replacements:
                    text, count = re.subn(pattern, replacement, text)
                    if count != 1:
                        failures.append("%r is not once in %s" % (pattern, relative))
                with open(os.path.join(copied, relative), "w", encoding="utf-8") as f:
                    f.write(text)
            return copied

        for what, relative, replacements in [("the untouched files", None, ())] + HARMLESS:
            found = check(changed_copy(relative, replacements))
            print("%s  %s pass%s" % ("FAIL" if found else "ok  ", what, ": " + "; ".join(found) if found else ""))
            if found:
                failures.append("%s fail: %s" % (what, "; ".join(found)))
        for what, relative, replacements in BREAKAGES:
            found = check(changed_copy(relative, replacements))
            print("%s  %s%s" % ("ok  " if found else "FAIL", what, ": " + found[0] if found else " passed the check"))
            if not found:
                failures.append("%s passed the check" % what)
    for failure in failures:
        print("FAIL  " + failure)
    return 1 if failures else 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--self-test":
        return self_test(arguments[1])
    if len(arguments) != 1:
        sys.exit(__doc__.strip().split("\n\n")[1])
    rows = report_keys.read_export_table(os.path.join(arguments[0], TABLE))
    for row in rows:
        print("%-26s %-5s %-18s %s" % (row.name, row.ordinal or "-", row.kind, row.entry))
    problems = check(arguments[0])
    for problem in problems:
        print("FAIL  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
