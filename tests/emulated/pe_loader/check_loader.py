#!/usr/bin/env python3
"""Checks the PE loader itself, so that a clean run of the model test means
something:

- the real TarnelCpu.dll loads and runs (status 0): the control for the rest;
- copies of it with one field changed each are refused, status 2, with one
  line that names the DLL and what is wrong with it;
- a copy whose data sections are not writable faults when the DLL runs, so
  the loader's page protections are real;
- a fixture DLL whose every export breaks one rule (misbehaving_dll.c) runs
  to the end, status 1, with one line for each broken rule and no other;
- bad usage is status 2.

The loader is an i386 Linux program and runs here directly.

Usage: check_loader.py --loader LOADER --dll TarnelCpu.dll --misbehaving-dll FIXTURE.dll
Exit status 0 when every case passed, 1 otherwise.
"""

import argparse
import collections
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile

RUN_TIMEOUT_SECONDS = 60
DLL_NAME = "TarnelCpu.dll"  # every changed copy is written under this name
LOADER_NAME = "tarnel_pe_loader"

# Header fields and flags (Microsoft's PE format description; pe_format.h
# has the same numbers for the loader).
MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
FILE_RELOCS_STRIPPED = 0x0001
FILE_DLL = 0x2000
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000
DIRECTORY_EXPORT, DIRECTORY_IMPORT, DIRECTORY_BASE_RELOCATION, DIRECTORY_TLS = 0, 1, 5, 9
IMPORT_BY_ORDINAL = 0x80000000
RELOCATION_HIGHLOW, RELOCATION_DIR64 = 3, 10


