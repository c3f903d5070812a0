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
- a fixture program (exercise_exe.c) run with --exe calls every stand-in,
  under qemu-i386 on the 486 and on a model of today, and prints what each
  gave: its command line, standard handles of each type, files, directory
  listings, the heap, TarnelCpu.dll loaded by LoadLibraryA and its exports
  found by name and by ordinal, the functions of a later Windows looked up
  and not found, the registry, counter and priorities, and directories
  opened as Windows NT opens them (and refused as Windows 95 refuses them,
  with --refuse-directories) with what GetFileInformationByHandle tells of
  them, which must be what Linux says of the same files; it ends with the
  status it chooses;
- programs the loader must refuse or stop (thread-local storage, an import
  it lacks, its image base taken, a call it does not provide, a broken
  rule) end with status 126 and one line that names them;
- bad usage is status 2.

The loader is an i386 Linux program and runs here directly, and under
qemu-i386 where the model matters.

Usage: check_loader.py --loader LOADER --qemu QEMU --dll TarnelCpu.dll --misbehaving-dll FIXTURE.dll
                       --refusing-dll FIXTURE.dll --fixture-exes EXERCISE.exe...
Exit status 0 when every case passed, 1 otherwise.
"""

import argparse
import collections
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from model_table import MODELS  # noqa: E402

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
    ("no DLL",                 [],                                        "no DLL or --exe given"),
    ("two DLLs",               ["a.dll", "b.dll"],                        "one DLL only"),
    ("--exe without a program", ["--exe"],                                "--exe needs a program"),
    ("a DLL and a program",    ["a.dll", "--exe", "b.exe"],               "a DLL or --exe, not both"),
    ("a quote in the path",    ["--exe", 'a"b.exe'],
     "the program's path holds a quote, which a Windows command line cannot pass"),
    ("a command line too long", ["--exe", "a.exe", "x" * 32768],
     "the command line is longer than the 32767 characters Windows allows"),
    ("an unknown option",      ["--verbose", "a.dll"],                    "unknown option"),
    ("a speed not a number",   ["--registry-mhz", "4x0", "a.dll"],        "--registry-mhz takes a decimal number"),
    ("a speed too large",      ["--registry-mhz", "2147483648", "a.dll"], "--registry-mhz is larger than 2147483647"),
    ("a speed missing",        ["a.dll", "--registry-mhz"],               "--registry-mhz needs a number"),
]
# fmt: on
USAGE_LINE = (f"{LOADER_NAME}: {{}}; usage: {LOADER_NAME} [--registry-mhz N] [--refuse-directories] "
              "(TarnelCpu.dll | --exe PROGRAM.exe [ARGUMENTS...])")
MISSING_FILE = "no-such-dir/TarnelCpu.dll"


# --- programs run with --exe ---------------------------------------------------

# The program's path as given to --exe, relative to the working directory
# where the runs start; LoadLibraryA looks in its directory first.
PROGRAM = "bin/exercise.exe"
FIXED_PROGRAM = "bin/exercise-fixed.exe"  # no base relocations
PROGRAM_MODELS = ["486-v1", "Skylake-Client-v4"]  # the oldest model and one of today
PROGRAM_STOPPED = 126
QEMU_WARNING = "qemu-i386: warning: "

# The working directory's files: the fixtures' DLLs beside the program, a
# copy of TarnelCpu.dll in the working directory alone (LoadLibraryA looks
# there second), and the files the program reads and lists.
DIRECTORIES = ["bin", "data/b", "ids/sub"]
# A second way into ids/sub, which must give the same identity.
SYMBOLIC_LINKS = {"ids/again": "sub"}
# "#hash" sorts before "." by its bytes, but Windows lists "." and ".." first.
FILES = {"data/hello.txt": b"hello, world\n", "data/a.txt": b"abc", "data/Zeta.TXT": b"", "data/#hash": b""}
STDIN_TEXT = b"line one\nline two\n"

# Arguments with blanks, quotes and backslashes, and how the command line
# holds each: quoted when it is empty or holds a blank or a quote, a
# backslash before each quote in it, and the backslashes doubled that come
# before a quote.
# fmt: off
QUOTING = [
    # argument              in the command line
    ("plain",               "plain"),
    ("with blank",          '"with blank"'),
    ("tab\there",           '"tab\there"'),
    ("",                    '""'),
    ('say "hi"',            r'"say \"hi\""'),
    ('quote"only',          r'"quote\"only"'),
    (r"back\slash",         r"back\slash"),
    ("a b\\",               r'"a b\\"'),
    ('two\\\\"quote',       r'"two\\\\\"quote"'),
    ("\\\\server\\share\\", "\\\\server\\share\\"),
]
# fmt: on
QUOTED = dict(QUOTING)

LOAD_LINES = [
    "load {path}: vendor [{vendor}], signature {signature} by name, {signature} by ordinal, "
    "CPU_GetNothing 0x0 error 127, ordinal 99 0x0 error 127",
    "load {path}: loaded again the same yes, found by its name yes, still there after one FreeLibrary yes, "
    "gone after two yes error 126",
]
LATER_WINDOWS = ["SetThreadAffinityMask", "GetProcessAffinityMask", "GetCommandLineW", "CreateFileW",
                 "FindFirstFileW", "FindNextFileW", "GetFileAttributesW"]
LONG_PATH = "d\\" * 140 + "x.txt"  # longer than MAX_PATH
FILE_LINES = [
    r"read data\hello.txt: 13 bytes in 2 reads [hello, world\n], closed 1, again 0 error 6",
    r"read data/a.txt: 3 bytes in 1 reads [abc], closed 1, again 0 error 6",
    r"read data\Zeta.TXT: 0 bytes in 0 reads [], closed 1, again 0 error 6",
    r"read data\missing.txt: error 2",
    r"read nodir\hello.txt: error 3",
    r"read data\hello.txt\x: error 3",
    r"read data: error 5",
    f"read {LONG_PATH}: error 206",
    r"attributes data: 0x10",
    r"attributes data\b\: 0x10",
    r"attributes data\hello.txt: 0x80",
    r"attributes data\missing.txt: 0xffffffff, error 2",
    r"attributes nodir\x: 0xffffffff, error 3",
]


# Directories and a file opened with no access and FILE_FLAG_BACKUP_SEMANTICS:
# what GetFileInformationByHandle tells of each ({id_...}, from the files'
# own status), and that the handle reads nothing, is a disk file's, closes
# and then is no handle. The keys name the paths they are made from.
IDENTITY_PATHS = {"id_ids": "ids", "id_sub": "ids/sub", "id_hello": "data/hello.txt"}
IDENTITY_TAIL = "read 0 error 5, type 1, closed 1, then 0 error 6"
IDENTITY_LINES = [
    f"identity ids: {{id_ids}}, {IDENTITY_TAIL}",
    f"identity ids\\sub: {{id_sub}}, {IDENTITY_TAIL}",
    f"identity ids/again: {{id_sub}}, {IDENTITY_TAIL}",
    f"identity data\\hello.txt: {{id_hello}}, {IDENTITY_TAIL}",
    r"identity data\missing.txt: error 2",
    r"identity nodir\x: error 3",
]
# As Windows 95: no directory opens, a file still does.
REFUSED_IDENTITY_LINES = [
    r"identity ids: error 5",
    r"identity ids\sub: error 5",
    f"identity data\\hello.txt: {{id_hello}}, {IDENTITY_TAIL}",
]


def identity_text(path):
    """What GetFileInformationByHandle must tell of `path`: its attributes,
    st_dev in the kernel's 32-bit encoding as the volume serial number,
    st_ino as the file index, the links and the size (none for a
    directory)."""
    status = os.stat(path)
    major, minor = os.major(status.st_dev), os.minor(status.st_dev)
    volume = ((minor & 0xFF) | (major << 8) | ((minor & ~0xFF) << 12)) & 0xFFFFFFFF
    directory = stat.S_ISDIR(status.st_mode)
    size = 0 if directory else status.st_size
    return (f"attributes {0x10 if directory else 0x80:#x}, volume {volume:#x}, "
            f"index {status.st_ino >> 32:#x} {status.st_ino & 0xFFFFFFFF:#x}, links {status.st_nlink}, "
            f"size {size} bytes, written this century")


def listing(pattern, entries):
    """The lines of one directory listing: NAME ATTRIBUTES SIZE for each entry."""
    lines = [f"list {pattern}: {name} {attributes} {size} bytes, written this century"
             for name, attributes, size in entries]
    return lines + [f"list {pattern}: end, error 18, closed 1"]


DOT, DOT_DOT, HASH, A, B, HELLO, ZETA = (".", "0x10", 0), ("..", "0x10", 0), ("#hash", "0x80", 0), \
    ("a.txt", "0x80", 3), ("b", "0x10", 0), ("hello.txt", "0x80", 13), ("Zeta.TXT", "0x80", 0)
# "." and ".." first, then by name without regard to case, as NTFS lists them.
LIST_LINES = (listing(r"data\*", [DOT, DOT_DOT, HASH, A, B, HELLO, ZETA])
              + listing("data/*.TXT", [A, HELLO, ZETA])
              + listing(r"data\?.txt", [A])
              + listing(r"data\*.*", [DOT, DOT_DOT, HASH, A, B, HELLO, ZETA])
              + listing(r"data\hello.txt", [HELLO])
              + [r"list data\*.none: error 2", r"list nodir\*: error 3"])


HEAP_LINE = ("heap: zeroed yes, unzeroed not zero yes, grown kept yes, grown zeroed yes, shrunk kept yes, "
             "empty given yes, aligned yes, freed yes")
SYSTEM_LINES = [
    "counter: frequency 10000000, 2 ms of Sleep counted yes",
    "priority: thread 0xfffffffe at 0, set to 2 yes, 3 refused yes, back to 0 yes; process 0xffffffff, "
    "closing it does nothing yes",
    "module: away from its image base, found by its name yes, a pointer reads [relocated]",
]
STDIO_LINES = ["to stdout", "stdio: wrote 10 and 10, types {types}, handle -13 0xffffffff error 6"]
STDIN_LINE = r"stdin: 18 bytes [line one\nline two\n]"


def stdio_lines(types):
    return [line.format(types=types) for line in STDIO_LINES]


def arguments_for(step, lines):
    """The STEP:VALUE arguments that print `lines` ("step VALUE: ..."), in their order."""
    return [f"{step}:{line[len(step) + 1:line.index(': ')]}" for line in lines if line.startswith(step + " ")]


# TarnelCpu.dll loaded by a path, by a name found in the program's
# directory (".dll" understood) and by one found in the working directory.
DLL_PATHS = [r"bin\TarnelCpu.dll", "TarnelCpu", "tarnelcpu-copy.dll"]
DLL_LINES = ([line.format(path=path, vendor="{vendor}", signature="{signature}")
              for path in DLL_PATHS for line in LOAD_LINES]
             + ["load refusing.dll: error 1114", "load nosuch.dll: error 126"])
LOOKUP_LINES = ([f"lookup KERNEL32.dll!{name}: 0, error 127" for name in LATER_WINDOWS]
                + ["lookup KERNEL32.dll!GetVersion: found, the import",
                   "lookup kernel32!ExitProcess: found, the import",
                   "lookup ADVAPI32.dll!RegCloseKey: found",
                   "lookup USER32.dll!MessageBoxA: no module, error 126"])
FIXED_LINES = (["module: at its image base, found by its name yes, a pointer reads [relocated]"]
               + [line.format(path=r"bin\TarnelCpu.dll", vendor="{vendor}", signature="{signature}")
                  for line in LOAD_LINES])
LIST_ARGUMENTS = list(dict.fromkeys(arguments_for("list", LIST_LINES)))  # each pattern once
BROKEN_PIPE_LINE = "probe-stdout: WriteFile 0 wrote 0 error 232\n"

# Each runs on every model of PROGRAM_MODELS. The standard streams are
# pipes, but for standard input from a file, a pipe or a terminal where one
# is named, and for a standard output whose pipe nobody reads (None for its
# lines). The lines of standard output are those after the command line
# and the arguments, which every run prints first; {vendor} and
# {signature} are the model's.
# fmt: off
PROGRAM_CASES = [
    # case                    program        loader options             arguments
    #   streams           lines of standard output           standard error       status
    ("the command line",      PROGRAM,       [],                        [a for a, _ in QUOTING] + ["version"],
        None,             ["version: 0x83b60004"],           "",                  0),
    ("stdin from a file",     PROGRAM,       [],                        ["stdio", "stdin"],
        "file",           stdio_lines("1 3 3") + [STDIN_LINE], "to stderr\n",      0),
    ("stdin from a pipe",     PROGRAM,       [],                        ["stdio", "stdin"],
        "pipe",           stdio_lines("3 3 3") + [STDIN_LINE], "to stderr\n",      0),
    ("stdin from a terminal", PROGRAM,       [],                        ["stdio"],
        "terminal",       stdio_lines("2 3 3"),              "to stderr\n",        0),
    ("stdout read by nobody", PROGRAM,       [],                        ["probe-stdout"],
        "closed stdout",  None,                              BROKEN_PIPE_LINE,    0),
    ("files",                 PROGRAM,       [],                        arguments_for("read", FILE_LINES)
                                                                        + arguments_for("attributes", FILE_LINES),
        None,             FILE_LINES,                        "",                  0),
    ("directory search",      PROGRAM,       [],                        LIST_ARGUMENTS,
        None,             LIST_LINES,                        "",                  0),
    ("the heap",              PROGRAM,       [],                        ["heap"],
        None,             [HEAP_LINE],                       "",                  0),
    ("DLLs",                  PROGRAM,       [],                        [f"load:{path}" for path in DLL_PATHS]
                                                                        + ["load:refusing.dll", "load:nosuch.dll"],
        None,             DLL_LINES,                         "",                  0),
    ("functions looked up",   PROGRAM,       [],                        arguments_for("lookup", LOOKUP_LINES),
        None,             LOOKUP_LINES,                      "",                  0),
    ("no ~MHz value",         PROGRAM,       [],                        ["registry", "counter", "priority", "module"],
        None,             ["registry: ~MHz error 2, closed 0"] + SYSTEM_LINES, "", 0),
    ("a ~MHz value",          PROGRAM,       ["--registry-mhz", "449"], ["registry"],
        None,             ["registry: ~MHz 449 type 4, closed 0"], "",            0),
    ("ExitProcess",           PROGRAM,       [],                        ["version", "exit:7", "version"],
        None,             ["version: 0x83b60004"],           "",                  7),
    ("a status returned",     PROGRAM,       [],                        ["return:9", "version"],
        None,             [],                                "",                  9),
    ("at its image base",     FIXED_PROGRAM, [],                        ["module", rf"load:{DLL_PATHS[0]}", "return:4"],
        None,             FIXED_LINES,                       "",                  4),
    ("directory identities",  PROGRAM,       [],                        arguments_for("identity", IDENTITY_LINES),
        None,             IDENTITY_LINES,                    "",                  0),
    ("directories refused",   PROGRAM,       ["--refuse-directories"],  arguments_for("identity",
                                                                                      REFUSED_IDENTITY_LINES),
        None,             REFUSED_IDENTITY_LINES,            "",                  0),
]
# fmt: on

# Programs the loader stops once they run: one line on standard error
# (a pattern), or killed by a fault.
# fmt: off
STOPPED_CASES = [
    # case                        arguments
    #   the line                                                                                   status
    ("a file opened for writing", ["create:new.txt"],
        re.escape("exercise.exe: CreateFileA with access 0x40000000, disposition 2 and flags 0x80; this loader "
                  "opens existing files for reading or for no access only (GENERIC_READ or 0, OPEN_EXISTING)"),
                                                                                                   PROGRAM_STOPPED),
    ("a function of no Windows",  ["lookup:KERNEL32.dll!GetFileSizeEx"],
        re.escape("exercise.exe asks GetProcAddress for KERNEL32.dll!GetFileSizeEx, which this loader neither "
                  "provides nor knows to be absent from Windows 95"),                              PROGRAM_STOPPED),
    ("HeapFree of no block",      ["bad-free"],
        r"exercise\.exe: HeapFree was given 0x[0-9a-f]+, which is no block HeapAlloc gave",       PROGRAM_STOPPED),
    ("the direction flag left",   ["dirty-return:3"],
        re.escape("exercise.exe: the entry point (process start) returned with the direction flag set"),
                                                                                                   PROGRAM_STOPPED),
    ("a write past a block",      ["overrun"],
        None,                                                                                      KILLED_BY_SEGV),
]
# fmt: on


def expected_command_line(program, arguments):
    return " ".join([program] + [QUOTED.get(a, a) for a in arguments])


def bracketed(text):
    """Text as the fixture prints it: in brackets, \\n and what is not printable escaped."""
    shown = "".join("\\n" if c == "\n" else f"\\x{ord(c):02x}" if not " " <= c <= "~" else c for c in text)
    return f"[{shown}]"


def expected_stdout(program, arguments, lines, row, identities):
    """Every line the fixture prints, the command line and the arguments first."""
    program_name = program  # the command line's first word, as given to --exe
    head = [f"command line: {bracketed(expected_command_line(program, arguments))}"]
    head += [f"argument {i}: {bracketed(a)}" for i, a in enumerate([program_name] + arguments)]
    vendor, signature = row
    return head + [line.format(vendor=vendor, signature=f"{signature:#x}", **identities) for line in lines]


def run_program(loader, qemu, model, options, program, arguments, workdir, stdin_kind=None):
    """(status, stdout, stderr) of the program under the loader, under
    qemu-i386 -cpu MODEL when a model is given."""
    command = ([qemu, "-cpu", model] if model else []) + [loader, *options, "--exe", program, *arguments]
    stdin, data, terminal, stdout = subprocess.DEVNULL, None, None, subprocess.PIPE
    if stdin_kind == "file":
        stdin = open(os.path.join(workdir, "stdin.txt"), "rb")
    elif stdin_kind == "pipe":
        stdin, data = subprocess.PIPE, STDIN_TEXT
    elif stdin_kind == "terminal":
        terminal = os.openpty()
        stdin = terminal[1]
    elif stdin_kind == "closed stdout":
        unread, stdout = os.pipe()
        os.close(unread)
    try:
        done = subprocess.run(command, input=data, stdin=None if data else stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=RUN_TIMEOUT_SECONDS, cwd=workdir,
                              preexec_fn=no_core_dump)
        # The emulator's own notes (features of a model it does not emulate)
        # are none of the program's output.
        err = "".join(line for line in done.stderr.decode("latin-1").splitlines(keepends=True)
                      if not line.startswith(QEMU_WARNING))
        return done.returncode, (done.stdout or b"").decode("latin-1"), err
    except subprocess.TimeoutExpired:
        return None, "", "hung"
    finally:
        if stdin_kind == "file":
            stdin.close()
        if terminal:
            os.close(terminal[0])
            os.close(terminal[1])
        if stdin_kind == "closed stdout":
            os.close(stdout)


def prepare_program_directory(workdir, fixtures, dll, refusing_dll):
    for directory in DIRECTORIES:
        os.makedirs(os.path.join(workdir, directory), exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(workdir, name), "wb") as file:
            file.write(data)
    for name, target in SYMBOLIC_LINKS.items():
        os.symlink(target, os.path.join(workdir, name))
    with open(os.path.join(workdir, "stdin.txt"), "wb") as file:
        file.write(STDIN_TEXT)
    for path in fixtures.values():
        shutil.copy(path, os.path.join(workdir, "bin"))
    shutil.copy(dll, os.path.join(workdir, "bin", DLL_NAME))
    shutil.copy(refusing_dll, os.path.join(workdir, "bin", "refusing.dll"))
    shutil.copy(dll, os.path.join(workdir, "tarnelcpu-copy.dll"))


def model_row(model):
    for row in MODELS:
        if row[0] == model:
            return row[1], row[2]
    raise ValueError(f"{model} has no row in model_table.py")


def check_program_case(loader, qemu, model, case, workdir, identities):
    name, program, options, arguments, stdin_kind, lines, expected_err, expected_status = case
    who = f"{name} ({model})"
    status, out, err = run_program(loader, qemu, model, options, program, arguments, workdir, stdin_kind)
    errors = []
    if status != expected_status:
        errors.append(f"{who}: {describe(status)}, expected {describe(expected_status)}: {err.strip()!r}")
    expected = [] if lines is None else expected_stdout(program, arguments, lines, model_row(model), identities)
    if out.splitlines() != expected:
        got = out.splitlines()
        first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        errors.append(f"{who}: standard output line {first + 1} is "
                      f"{got[first] if first < len(got) else 'missing'!r}, expected "
                      f"{expected[first] if first < len(expected) else 'no line'!r}")
    if err != expected_err:
        errors.append(f"{who}: standard error {err!r}, expected {expected_err!r}")
    return errors


def check_programs(loader, qemu, workdir):
    """Every program case on every model, a few at a time."""
    work = [(model, case) for model in PROGRAM_MODELS for case in PROGRAM_CASES]
    identities = {key: identity_text(os.path.join(workdir, path)) for key, path in IDENTITY_PATHS.items()}
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 2)) as pool:
        results = pool.map(lambda item: check_program_case(loader, qemu, item[0], item[1], workdir, identities), work)
        return len(work), [error for errors in results for error in errors]


def loader_base(loader):
    """Where the loader's own image lies: the address of its first loaded
    segment, page-aligned (a static i386 ELF program is not moved)."""
    with open(loader, "rb") as file:
        elf = file.read()
    phoff, = struct.unpack_from("<I", elf, 0x1C)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x2A)
    for i in range(phnum):
        p_type, _, p_vaddr = struct.unpack_from("<III", elf, phoff + i * phentsize)
        if p_type == 1:  # PT_LOAD
            return p_vaddr & ~0xFFF
    raise ValueError(f"{loader} has no loaded segment")


def check_program_refusals(loader, workdir, fixtures, dll):
    """Programs the loader must refuse before they run, and programs it
    must stop once they do."""
    errors, cases = [], 0
    taken = Image(open(fixtures["exercise-fixed.exe"], "rb").read())
    base = loader_base(loader)
    taken.put32(taken.optional + 28, base)  # the loader's own place
    with open(os.path.join(workdir, "bin", "exercise-taken.exe"), "wb") as file:
        file.write(taken.data)
    shutil.copy(dll, os.path.join(workdir, "bin", "as-a-program.dll"))
    # fmt: off
    refusals = [
        # case                           program                            the line
        ("thread-local storage",         "bin/exercise-tls.exe",
         "exercise-tls.exe has thread-local storage, which this loader does not set up"),
        ("an import the loader lacks",   "bin/exercise-missing-import.exe",
         "exercise-missing-import.exe imports KERNEL32.dll!GetFileSizeEx, which this loader does not provide"),
        ("a DLL run as a program",       "bin/as-a-program.dll",
         "as-a-program.dll is a DLL, not a program"),
        ("its image base taken",         "bin/exercise-taken.exe",
         f"exercise-taken.exe has no base relocations, so it runs only at its image base {base:#x}, "
         "and something else lies there"),
        ("a missing program",            "no-such-dir/exercise.exe",
         "exercise.exe: cannot open no-such-dir/exercise.exe (errno 2)"),
    ]
    # fmt: on
    for case, program, line in refusals:
        cases += 1
        status, _, err = run_program(loader, None, None, [], program, ["version"], workdir)
        errors += check_one_line(case, status, PROGRAM_STOPPED, err, re.escape(line))
    for case, arguments, pattern, expected_status in STOPPED_CASES:
        cases += 1
        status, _, err = run_program(loader, None, None, [], PROGRAM, arguments, workdir)
        errors += check_one_line(case, status, expected_status, err, pattern)
    return cases, errors


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(loader, arguments, workdir):
    try:
        done = subprocess.run([loader, *arguments], capture_output=True, text=True, timeout=RUN_TIMEOUT_SECONDS,
                              cwd=workdir, preexec_fn=no_core_dump)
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
    parser.add_argument("--qemu", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--misbehaving-dll", required=True)
    parser.add_argument("--refusing-dll", required=True)
    parser.add_argument("--fixture-exes", required=True, nargs="+",
                        help="exercise.exe, exercise-fixed.exe, exercise-tls.exe, exercise-missing-import.exe")
    options = parser.parse_args()
    loader = os.path.abspath(options.loader)
    with open(options.dll, "rb") as original:
        dll_bytes = original.read()
    fixtures = {os.path.basename(path): os.path.abspath(path) for path in options.fixture_exes}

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

    with tempfile.TemporaryDirectory() as workdir:
        prepare_program_directory(workdir, fixtures, options.dll, options.refusing_dll)
        count, program_errors = check_programs(loader, options.qemu, workdir)
        cases += count
        errors += program_errors
        count, program_errors = check_program_refusals(loader, workdir, fixtures, options.dll)
        cases += count
        errors += program_errors

    for error in errors:
        print(error)
    failed = len({error.split(":")[0] for error in errors})
    print(f"{cases - failed} passed, {failed} failed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
