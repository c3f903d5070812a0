#!/usr/bin/env python3
"""Checks the export and import tables of TarnelCpu.dll as objdump -p shows
them: the names and ordinals of the export table's rows with an ordinal
(src/interface/export_table.h), ordinals 1 up in ascending byte order of the
names, an entry address of its own for each but an export that shares another's
(ordinals 3 and 5 at one), and
imports of exactly the functions the library calls, from KERNEL32 and
ADVAPI32 alone: the DLL carries no compiler runtime, and every 32-bit Windows
from 95 on has these two DLLs and these functions.

    check_dll_tables.py OBJDUMP TarnelCpu.dll
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

EXPECTED_NAMES = [(row.name, row.ordinal) for row in sorted(report_keys.DLL_ROWS, key=lambda row: row.ordinal)]
ORDINALS = {row.name: row.ordinal for row in report_keys.DLL_ROWS}
# Pairs of ordinals that lead to one entry: 3 and 5, the family's and the model's.
SHARED_ENTRIES = [(ORDINALS[entry], ORDINALS[name]) for entry, name in report_keys.SHARED_ENTRIES if name in ORDINALS]

# Every import, by DLL (compared without regard to case): the registry for
# the recorded speed, the performance counter, thread priority and a sleep
# for the speed measurement. An import by ordinal shows as "<none>".
EXPECTED_IMPORTS = {
    "advapi32.dll": {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"},
    "kernel32.dll": {"GetCurrentThread", "GetThreadPriority", "SetThreadPriority",
                     "QueryPerformanceFrequency", "QueryPerformanceCounter", "Sleep"},
}

BASE_LINE = re.compile(r"^Export Address Table -- Ordinal Base (\d+)")
ADDRESS_LINE = re.compile(r"^\s+\[\s*(\d+)\] \+base\[\s*(\d+)\]\s+([0-9a-fA-F]+) Export RVA")
NAME_LINE = re.compile(r"^\s+\[\s*(\d+)\] (\S+)$")  # [ordinal - base] name, in name-table order
DLL_LINE = re.compile(r"^\s+DLL Name: (\S+)")
IMPORT_LINE = re.compile(r"^\s+[0-9a-fA-F]+\s+(?:<none>\s+)?[0-9a-fA-F]+\s+(\S+)$")  # vma  hint  name


def parse(text):
    """The export addresses by ordinal, the names with their ordinals in
    table order, and the imported functions by DLL."""
    base, addresses, names, imports = None, {}, [], {}
    section, dll = None, None
    for line in text.splitlines():
        if line.startswith("Export Address Table -- Ordinal Base"):
            base, section = int(BASE_LINE.match(line).group(1)), "addresses"
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
        elif line.startswith("The Import Tables"):
            section = "imports"
        elif not line.strip() and section in ("addresses", "names"):
            section = None
        elif section == "addresses" and ADDRESS_LINE.match(line):
            _, ordinal, rva = ADDRESS_LINE.match(line).groups()
            addresses[int(ordinal)] = int(rva, 16)
        elif section == "names" and NAME_LINE.match(line):
            index, name = NAME_LINE.match(line).groups()
            names.append((name, int(index) + base))
        elif section == "imports" and DLL_LINE.match(line):
            dll = DLL_LINE.match(line).group(1)
            imports[dll] = set()
        elif section == "imports" and dll and IMPORT_LINE.match(line):
            imports[dll].add(IMPORT_LINE.match(line).group(1))
        elif line.startswith("The Export Tables") or line.startswith("PE File Base Relocations"):
            section = None
    return base, addresses, names, imports


def problems(base, addresses, names, imports):
    if base != 1:
        yield "ordinal base is %r, not 1" % base
    if names != EXPECTED_NAMES:
        yield "names and ordinals are %r, expected %r" % (names, EXPECTED_NAMES)
    if [n for n, _ in names] != sorted((n for n, _ in names), key=lambda n: n.encode()):
        yield "names are not in ascending byte order"
    if sorted(addresses) != sorted(ORDINALS.values()):
        yield "ordinals with addresses are %r, expected %r" % (sorted(addresses), sorted(ORDINALS.values()))
    entry_points = len(ORDINALS) - len(SHARED_ENTRIES)
    if len(set(addresses.values())) != entry_points:
        yield "%d distinct entry addresses, expected %d" % (len(set(addresses.values())), entry_points)
    for first, second in SHARED_ENTRIES:
        if addresses.get(first) is None or addresses.get(first) != addresses.get(second):
            yield "ordinals %d and %d lead to %r and %r, expected one address" % (
                first, second, addresses.get(first), addresses.get(second))
    if not imports:
        yield "no import table found"
    by_dll = {}
    for dll, functions in imports.items():
        if dll.lower() in by_dll:
            yield "%s has two import descriptors" % dll
        by_dll.setdefault(dll.lower(), set()).update(functions)
    for dll in sorted(set(by_dll) - set(EXPECTED_IMPORTS)):
        yield "imports from %s: %s" % (dll, " ".join(sorted(by_dll[dll])))
    for dll, expected in sorted(EXPECTED_IMPORTS.items()):
        found = by_dll.get(dll, set())
        if found - expected:
            yield "imports from %s beyond the expected: %s" % (dll, " ".join(sorted(found - expected)))
        if expected - found:
            yield "does not import from %s: %s" % (dll, " ".join(sorted(expected - found)))


def main(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, stdout=subprocess.PIPE, text=True).stdout
    base, addresses, names, imports = parse(text)
    for name, ordinal in names:
        print("export %2d %-26s rva %#x" % (ordinal, name, addresses.get(ordinal, -1)))
    for dll_name, functions in imports.items():
        print("import %s: %s" % (dll_name, " ".join(sorted(functions))))
    found = list(problems(base, addresses, names, imports))
    for problem in found:
        print("FAIL  " + problem, flush=True)
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_dll_tables.py OBJDUMP TarnelCpu.dll")
    sys.exit(main(*sys.argv[1:]))
