#!/usr/bin/env python3
"""Checks tarnelcpu.exe as built, from its bytes and the map its link wrote,
against the dated list of the Windows functions it may use
(tools/tarnelcpu/doc/windows_imports.txt):

- the list itself: each row a known DLL, a use, the versions and a source,
  every import dated to the first Windows 95 and in its ANSI form;
- the headers: a console program of the machine asked for (--machine: i386,
  the default, or x86-64) with the OS and subsystem version of the first
  Windows of its kind (4.0: Windows 95 and NT 4.0; 5.2: the first 64-bit
  Windows), no TLS directory, no bound or delay imports;
- the import table: KERNEL32.dll and ADVAPI32.dll alone, every import by
  name, listed as an import, and none in a wide-character ('...W') form;
- the names the image holds for GetProcAddress: each Windows function named
  outside the import table (by the import libraries the link read) is
  listed as a run-time lookup, and each listed run-time lookup is there;
- no C runtime: only the sections the tool's own code makes, every byte of
  code and data from the build's own objects or the two import libraries,
  no symbol of a C runtime's start-up, and the entry point the tool's own;
- with --size-limit, the image no larger than that many bytes (80 KiB for
  the 32-bit Release build).

Prints what it found, then one line per check.

    check_exe_image.py --imports windows_imports.txt --map tarnelcpu.map --nm NM [--machine KIND]
                       [--size-limit BYTES] tarnelcpu.exe
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "emulated"))
import pe_image  # noqa: E402
import scan_image  # noqa: E402  (its reader of GNU ld maps)

FILE_DLL = 0x2000
SUBSYSTEM_CONSOLE = 3
ENTRY_SYMBOL = "ToolEntry"   # tools/tarnelcpu/entry_win32.cpp
ENTRY_OBJECT = "entry_win32.cpp"

# The DLLs the tool may import from, as the list names them and as the image does.
LIST_DLLS = {"KERNEL32": "kernel32.dll", "ADVAPI32": "advapi32.dll"}
IMPORT_LIBRARIES = {"libkernel32.a", "libadvapi32.a"}  # what the link reads for them
USES = ("import", "run-time")
WINDOWS_9X = ("95", "-")

# The sections GNU ld makes of the tool's own code and data. A C runtime
# brings others: .CRT (its start-up and exit lists), .tls (the TLS template
# its TLS callbacks need), .eh_frame (unwind tables for C++ exceptions). On
# x86-64 the tool's own code makes the system's unwind data as well (the
# kind's unwind sections).
#   section  what it holds
OWN_SECTIONS = {
    ".text":  "code",
    ".data":  "initialised data",
    ".rdata": "constants",
    ".bss":   "zeroed data",
    ".idata": "the import table",
    ".reloc": "base relocations",
    ".rsrc":  "resources",
}
PE_SECTION_NAME_LENGTH = 8  # a longer name is cut in the section table

# Symbols that only a C or C++ runtime defines: the start-up and its
# argument splitting, the constructor and exit lists, TLS callbacks, the
# pseudo-relocations, exception unwinding, and main itself, which only a
# runtime's start-up calls.
C_RUNTIME_SYMBOL = re.compile(
    r"^_*(?:(?:Win|Dll)?[Mm]ainCRTStartup|main$|mingw|CRT_|crt_|do_global_[cd]tors|pei386_runtime_relocator|"
    r"dyn_tls_|tls_used|tls_callback|w?getmainargs|set_app_type|onexit|atexit|cxa_atexit|"
    r"gxx_personality|gcc_personality|Unwind_)")

# Objects the linker makes itself, named so in its map.
LINKER_OBJECTS = {"dll stuff", "linker stubs"}

# An import library's symbol for a function: __imp_, the C prefix of the
# kind, the name, and on i386 a __stdcall function's argument bytes.
IMPORT_SYMBOL = "\\b__imp_%s([A-Za-z_][A-Za-z0-9_]*?)(?:@\\d+)?$"
NAME_PIECE = re.compile(rb"[A-Za-z][A-Za-z0-9_]{2,}")


class Inputs:
    """What the checks read: the image, its map, the list, and the names of
    the functions KERNEL32 and ADVAPI32 export (from the import libraries)."""

    def __init__(self, image_bytes, map_text, list_text, windows_functions, kind=pe_image.KINDS["i386"],
                 size_limit=None):
        self.data = image_bytes
        self.size_limit = size_limit
        self.image = pe_image.PeImage(image_bytes)
        self.kind = kind
        self.map_text = map_text
        self.list_text = list_text
        self.windows_functions = windows_functions
        self.rows, self.list_problems = parse_list(list_text)
        self._map_sections = None

    def map_sections(self):
        """The map's output sections that the image holds, by the map's name."""
        if self._map_sections is None:
            image_names = {s.name for s in self.image.sections}
            self._map_sections = {name: section for name, section in read_map_text(self.map_text).items()
                                  if name[:PE_SECTION_NAME_LENGTH] in image_names}
        return self._map_sections


# --- the list ---------------------------------------------------------------------

class Row:
    def __init__(self, line, dll, function, use, windows_9x, windows_nt, source):
        self.line, self.dll, self.function, self.use = line, dll, function, use
        self.windows_9x, self.windows_nt, self.source = windows_9x, windows_nt, source


def is_wide(name):
    """A wide-character form: "...W" after a lower-case letter or digit
    (CreateFileW, Process32FirstW), never ShowWindow or a W of an acronym."""
    return len(name) > 1 and name.endswith("W") and (name[-2].islower() or name[-2].isdigit())


def parse_list(text):
    """The rows of windows_imports.txt and what is wrong with them."""
    rows, problems, seen = [], [], set()
    for number, line in enumerate(text.splitlines(), start=1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split(None, 5)
        if len(fields) < 6:
            problems.append("line %d has %d of the 6 columns: %r" % (number, len(fields), line))
            continue
        row = Row(number, *fields)
        where = "line %d (%s)" % (number, row.function)
        if row.dll not in LIST_DLLS:
            problems.append("%s: DLL %s, not one of %s" % (where, row.dll, ", ".join(LIST_DLLS)))
        if row.use not in USES:
            problems.append("%s: use %r, not one of %s" % (where, row.use, ", ".join(USES)))
        if row.windows_9x not in WINDOWS_9X:
            problems.append("%s: Windows 9x %r, not one of %s" % (where, row.windows_9x, ", ".join(WINDOWS_9X)))
        if not re.fullmatch(r"\d\.\d+", row.windows_nt):
            problems.append("%s: Windows NT %r is no version" % (where, row.windows_nt))
        if row.use == "import" and row.windows_9x != "95":
            problems.append("%s: an import that the first Windows 95 lacks" % where)
        if row.use == "import" and is_wide(row.function):
            problems.append("%s: a wide-character import, which Windows 95 does not implement" % where)
        if (row.dll, row.function) in seen:
            problems.append("%s: listed twice" % where)
        seen.add((row.dll, row.function))
        rows.append(row)
    if not rows:
        problems.append("the list has no rows")
    return rows, problems


def listed(inputs, use):
    """(DLL file name in lower case, function) of the rows of one use."""
    return {(LIST_DLLS.get(r.dll, r.dll.lower()), r.function) for r in inputs.rows if r.use == use}


# --- the checks ---------------------------------------------------------------------

def check_list(inputs):
    return inputs.list_problems


def check_header(inputs):
    image, kind = inputs.image, inputs.kind
    found = []
    if image.machine != kind.machine or image.magic != kind.magic:
        found.append("machine %#06x (optional header magic %#x), not %s" % (image.machine, image.magic, kind.name))
    if image.characteristics & FILE_DLL:
        found.append("the file header marks a DLL")
    if image.subsystem != SUBSYSTEM_CONSOLE:
        found.append("subsystem %d, not the console (%d)" % (image.subsystem, SUBSYSTEM_CONSOLE))
    for what, version in (("OS", image.os_version), ("subsystem", image.subsystem_version)):
        if tuple(version) != kind.loader_version:
            found.append("%s version %d.%d, which %s refuses" % (what, version[0], version[1], kind.first_windows))
    return found


def check_no_tls(inputs):
    found = []
    rva, size = inputs.image.directory(pe_image.TLS_DIRECTORY)
    if (rva, size) != (0, 0):
        found.append("a TLS directory (entry 9: RVA %#x, size %d): a C runtime's TLS callbacks" % (rva, size))
    found += ["a %s section of %d bytes" % (s.name, s.virtual_size) for s in inputs.image.sections
              if s.name.startswith(".tls")]
    return found


def check_no_bound_or_delay_imports(inputs):
    found = []
    for index, what in ((pe_image.BOUND_IMPORT_DIRECTORY, "bound imports (entry 11)"),
                        (pe_image.DELAY_IMPORT_DIRECTORY, "delay imports (entry 13)")):
        rva, size = inputs.image.directory(index)
        if (rva, size) != (0, 0):
            found.append("%s: RVA %#x, size %d" % (what, rva, size))
    return found


def check_import_dlls(inputs):
    dlls = []
    for dll, _ in inputs.image.imports():
        if not dlls or dlls[-1] != dll:
            dlls.append(dll)
    found = ["imports from %s" % dll for dll in dlls if dll.lower() not in LIST_DLLS.values()]
    found += ["%s has %d import descriptors" % (dll, dlls.count(dll)) for dll in sorted(set(dlls))
              if dlls.count(dll) > 1]
    return found


def check_listed_imports(inputs):
    allowed = listed(inputs, "import")
    found = []
    for dll, function in inputs.image.imports():
        if function.startswith("#"):
            found.append("%s ordinal %s: an import by ordinal, which differs between Windows versions"
                         % (dll, function[1:]))
        elif (dll.lower(), function) not in allowed:
            found.append("%s from %s is not on the list as an import" % (function, dll))
    return found


def check_ansi_imports(inputs):
    return ["%s from %s: a wide-character form, which Windows 95 does not implement" % (function, dll)
            for dll, function in inputs.image.imports() if is_wide(function)]


def name_pieces(inputs):
    """The NUL-terminated names in the image outside its import table, which
    hold the names the tool gives GetProcAddress."""
    pieces = set()
    for section in inputs.image.sections:
        if section.name == ".idata" or not section.raw_size:
            continue
        for piece in inputs.data[section.raw_offset:section.raw_offset + section.raw_size].split(b"\0"):
            if NAME_PIECE.fullmatch(piece):
                pieces.add(piece.decode("ascii"))
    return pieces


def check_run_time_lookups(inputs):
    pieces = name_pieces(inputs)
    everything_listed = {function for _, function in listed(inputs, "import") | listed(inputs, "run-time")}
    found = ["the image names %s, a Windows function not on the list" % name
             for name in sorted((pieces & inputs.windows_functions) - everything_listed)]
    found += ["%s is on the list as a run-time lookup, but the image does not name it" % function
              for _, function in sorted(listed(inputs, "run-time")) if function not in pieces]
    return found


def check_sections(inputs):
    own = set(OWN_SECTIONS) | set(inputs.kind.unwind_sections)
    return ["a %s section of %d bytes, which the tool's own code does not make" % (s.name, s.virtual_size)
            for s in inputs.image.sections if s.name not in own]


def object_origin(obj):
    """Whose an object of the map is: "own" (the build's, named relative to
    the link), "import library", "linker", or None for anything else."""
    if obj in LINKER_OBJECTS:
        return "linker"
    archive = re.sub(r"\([^()]*\)$", "", obj)
    if os.path.basename(archive) in IMPORT_LIBRARIES:
        return "import library"
    if not os.path.isabs(archive) and not archive.startswith(".."):
        return "own"
    return None


def check_map_objects(inputs):
    found = {}
    for name, section in inputs.map_sections().items():
        for _, size, input_name, obj in section.inputs:
            if size and object_origin(obj) is None:
                found.setdefault(obj, []).append("%s (%d bytes in %s)" % (input_name, size, name))
    return ["%s: %s" % (obj, ", ".join(parts[:3]) + (", ..." if len(parts) > 3 else ""))
            for obj, parts in sorted(found.items())]


def check_map_symbols(inputs):
    found = []
    for name, section in inputs.map_sections().items():
        for _, symbol, _ in section.symbols:
            if C_RUNTIME_SYMBOL.match(symbol):
                found.append("%s in %s" % (symbol, name))
    return found


def check_entry_point(inputs):
    entry = inputs.image.image_base + inputs.image.entry_point
    for section in inputs.map_sections().values():
        for address, symbol, index in section.symbols:
            if address == entry:
                obj = section.inputs[index][3] if index >= 0 else ""
                if symbol == ENTRY_SYMBOL and ENTRY_OBJECT in obj:
                    return []
                return ["the entry point %#x is %s of %s, not %s of %s"
                        % (entry, symbol, obj or "no object", ENTRY_SYMBOL, ENTRY_OBJECT)]
    return ["the entry point %#x is no symbol of the map" % entry]


def check_size(inputs):
    if inputs.size_limit is None or len(inputs.data) <= inputs.size_limit:
        return []
    return ["%d bytes, %d more than %d" % (len(inputs.data), len(inputs.data) - inputs.size_limit, inputs.size_limit)]


def read_map_text(text):
    """The map's output sections, by scan_image's reader (which reads a file)."""
    with tempfile.NamedTemporaryFile("w", suffix=".map", encoding="latin-1") as f:
        f.write(text)
        f.flush()
        return scan_image.read_map(f.name)


# Each check: its name, what must hold, and its function of the inputs
# giving what was found against it.
CHECKS = [
    ("list", "windows_imports.txt dates every import to the first Windows 95, in its ANSI form", check_list),
    ("header", "a console program of the machine asked for, with its first Windows' OS and subsystem version",
     check_header),
    ("no TLS", "no TLS directory and no .tls section", check_no_tls),
    ("no bound or delay imports", "no bound and no delay imports", check_no_bound_or_delay_imports),
    ("import DLLs", "imports from KERNEL32.dll and ADVAPI32.dll only, one descriptor each", check_import_dlls),
    ("listed imports", "every import by name and on the list as an import", check_listed_imports),
    ("ANSI imports", "no wide-character ('...W') import", check_ansi_imports),
    ("run-time lookups", "every Windows function the image names is listed, every run-time lookup named",
     check_run_time_lookups),
    ("sections", "only the sections of the tool's own code: %s, and the machine's unwind data" % " ".join(OWN_SECTIONS),
     check_sections),
    ("map objects", "all code and data from the build's objects and the two import libraries",
     check_map_objects),
    ("map symbols", "no symbol of a C runtime's start-up", check_map_symbols),
    ("entry point", "the entry point is %s of %s" % (ENTRY_SYMBOL, ENTRY_OBJECT), check_entry_point),
    ("size", "the image within its size limit, if it has one", check_size),
]


def failed_checks(inputs):
    """The names of the checks that fail, each with what was found."""
    failed = {}
    for name, _, check in CHECKS:
        try:
            found = check(inputs)
        except (pe_image.PeError, scan_image.ImageError) as error:
            found = [str(error)]
        if found:
            failed[name] = found
    return failed


# --- the inputs from files -----------------------------------------------------------

def import_libraries_of(map_text):
    """The import libraries for KERNEL32 and ADVAPI32 that the link loaded."""
    paths = []
    for line in map_text.splitlines():
        if line.startswith("LOAD ") and os.path.basename(line[5:].strip()) in IMPORT_LIBRARIES:
            path = os.path.normpath(line[5:].strip())
            if path not in paths:
                paths.append(path)
    return paths


def windows_functions_of(nm, libraries, kind):
    """The functions the import libraries import, by name."""
    import_symbol = re.compile(IMPORT_SYMBOL % kind.symbol_prefix)
    names = set()
    for library in libraries:
        text = subprocess.run([nm, library], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout
        for line in text.splitlines():
            found = import_symbol.search(line)
            if found:
                names.add(found.group(1))
    return names


def read_inputs(image_path, map_path, list_path, nm, kind=pe_image.KINDS["i386"], size_limit=None):
    with open(image_path, "rb") as f:
        data = f.read()
    with open(map_path, encoding="latin-1") as f:
        map_text = f.read()
    with open(list_path, encoding="utf-8") as f:
        list_text = f.read()
    libraries = import_libraries_of(map_text)
    return Inputs(data, map_text, list_text, windows_functions_of(nm, libraries, kind), kind, size_limit), libraries


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--imports", required=True, help="tools/tarnelcpu/doc/windows_imports.txt")
    parser.add_argument("--map", required=True, help="the map the image's link wrote")
    parser.add_argument("--nm", required=True, help="binutils nm for the import libraries")
    parser.add_argument("--machine", choices=sorted(pe_image.KINDS), default="i386")
    parser.add_argument("--size-limit", type=int, help="the most bytes the image may have")
    parser.add_argument("image")
    arguments = parser.parse_args()
    try:
        inputs, libraries = read_inputs(arguments.image, arguments.map, arguments.imports, arguments.nm,
                                        pe_image.KINDS[arguments.machine], arguments.size_limit)
    except (OSError, pe_image.PeError, subprocess.CalledProcessError) as error:
        print("FAIL  %s" % error)
        return 1
    by_dll = {}
    for dll, function in inputs.image.imports():
        by_dll.setdefault(dll, []).append(function)
    for dll, functions in by_dll.items():
        print("      imports from %s (%d): %s" % (dll, len(functions), " ".join(functions)))
    named = sorted(name_pieces(inputs) & inputs.windows_functions)
    print("      Windows functions named outside the import table (%d): %s" % (len(named), " ".join(named)))
    print("      import libraries read: %s (%d functions)" % (" ".join(libraries) or "none",
                                                           len(inputs.windows_functions)))
    print("      sections: %s" % " ".join(s.name for s in inputs.image.sections))
    print("      %d bytes%s" % (len(inputs.data), ", the limit %d" % inputs.size_limit if inputs.size_limit else ""))
    if not inputs.windows_functions:
        print("FAIL  the map names no import library for KERNEL32 or ADVAPI32 to read the functions from")
        return 1
    failed = failed_checks(inputs)
    for name, what, _ in CHECKS:
        if name in failed:
            print("FAIL  %s; found: %s" % (what, "; ".join(failed[name])), flush=True)
        else:
            print("ok    " + what, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
