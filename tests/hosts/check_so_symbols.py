#!/usr/bin/env python3
"""Checks the dynamic symbol table and the soname of libtarnelcpu.so:
exactly the functions of the export table (src/interface/export_table.h)
are defined for other programs to use, an export that shares another's entry
point (CPU_GetProcessorModel, CPU_GetProcessorFamily's) at that one's
address and every other at its own, and the soname is the expected one.

    check_so_symbols.py NM READELF libtarnelcpu.so EXPECTED-SONAME

With --static, a static library (libtarnelcpu.a, TarnelCpuStatic.lib) as a
program's linker reads it: the functions of the export table are the only
global symbols it defines (named with PREFIX before them: "_" on 32-bit
Windows), and no section of it is in a section group (ELF) or a COMDAT
section (COFF), whose key, a name of the library's, the linker would match
against the program's own definitions of that name.

    check_so_symbols.py --static NM OBJDUMP ARCHIVE [PREFIX]
"""
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402

EXPORT_NAMES = set(report_keys.LIBRARY_NAMES)
SHARED_ENTRIES = report_keys.SHARED_ENTRIES

SYMBOL_LINE = re.compile(r"^([0-9a-fA-F]+) (\S) (\S+)$")  # address type name[@version]
SONAME_LINE = re.compile(r"\(SONAME\)\s+Library soname: \[(.+)\]")


def output_of(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout


def defined_symbols(nm, library):
    """Name -> (address, type) of every defined dynamic symbol."""
    symbols = {}
    for line in output_of(nm, "-D", "--defined-only", library).splitlines():
        match = SYMBOL_LINE.match(line.strip())
        if match:
            address, kind, name = match.groups()
            symbols[name.split("@")[0]] = (int(address, 16), kind)
    return symbols


def problems(symbols, soname, expected_soname):
    if EXPORT_NAMES - set(symbols):
        yield "not defined: %s" % sorted(EXPORT_NAMES - set(symbols))
    if set(symbols) - EXPORT_NAMES:
        yield "defined but not in the export table: %s" % sorted(set(symbols) - EXPORT_NAMES)
    not_functions = sorted(name for name, (_, kind) in symbols.items() if kind not in "Tt")
    if not_functions:
        yield "symbols outside the text section: %s" % not_functions
    for first, second in SHARED_ENTRIES:
        if first not in symbols or second not in symbols or symbols[first][0] != symbols[second][0]:
            yield "%s and %s are not at one address" % (first, second)
    addresses = {address for address, _ in symbols.values()}
    entry_points = len(EXPORT_NAMES) - len(SHARED_ENTRIES)
    if len(addresses) != entry_points:
        yield "%d distinct addresses, expected %d" % (len(addresses), entry_points)
    if soname != expected_soname:
        yield "soname is %r, expected %r" % (soname, expected_soname)


# objdump -h: a section's line of index and name, then the line of its flags,
# where a member of a group or a COMDAT section is LINK_ONCE_... (and COFF's
# names its key: "(COMDAT __ZN6tarnel8kVendorsE 475)").
SECTION_LINE = re.compile(r"^\s*\d+ (\S+) ")
COMDAT_KEY = re.compile(r"\(COMDAT (\S+) \d+\)")


def archive_globals(nm, archive):
    """Name -> type of each global symbol the archive's members define."""
    symbols = {}
    for line in output_of(nm, "-g", "--defined-only", archive).splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = fields[1]
    return symbols


def grouped_sections(objdump, archive):
    """Each section of the archive that is a group or in a COMDAT section:
    its name, with the COMDAT key where objdump names it."""
    found, section = [], None
    for line in output_of(objdump, "-h", archive).splitlines():
        match = SECTION_LINE.match(line)
        if match:
            section = match.group(1)
        elif section and "LINK_ONCE" in line:
            key = COMDAT_KEY.search(line)
            found.append("%s (%s)" % (section, key.group(1)) if key else section)
            section = None
    return found


def static_problems(symbols, grouped, prefix=""):
    expected = {prefix + name for name in EXPORT_NAMES}
    if expected - set(symbols):
        yield "not defined: %s" % sorted(expected - set(symbols))
    if set(symbols) - expected:
        yield "%d global symbols besides the exports: %s" % (len(set(symbols) - expected),
                                                              sorted(set(symbols) - expected))
    not_functions = sorted(name for name, kind in symbols.items() if name in expected and kind != "T")
    if not_functions:
        yield "exports outside the text section: %s" % not_functions
    if grouped:
        yield "%d sections of a group or COMDAT section: %s" % (len(grouped), ", ".join(grouped))


def main_static(nm, objdump, archive, prefix=""):
    symbols = archive_globals(nm, archive)
    grouped = grouped_sections(objdump, archive)
    for name, kind in sorted(symbols.items()):
        print("%s %s" % (kind, name))
    print("%d global symbols, %d sections of a group or COMDAT section" % (len(symbols), len(grouped)))
    found = list(static_problems(symbols, grouped, prefix))
    for problem in found:
        print("FAIL  " + problem, flush=True)
    return 1 if found else 0


def main(nm, readelf, library, expected_soname):
    symbols = defined_symbols(nm, library)
    match = SONAME_LINE.search(output_of(readelf, "-d", library))
    soname = match.group(1) if match else None
    for name, (address, kind) in sorted(symbols.items()):
        print("%#010x %s %s" % (address, kind, name))
    print("soname %s" % soname)
    found = list(problems(symbols, soname, expected_soname))
    for problem in found:
        print("FAIL  " + problem, flush=True)
    return 1 if found else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--static"] and len(sys.argv) in (5, 6):
        sys.exit(main_static(*sys.argv[2:]))
    if len(sys.argv) != 5:
        sys.exit("usage: check_so_symbols.py NM READELF libtarnelcpu.so EXPECTED-SONAME\n"
                 "       check_so_symbols.py --static NM OBJDUMP ARCHIVE [PREFIX]")
    sys.exit(main(*sys.argv[1:]))
