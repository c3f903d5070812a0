#!/usr/bin/env python3
"""The files written by hand that name the exports agree with the export
table, src/interface/export_table.txt. (The build writes every other copy of
the table: the definitions, the .def, the version script, the Debian symbols
file, the report schema's export keys.)

    check_export_table.py SOURCE_DIR
    check_export_table.py --self-test SOURCE_DIR

Reads the table (tests/support/report_keys.py) and fails, naming the file
and what differs, when

  - include/tarnelcpu.h does not declare each export once with a PFN_ type
    of its own, or its TARNELCPU_ORDINAL_* constants are not exactly the
    DLL's ordinals (a constant's name is its export's without "CPU_", in
    capitals and with underscores: CPU_Get3DNowSupport is
    TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT). Only names and numbers are read,
    never how a type is spelled;
  - the functions' manual page (src/interface/tarnelcpu.3) does not name
    each export in its NAME line, declare it in its SYNOPSIS and describe
    it under its own tag;
  - the tool's manual page (tools/tarnelcpu/doc/tarnelcpu.1) does not list
    the report's keys, one a line, in the report's order;
  - a binding does not declare exactly the functions its library has: the
    Python and the Pascal one every export, C# every export for Linux and
    the DLL's for Windows, Visual Basic 6 the DLL's (the numbers from
    TarnelCpu.dll, the texts from TarnelCpuVB.dll, whose .def exports those);
    or the Python binding's report() has other keys than the tool's report (its own keys, the host, apart);
  - a document (README files, docs/, the Windows kit's README-Windows.txt)
    with a table of ordinals does not show exactly the DLL's exports at
    their ordinals, or one with a table of the report's keys does not name
    each export's keys once;
  - prose anywhere in the sources (the changelog aside) counts the exports
    in words ("the eleven exports", "all eleven", "the nine functions") as
    neither all of them, nor the DLL's, nor the DLL's functions without
    arguments. (An export for libtarnelcpu.so alone leaves the DLL's count
    as it was, so a count of the DLL's cannot tell it from one of all.)

--self-test copies those files, breaks the copies one way at a time, and
fails unless every broken copy fails the check and the untouched copy passes;
a row added to the table alone (one Linux-only, one with an ordinal) must
fail every file that lists the exports it belongs among.
"""
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

TABLE = "src/interface/export_table.txt"
HEADER = "include/tarnelcpu.h"
LIBRARY_PAGE = "src/interface/tarnelcpu.3"
TOOL_PAGE = "tools/tarnelcpu/doc/tarnelcpu.1"
PYTHON = "bindings/python/tarnelcpu/__init__.py"
CSHARP = "bindings/csharp/TarnelCpu.cs"
PASCAL = "bindings/pascal/tarnelcpu.pas"
VB6 = "bindings/vb6/TarnelCpu.bas"
VB6_SHIM = "bindings/vb6/TarnelCpuVB.def"
FILES = [TABLE, HEADER, LIBRARY_PAGE, TOOL_PAGE, PYTHON, CSHARP, PASCAL, VB6, VB6_SHIM]

# The documents: Markdown files and READMEs, outside the tests and any build tree.
DOCUMENT = re.compile(r"(\.md|README[^/]*)$")
SKIPPED_FOLDERS = {".git", "tests", "build"}