class Image:
    """A PE32 file's bytes and where its fields lie in them."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.file_header = self.u32(0x3C) + 4
        self.optional = self.file_header + 20
        self.section_table = self.optional + self.u16(self.file_header + 16)
        self.sections = []  # (name, rva, size in memory, raw offset, offset of the characteristics)
        for i in range(self.u16(self.file_header + 2)):
            at = self.section_table + 40 * i
            name = bytes(self.data[at:at + 8]).rstrip(b"\0").decode()
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, at + 8)
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_offset, at + 36))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def put16(self, offset, value):
        struct.pack_into("<H", self.data, offset, value)

    def put32(self, offset, value):
        struct.pack_into("<I", self.data, offset, value)

    def text(self, offset):
        return bytes(self.data[offset:self.data.index(0, offset)]).decode()

    @property
    def image_base(self):
        return self.u32(self.optional + 28)

    def directory_entry(self, index):
        return self.optional + 96 + 8 * index

    def directory(self, index):
        return self.u32(self.directory_entry(index)), self.u32(self.directory_entry(index) + 4)

    def offset(self, rva):
        for _, start, size, raw_offset, _ in self.sections:
            if start <= rva < start + size:
                return raw_offset + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def imports(self):
        """[(dll, offset of its name, [(function, offset of its name, offset of its lookup entry)])]"""
        table, _ = self.directory(DIRECTORY_IMPORT)
        found = []
        for at in range(self.offset(table), len(self.data), 20):
            lookup, _, _, name, address = struct.unpack_from("<IIIII", self.data, at)
            if name == 0 and address == 0:
                return found
            functions = []
            entry = self.offset(lookup or address)
            while self.u32(entry):
                hint_name = self.offset(self.u32(entry))
                functions.append((self.text(hint_name + 2), hint_name + 2, entry))
                entry += 4
            found.append((self.text(self.offset(name)), self.offset(name), functions))
        raise ValueError("the import table has no end")

    def exports(self):
        """(ordinal base, offset of the address table, {name: (offset of the name, offset of its ordinal entry)})"""
        directory = self.offset(self.directory(DIRECTORY_EXPORT)[0])
        base, _, count, functions, names, ordinals = struct.unpack_from("<IIIIII", self.data, directory + 16)
        by_name = {}
        for i in range(count):
            name = self.offset(self.u32(self.offset(names) + 4 * i))
            by_name[self.text(name)] = (name, self.offset(ordinals) + 2 * i)
        return base, self.offset(functions), by_name

    def first_highlow(self):
        """(file offset of the first HIGHLOW relocation entry, the RVA it names)."""
        block_rva, _ = self.directory(DIRECTORY_BASE_RELOCATION)
        block = self.offset(block_rva)
        page, size = struct.unpack_from("<II", self.data, block)
        for entry in range(block + 8, block + size, 2):
            if self.u16(entry) >> 12 == RELOCATION_HIGHLOW:
                return entry, page + (self.u16(entry) & 0xFFF)
        raise ValueError("the first relocation block has no HIGHLOW entry")


# --- the changed copies: each returns the image to write and the line expected -

def unchanged(image):
    return image.data, None


def other_machine(image):
    image.put16(image.file_header, MACHINE_AMD64)
    return image.data, rf"{DLL_NAME} is for machine 0x8664, not the i386 \(0x14c\)"


def pe32_plus(image):
    image.put16(image.optional, PE32_PLUS_MAGIC)
    return image.data, rf"{DLL_NAME} is not PE32 \(optional header magic 0x20b, PE32 is 0x10b\)"


def not_a_dll(image):
    image.put16(image.file_header + 18, image.u16(image.file_header + 18) & ~FILE_DLL)
    return image.data, rf"{DLL_NAME} is not a DLL \(an executable program\?\)"


def relocations_stripped(image):
    image.put16(image.file_header + 18, image.u16(image.file_header + 18) | FILE_RELOCS_STRIPPED)
    return image.data, rf"{DLL_NAME} has no base relocations \(they were stripped\), .*"


def no_relocation_table(image):
    image.put32(image.directory_entry(DIRECTORY_BASE_RELOCATION), 0)
    image.put32(image.directory_entry(DIRECTORY_BASE_RELOCATION) + 4, 0)
    return image.data, (rf"{DLL_NAME} has no base relocations, so it cannot be placed anywhere but its image base "
                        rf"{image.image_base:#x}")


def relocation_of_another_type(image):
    entry, target = image.first_highlow()
    image.put16(entry, (RELOCATION_DIR64 << 12) | (image.u16(entry) & 0xFFF))
    return image.data, (rf"{DLL_NAME} has a base relocation of type 10 at RVA {target:#x}; "
                        rf"this loader applies IMAGE_REL_BASED_HIGHLOW \(3\) only")


def dll_of_the_c_runtime(image):
    # The name of the DLL with the most imports, KERNEL32.dll, becomes that
    # of the C runtime the library once linked: the same length or shorter.
    dll, at, functions = max(image.imports(), key=lambda entry: len(entry[2]))
    image.data[at:at + len(dll)] = b"msvcrt.dll".ljust(len(dll), b"\0")
    return image.data, rf"{DLL_NAME} imports msvcrt\.dll!{functions[0][0]}, which this loader does not provide"


def function_without_stand_in(image):
    dll, _, functions = image.imports()[-1]
    function, at, _ = functions[-1]
    renamed = function[:-1] + "_"
    image.data[at:at + len(renamed)] = renamed.encode()
    return image.data, rf"{DLL_NAME} imports {re.escape(dll)}!{renamed}, which this loader does not provide"


def import_by_ordinal(image):
    dll, _, functions = image.imports()[-1]
    entry = functions[0][2]
    image.put32(entry, IMPORT_BY_ORDINAL | 7)
    return image.data, rf"{DLL_NAME} imports {re.escape(dll)} ordinal 7; this loader binds imports by name only"


def export_name_missing(image):
    _, _, names = image.exports()
    at, _ = names["CPU_GetVendor"]
    image.data[at + len("CPU_GetVendor") - 1] = ord("R")
    return image.data, rf"{DLL_NAME} does not export CPU_GetVendor by name"


def family_and_model_apart(image):
    base, functions, _ = image.exports()
    model, features = 5, 4  # the model export is moved to the features export's code
    image.put32(functions + 4 * (model - base), image.u32(functions + 4 * (features - base)))
    return image.data, rf"{DLL_NAME}: ordinals 3 and 5 should be one function, but lead to 0x[0-9a-f]+ and 0x[0-9a-f]+"


def name_and_ordinal_apart(image):
    base, _, names = image.exports()
    _, ordinal_entry = names["CPU_GetVendor"]
    image.put16(ordinal_entry, 10 - base)  # the type export's entry
    return image.data, rf"{DLL_NAME}: CPU_GetVendor leads to 0x[0-9a-f]+ by name but to 0x[0-9a-f]+ by its ordinal 11"


def thread_local_storage(image):
    # Any present directory will do: this loader sets up no thread-local storage.
    image.put32(image.directory_entry(DIRECTORY_TLS), image.directory(DIRECTORY_EXPORT)[0])
    image.put32(image.directory_entry(DIRECTORY_TLS) + 4, 24)
    return image.data, rf"{DLL_NAME} has thread-local storage, which this loader does not set up"


def no_mz_header(image):
    return bytes(64) + image.data[64:], rf"{DLL_NAME} is not a PE image \(no MZ header\)"


def cut_after_the_headers(image):
    return image.data[:1024], (rf"{DLL_NAME}: section data \(\d+ bytes at file offset 0x[0-9a-f]+\) "
                               rf"lies outside the 1024 bytes there are")


def data_read_only(image):
    for _, _, _, _, flags in image.sections:
        image.put32(flags, image.u32(flags) & ~SECTION_WRITE)
    return image.data, None


def code_not_executable(image):
    for _, _, _, _, flags in image.sections:
        image.put32(flags, image.u32(flags) & ~SECTION_EXECUTE)
    return image.data, rf"{DLL_NAME} exports CPU_Get3DNowSupport at RVA 0x[0-9a-f]+, outside its code"


KILLED_BY_SEGV = -signal.SIGSEGV
# fmt: off
IMAGE_CASES = [
    # case                           change (gives the line expected) status
    ("the DLL itself",               unchanged,                      0),
    ("another machine",              other_machine,                  2),
    ("the 64-bit layout",            pe32_plus,                      2),
    ("an executable, not a DLL",     not_a_dll,                      2),
    ("relocations stripped",         relocations_stripped,           2),
    ("no relocation table",          no_relocation_table,            2),
    ("a 64-bit relocation",          relocation_of_another_type,     2),
    ("an import of the C runtime",   dll_of_the_c_runtime,           2),
    ("a function without stand-in",  function_without_stand_in,      2),
    ("an import by ordinal",         import_by_ordinal,              2),
    ("an export name missing",       export_name_missing,            2),
    ("ordinals 3 and 5 apart",       family_and_model_apart,         2),
    ("a name off its ordinal",       name_and_ordinal_apart,         2),
    ("thread-local storage",         thread_local_storage,           2),
    ("no MZ header",                 no_mz_header,                   2),
    ("cut after the headers",        cut_after_the_headers,          2),
    ("data not writable",            data_read_only,                 KILLED_BY_SEGV),
    ("code not executable",          code_not_executable,            2),
]
# fmt: on

# What each export of the fixture does wrong, as the loader reports it for
# each call; every export is called by name and by ordinal, the name export
# twice over (without and with suffixes), and ordinals 3 and 5 are one
# function. The speed export leaves its key open and the priority raised.
# fmt: off
MISBEHAVIOURS = [
    # export                      calls  lines for each call
    ("CPU_GetVendor",              1,    ["wrote outside the 13 bytes of its buffer",
                                          "did not write its 13-byte buffer as the text and then NULs (byte 0)"]),
    ("CPU_GetProcessorSignature",  1,    ["changed EBX from 0xb0b1b2b3 to 0x0"]),
    ("CPU_GetProcessorType",       1,    ["returned with the stack pointer 4 bytes from where it was at the call; "
                                          "cdecl leaves it 0 bytes above"]),
    ("CPU_GetProcessorFamily",     1,    ["returned with the direction flag set"]),
    ("CPU_GetProcessorModel",      1,    ["returned with the direction flag set"]),
    ("CPU_GetProcessorStepping",   1,    ["changed ESI from 0x51525354 to 0x0",
                                          "returned with the alignment-check flag changed"]),
    ("CPU_GetProcessorFeatures",   1,    ["changed EDI from 0xd0d1d2d3 to 0x0"]),
    ("CPU_GetMMXSupport",          1,    ["changed EBP from 0xb4b5b6b7 to 0x0"]),
    ("CPU_Get3DNowSupport",        1,    ["left values on the x87 register stack (tag word 0x3fff)"]),
    ("CPU_GetProcessorName",       2,    ["wrote outside the 128 bytes of its buffer"]),
]
# fmt: on
LEFT_BEHIND = ["left 2 registry keys open", "left the thread at priority 2, not 0 as it found it"]


def misbehaving_lines(dll):
    """Every line the loader must print for the fixture, in no particular order."""
    lines = [f"{dll}: {export} ({way}) {line}"
             for export, calls, per_call in MISBEHAVIOURS for _ in range(calls)
             for way in ("by name", "by ordinal") for line in per_call]
    return lines + [f"{dll} {line}" for line in LEFT_BEHIND]


# fmt: off
USAGE_CASES = [
    # case                     arguments                                  problem named before the usage line
    ("no DLL",                 [],                                        "no DLL given"),
    ("two DLLs",               ["a.dll", "b.dll"],                        "one DLL only"),
    ("an unknown option",      ["--verbose", "a.dll"],                    "unknown option"),
    ("a speed not a number",   ["--registry-mhz", "4x0", "a.dll"],        "--registry-mhz takes a decimal number"),
    ("a speed too large",      ["--registry-mhz", "2147483648", "a.dll"], "--registry-mhz is larger than 2147483647"),
    ("a speed missing",        ["a.dll", "--registry-mhz"],               "--registry-mhz needs a number"),
]
# fmt: on
USAGE_LINE = f"{LOADER_NAME}: {{}}; usage: {LOADER_NAME} [--registry-mhz N] TarnelCpu.dll"
MISSING_FILE = "no-such-dir/TarnelCpu.dll"


def run(loader, arguments, workdir):
    try:
        done = subprocess.run([loader, *arguments], capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS,
                              cwd=workdir)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        return None, "", "hung"


def describe(status):
    if status is None:
        return "hung"
    return f"killed by {signal.Signals(-status).name}" if status < 0 else f"status {status}"


def check_one_line(case, status, expected_status, err, pattern):
    """The errors of a run that must end with `expected_status` and, where
    `pattern` is given, print exactly one line matching it."""
    errors = []
    if status != expected_status:
        errors.append(f"{case}: {describe(status)}, expected {describe(expected_status)}: {err.strip()!r}")
    elif pattern is not None:
        lines = err.splitlines()
        if len(lines) != 1 or not re.fullmatch(pattern, lines[0]):
            errors.append(f"{case}: printed {err!r}, expected one line matching {pattern!r}")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loader", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--misbehaving-dll", required=True)
    options = parser.parse_args()
    loader = os.path.abspath(options.loader)
    with open(options.dll, "rb") as original:
        dll_bytes = original.read()

    errors, cases = [], 0
    with tempfile.TemporaryDirectory() as workdir:
        for case, change, expected_status in IMAGE_CASES:
            cases += 1
            data, pattern = change(Image(dll_bytes))
            folder = os.path.join(workdir, f"case{cases}")
            os.mkdir(folder)
            path = os.path.join(folder, DLL_NAME)
            with open(path, "wb") as copy:
                copy.write(data)
            status, _, err = run(loader, [path], workdir)
            errors += check_one_line(case, status, expected_status, err, pattern)

        for case, arguments, problem in USAGE_CASES:
            cases += 1
            status, _, err = run(loader, arguments, workdir)
            errors += check_one_line(case, status, 2, err, re.escape(USAGE_LINE.format(problem)))

        cases += 1
        status, _, err = run(loader, [MISSING_FILE], workdir)
        errors += check_one_line("a missing file", status, 2, err,
                                 re.escape(f"{DLL_NAME}: cannot open {MISSING_FILE} (errno 2)"))

        cases += 1
        fixture = os.path.abspath(options.misbehaving_dll)
        status, _, err = run(loader, [fixture], workdir)
        expected = collections.Counter(misbehaving_lines(os.path.basename(fixture)))
        reported = collections.Counter(err.splitlines())
        if status != 1:
            errors.append(f"the misbehaving DLL: {describe(status)}, expected status 1: {err.strip()!r}")
        for line in sorted((expected - reported).elements()):
            errors.append(f"the misbehaving DLL: not reported: {line!r}")
        for line in sorted((reported - expected).elements()):
            errors.append(f"the misbehaving DLL: reported, but not one of its faults: {line!r}")

    for error in errors:
        print(error)
    failed = len({error.split(":")[0] for error in errors})
    print(f"{cases - failed} passed, {failed} failed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