# A function's name where it is declared: CPU_ and letters or digits, then
# "(", not after "*" or "(" (a function-pointer type names its own type).
DECLARATION = re.compile(r"(?<![\w*(])\s*\b(CPU_[A-Za-z0-9]+)\s*\(")
POINTER_TYPE = re.compile(r"\bPFN_(CPU_[A-Za-z0-9]+)\b")
ORDINAL_CONSTANT = re.compile(r"\bTARNELCPU_ORDINAL_(\w+)\s*=\s*(\d+)")
C_COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
# The manual page: the NAME section's text, the SYNOPSIS's declarations
# (.B or .BI lines), the DESCRIPTION's tags (.B or .BI NAME( after .TP).
MAN_SECTION = re.compile(r"^\.SH (\w+)\n(.*?)(?=^\.SH |\Z)", re.M | re.S)
MAN_DECLARATION = re.compile(r"^\.BI? \"?[^\n(]*?\b(CPU_\w+)\(", re.M)
MAN_TAG = re.compile(r"^\.TP\n\.BI? (CPU_\w+)\(", re.M)
MAN_EXAMPLE = re.compile(r"^\.EX\n(.*?)^\.EE$", re.M | re.S)
# The bindings' declarations.
PYTHON_EXPORT = re.compile(r'^\s+\("(CPU_\w+)",', re.M)
PYTHON_REPORT = re.compile(r"def report\(self\):.*?return \{(.*?)\n\s*\}", re.S)
PYTHON_REPORT_KEY = re.compile(r'^\s+"(\w+)":', re.M)
CSHARP_CLASS = re.compile(r"static class (Windows|Linux)\s*\{(.*?)\n\s*\}", re.S)
CSHARP_IMPORT = re.compile(r"static extern \S+ (CPU_\w+)\(")
PASCAL_EXTERNAL = re.compile(r"^function (CPU_\w+)\b(?:(?!\nfunction)[^{}])*?\bcdecl;\s*external\b", re.M)
VB6_DECLARE = re.compile(r'^Public Declare Function (CPU_\w+) Lib "([^"]+)"', re.M)
DEF_EXPORT = re.compile(r"^\s+(CPU_\w+)\b", re.M)
# The documents' tables: an ordinal and an export's call, in Markdown
# ("| 1 | `CPU_Get3DNowSupport()` |") or laid out in text ("   1   CPU_Get3DNowSupport()");
# and a Markdown table of report keys ("| `CPU_GetVendor` | string |").
ORDINAL_ROW = re.compile(r"^(?:\|\s*(\d+)\s*\|\s*`(CPU_\w+)\(|\s+(\d+)\s+(CPU_\w+)\()", re.M)
KEY_ROW = re.compile(r"^\|\s*`CPU_\w+`.*$", re.M)
KEY_IN_ROW = re.compile(r"`(CPU_\w+)`")
# A count of the exports in words ("the eleven exports", "all eleven", "the
# nine functions without arguments"), from eight up: smaller numbers count
# other things too (the two text functions, three imports).
NUMBER_WORDS = ["eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                "seventeen", "eighteen", "nineteen", "twenty"]
_NUMBER = r"\b(%s)\b" % "|".join(NUMBER_WORDS)
COUNTS = [re.compile(r"(?:\b(?:all|the)\s+)?" + _NUMBER + r"(?=(?:\s+[\w!.()*/'-]+){0,3}?\s+(?:exports?|functions|names)\b)",
                     re.I),
          re.compile(r"\b(?:all|the)\s+" + _NUMBER + r"(?=\s+(?:are|use|without)\b)", re.I),
          re.compile(r"\ball\s+" + _NUMBER, re.I)]
# Where prose may count the exports: every text file of the sources but the
# changelog (which tells what was true then), the tests' recorded dumps, and
# this file, whose counts are examples.
PROSE = re.compile(r"(\.(md|txt|1|3|c|cpp|h|py|cmake|cs|pas|bas|toml|sh|in)|CMakeLists\.txt|README[^/]*)$")
PROSE_SKIPPED = {"CHANGELOG.md", "tests/replay/corpus", "tests/replay/archive", TABLE, "tests/unit/check_export_table.py"}


def export_keys(rows):
    """The report's keys of the exports' values, in its order."""
    return [key for row in rows for key in report_keys.keys_of(row)]


def report_keys_of(rows):
    """Every key of the report, in its order: the exports', then the two that are not exports'."""
    return export_keys(rows) + report_keys.KEYS[len(report_keys.EXPORT_KEYS):]


def order_problem(listed, expected):
    """Where `listed` first differs from `expected`, or None."""
    for index, key in enumerate(expected):
        if index >= len(listed):
            return "ends before %s" % key
        if listed[index] != key:
            return "has %s where the report has %s" % (listed[index], key)
    return "has %s after the last key" % listed[len(expected)] if len(listed) > len(expected) else None


def read(source, relative):
    with open(os.path.join(source, relative), encoding="utf-8") as f:
        return f.read()


def set_problems(path, verb, listed, expected):
    for name in sorted({name for name in listed if listed.count(name) > 1}):
        yield "%s: %s %s twice" % (path, verb, name)
    for name in sorted(set(expected) - set(listed)):
        yield "%s: %s no %s" % (path, verb, name)
    for name in sorted(set(listed) - set(expected)):
        yield "%s: %s %s, which is not in the table" % (path, verb, name)


def header_problems(rows, text):
    code = C_COMMENT.sub(" ", text)
    names = [row.name for row in rows]
    yield from set_problems(HEADER, "declares", DECLARATION.findall(code), names)
    yield from set_problems(HEADER, "has a pointer type PFN_ for", POINTER_TYPE.findall(code), names)
    expected = {row.name[len("CPU_"):].lower(): row for row in rows}
    seen = set()
    for suffix, value in ORDINAL_CONSTANT.findall(code):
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


def library_page_problems(rows, text):
    sections = dict(MAN_SECTION.findall(text))
    names = [row.name for row in rows]
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION"):
        if section not in sections:
            yield "%s: no %s section" % (LIBRARY_PAGE, section)
            return
    yield from set_problems(LIBRARY_PAGE, "names in NAME", re.findall(r"\bCPU_\w+", sections["NAME"]), names)
    yield from set_problems(LIBRARY_PAGE, "declares in SYNOPSIS", MAN_DECLARATION.findall(sections["SYNOPSIS"]), names)
    yield from set_problems(LIBRARY_PAGE, "describes in DESCRIPTION", MAN_TAG.findall(sections["DESCRIPTION"]), names)


def tool_page_problems(rows, text):
    lists = [block.split() for block in MAN_EXAMPLE.findall(text) if re.fullmatch(r"(?:\w+\n)+", block)]
    if report_keys_of(rows) not in lists:
        found = next((keys for keys in lists if any(key.startswith("CPU_") for key in keys)), None)
        yield "%s: %s" % (TOOL_PAGE, "its list of the report's keys " + order_problem(found, report_keys_of(rows))
                          if found else "lists no report keys, one a line")


def binding_problems(rows, texts):
    names = [row.name for row in rows]
    dll_names = [row.name for row in rows if row.ordinal is not None]
    yield from set_problems(PYTHON, "declares", PYTHON_EXPORT.findall(texts[PYTHON]), names)
    report = PYTHON_REPORT.search(texts[PYTHON])
    keys = PYTHON_REPORT_KEY.findall(report.group(1)) if report else []
    # The tool's own keys (the host, which it asks the processor itself) are
    # not the exports': report(), which has the exports alone, has none.
    expected = [key for key in report_keys_of(rows) if key not in report_keys.TOOL_OWN_KEYS]
    if keys != expected:
        yield "%s: report() %s" % (PYTHON, order_problem(keys, expected))
    classes = dict(CSHARP_CLASS.findall(texts[CSHARP]))
    for system, expected in (("Windows", dll_names), ("Linux", names)):
        if system not in classes:
            yield "%s: no class %s" % (CSHARP, system)
        else:
            yield from set_problems(CSHARP, "imports for %s" % system, CSHARP_IMPORT.findall(classes[system]),
                                    expected)
    yield from set_problems(PASCAL, "declares", PASCAL_EXTERNAL.findall(texts[PASCAL]), names)
    declared = VB6_DECLARE.findall(texts[VB6])
    yield from set_problems(VB6, "declares", [name for name, _ in declared], dll_names)
    kinds = {row.name: row.kind for row in rows}
    for name, library in declared:
        wanted = "TarnelCpuVB.dll" if kinds.get(name) in ("kText", "kTextWithSuffixes") else "TarnelCpu.dll"
        if name in kinds and library != wanted:
            yield "%s: declares %s from %s, not %s" % (VB6, name, library, wanted)
    texts_of_dll = [row.name for row in rows if row.ordinal is not None and row.kind in ("kText", "kTextWithSuffixes")]
    yield from set_problems(VB6_SHIM, "exports", DEF_EXPORT.findall(texts[VB6_SHIM]), texts_of_dll)


def document_problems(rows, path, text):
    shown = [(int(m.group(1) or m.group(3)), m.group(2) or m.group(4)) for m in ORDINAL_ROW.finditer(text)]
    if shown:
        expected = sorted((row.ordinal, row.name) for row in rows if row.ordinal is not None)
        for ordinal, name in sorted(set(shown) - set(expected)):
            yield "%s: shows %s at ordinal %d, which the table does not" % (path, name, ordinal)
        for ordinal, name in sorted(set(expected) - set(shown)):
            yield "%s: does not show %s at ordinal %d" % (path, name, ordinal)
    key_rows = KEY_ROW.findall(text)
    if key_rows:
        named = [key for line in key_rows for key in KEY_IN_ROW.findall(line)]
        yield from set_problems(path, "names in its table of keys", named, export_keys(rows))


def counts(rows):
    """The counts prose may give, in words: of every export, of the DLL's,
    and of the DLL's numbers (its functions without arguments)."""
    dll = [row for row in rows if row.ordinal is not None]
    numbers = [row for row in dll if row.kind in ("kUnsigned", "kSigned")]
    return {len(rows), len(dll), len(numbers)}


def count_problems(rows, path, text):
    allowed = counts(rows)
    found = {match.start(1): match for count in COUNTS for match in count.finditer(text)}
    for match in (found[start] for start in sorted(found)):
        number = NUMBER_WORDS.index(match.group(1).lower()) + 8
        if number not in allowed:
            line = text.count("\n", 0, match.start()) + 1
            yield "%s:%d: counts %s exports (\"%s\"), the table %s" % (
                path, line, match.group(1), " ".join(match.group(0).split()),
                " or ".join(str(n) for n in sorted(allowed, reverse=True)))


def prose_files(source):
    """The text files where prose may count the exports, relative to `source`."""
    found = []
    for folder, subfolders, files in os.walk(source):
        relative_folder = os.path.relpath(folder, source)
        subfolders[:] = sorted(d for d in subfolders if d != ".git" and not d.startswith("build")
                               and os.path.normpath(os.path.join(relative_folder, d)) not in PROSE_SKIPPED
                               and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            path = os.path.normpath(os.path.join(relative_folder, name))
            if PROSE.search(name) and path not in PROSE_SKIPPED:
                found.append(path)
    return found


def documents(source):
    """The documents' paths, relative to `source`."""
    found = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build")
                               and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        found += [os.path.relpath(os.path.join(folder, f), source) for f in sorted(files) if DOCUMENT.search(f)]
    return found


def check(source):
    try:
        rows = report_keys.read_export_table(os.path.join(source, TABLE))
    except report_keys.TableError as error:
        return [str(error)]
    problems = list(header_problems(rows, read(source, HEADER)))
    problems += library_page_problems(rows, read(source, LIBRARY_PAGE))
    problems += tool_page_problems(rows, read(source, TOOL_PAGE))
    problems += binding_problems(rows, {path: read(source, path) for path in (PYTHON, CSHARP, PASCAL, VB6, VB6_SHIM)})
    for path in documents(source):
        problems += document_problems(rows, path, read(source, path))
    for path in prose_files(source):
        try:
            problems += count_problems(rows, path, read(source, path))
        except UnicodeDecodeError:
            pass  # not text
    return problems


# Each a file and replacements in it, (pattern, what it becomes), each
# pattern found once: one way of breaking the agreement.
BREAKAGES = [
    ("a header ordinal changed", HEADER, [(r"TARNELCPU_ORDINAL_GET_VENDOR = 11", "TARNELCPU_ORDINAL_GET_VENDOR = 12")]),
    ("a header ordinal missing", HEADER, [(r"\s+TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE = 10,", "")]),
    ("a declaration missing from the header", HEADER, [(r"TARNELCPU_API[^;]*\bCPU_GetProcessorStepping\([^;]*;", "")]),
    ("a pointer type missing from the header", HEADER, [(r"typedef[^;]*\bPFN_CPU_GetMMXSupport\)[^;]*;", "")]),
    ("an export missing from the manual page's NAME", LIBRARY_PAGE, [(r"CPU_GetProcessorType, ", "")]),
    ("a declaration missing from the manual page", LIBRARY_PAGE, [(r"\.B uint32_t CPU_GetProcessorFeatures\(void\);\n", "")]),
    ("an export not described in the manual page", LIBRARY_PAGE, [(r"\.TP\n\.B CPU_GetProcessorSignature\(\)\n", ".TP\n")]),
    ("the tool's manual page lists the keys out of order", TOOL_PAGE,
     [(r"CPU_GetProcessorType\nCPU_GetProcessorFamily\n", "CPU_GetProcessorFamily\nCPU_GetProcessorType\n")]),
    ("a function missing from the Python binding", PYTHON, [(r'\s+\("CPU_GetProcessorSpeed",[^\n]*', "")]),
    ("a key missing from the Python binding's report", PYTHON, [(r'\s+"CPU_GetProcessorNameWithSuffixes":[^\n]*', "")]),
    ("a Windows import missing from the C# binding", CSHARP,
     [(r"(static class Windows.*?)\n[^\n]*extern uint CPU_GetProcessorModel\(\);", r"\1")]),
    ("an import missing from the Pascal binding", PASCAL, [(r"function CPU_GetMMXSupport: Cardinal; cdecl; external TarnelCpuLibrary;\n", "")]),
    ("a declaration missing from the Visual Basic module", VB6, [(r"Public Declare Function CPU_GetProcessorType [^\n]*\n", "")]),
    ("a number from the Visual Basic shim", VB6, [(r'(CPU_GetProcessorSpeed Lib )"TarnelCpu.dll"', r'\1"TarnelCpuVB.dll"')]),
    ("a text missing from the Visual Basic shim's exports", VB6_SHIM, [(r"\s+CPU_GetVendor = [^\n]*", "")]),
    ("a row the table cannot read", TABLE, [(r"(export CPU_GetMMXSupport\s+)2 ", r"\1two ")]),
]

# Rows added to the table alone, one for libtarnelcpu.so alone and one for
# both libraries: each must fail every file that lists the exports it is in,
# and every document with a table of keys (the second also every one with a
# table of ordinals).
NEXT_ORDINAL = max(row.ordinal for row in report_keys.DLL_ROWS) + 1
NEW_ROWS = [
    ("a Linux-only row", r"\1\nexport CPU_ZTestLinuxOnly  -  kUnsigned  CPU_ZTestLinuxOnly  GetProcessorCount  1.1.0",
     [HEADER, LIBRARY_PAGE, TOOL_PAGE, PYTHON, CSHARP, PASCAL]),
    ("a row at the next ordinal",
     r"\1\nexport CPU_ZTestNumbered  %d  kUnsigned  CPU_ZTestNumbered  GetLibraryVersion  1.1.0" % NEXT_ORDINAL,
     [HEADER, LIBRARY_PAGE, TOOL_PAGE, PYTHON, CSHARP, PASCAL, VB6]),
]
LAST_ROW = r"(\nexport CPU_GetProcessorSpeed[^\n]*)"

# Changes the check must not mind: the header's integer types spelled
# otherwise, and a function-pointer type beside each declaration.
HARMLESS = [
    ("the header's types respelled", HEADER,
     [(r"TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetMMXSupport\(void\);",
       "TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetMMXSupport(void);"),
      (r"TARNELCPU_API char\* TARNELCPU_CALL CPU_GetVendor\(char\* buffer, tarnelcpu_uint32 length\);",
       "TARNELCPU_API char *TARNELCPU_CALL\nCPU_GetVendor (char *buffer, uint32_t length);")]),
]


def document_breakages(source):
    """One breakage of each document's table: of ordinals, an ordinal
    changed; of keys, a key renamed. And the documents of each kind."""
    def replacing(text, start, end, new):  # the line of text[start:end] with that part made `new`
        line_start, line_end = text.rfind("\n", 0, start) + 1, text.find("\n", end)
        line = text[line_start:line_end]
        changed = line[:start - line_start] + new + line[end - line_start:]
        return re.escape(line), changed.replace("\\", "\\\\")

    breakages, with_ordinals, with_keys = [], [], []
    for path in documents(source):
        text = read(source, path)
        row = ORDINAL_ROW.search(text)
        if row:
            with_ordinals.append(path)
            number = 1 if row.group(1) else 3
            breakages.append(("an ordinal changed in " + path, path, [replacing(text, *row.span(number), "99")]))
        keys = KEY_ROW.search(text)
        if keys:
            with_keys.append(path)
            key = KEY_IN_ROW.search(text, keys.start())
            breakages.append(("a key renamed in the table of " + path, path,
                              [replacing(text, *key.span(1), key.group(1) + "Renamed")]))
    return breakages, with_ordinals, with_keys


def count_breakages(source):
    """A count of the exports in words made wrong, in the first file that
    gives one; and every file that gives one."""
    rows = report_keys.read_export_table(os.path.join(source, TABLE))
    with_counts, breakages = [], []
    for path in prose_files(source):
        try:
            text = read(source, path)
        except UnicodeDecodeError:
            continue
        match = next((m for count in COUNTS for m in count.finditer(text)), None)
        if match is None:
            continue
        with_counts.append(path)
        if not breakages:
            wrong = NUMBER_WORDS[(NUMBER_WORDS.index(match.group(1).lower()) + 1) % len(NUMBER_WORDS)]
            while NUMBER_WORDS.index(wrong) + 8 in counts(rows):
                wrong = NUMBER_WORDS[(NUMBER_WORDS.index(wrong) + 1) % len(NUMBER_WORDS)]
            line_start = text.rfind("\n", 0, match.start(1)) + 1
            line_end = text.find("\n", match.end(1))
            line = text[line_start:line_end]
            changed = line[:match.start(1) - line_start] + wrong + line[match.end(1) - line_start:]
            breakages.append(("a count of the exports made %s in %s" % (wrong, path), path,
                              [(re.escape(line), changed.replace("\\", "\\\\"))]))
    return breakages, with_counts


def self_test(source):
    failures = []
    documented, with_ordinals, with_keys = document_breakages(source)
    counted, with_counts = count_breakages(source)
    with tempfile.TemporaryDirectory() as work:
        def changed_copy(relative=None, replacements=()):
            copied = os.path.join(work, "copy")
            shutil.rmtree(copied, ignore_errors=True)
            for name in sorted(set(FILES + documents(source) + with_counts)):
                os.makedirs(os.path.dirname(os.path.join(copied, name)), exist_ok=True)
                shutil.copy(os.path.join(source, name), os.path.join(copied, name))
            if relative:
                text = read(copied, relative)
                for pattern, replacement in replacements:
                    text, count = re.subn(pattern, replacement, text, flags=re.S)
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
        for what, relative, replacements in BREAKAGES + documented + counted:
            found = check(changed_copy(relative, replacements))
            print("%s  %s%s" % ("ok  " if found else "FAIL", what, ": " + found[0] if found else " passed the check"))
            if not found:
                failures.append("%s passed the check" % what)
        for what, row, paths in NEW_ROWS:
            found = check(changed_copy(TABLE, [(LAST_ROW, row)]))
            # A Linux-only row leaves the DLL's count as it was, which prose may be giving.
            for path in paths + with_keys + (with_ordinals + with_counts if "ordinal" in what else []):
                named = [problem for problem in found if problem.startswith(path + ":")]
                print("%s  %s added to the table alone fails %s%s" % (
                    "ok  " if named else "FAIL", what, path, ": " + named[0] if named else ""))
                if not named:
                    failures.append("%s added to the table alone passed %s" % (what, path))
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
        print("%-26s %-5s %-18s %-26s %s" % (row.name, row.ordinal or "-", row.kind, row.entry, row.since))
    print("documents: " + " ".join(documents(arguments[0])))
    problems = check(arguments[0])
    for problem in problems:
        print("FAIL  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
