#!/usr/bin/env python3
"""The checks of check_exe_image.py against tarnelcpu.exe, its map and the
list with one thing changed at a time: each change must fail exactly the
checks that read it, so that no check passes because it read the wrong
bytes. Then a program linked with mingw-w64's C runtime, with its map, must
fail every check that guards against a C runtime. The changed bytes are
only read, never run.

    test_check_exe_image.py --imports windows_imports.txt --nm NM --map tarnelcpu.map [--machine KIND]
                            [--size-limit BYTES] --c-runtime-map FIXTURE.map --c-runtime-image FIXTURE.exe
                            tarnelcpu.exe

The image as built must be within --size-limit; the changed ones are held
to the image's own size, which a byte more must exceed.
"""
import argparse
import re
import struct
import sys

import check_exe_image as check

# Offset of the data directories in the optional header, by its width.
DIRECTORIES = {32: 96, 64: 112}
SECTION_HEADER = 40  # bytes of one section table entry


def headers(data):
    """The offsets of the optional header and of the section table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    return pe + 24, pe + 24 + optional_size


def put_directory(index, rva, size):
    def change(data, image):
        optional, _ = headers(data)
        struct.pack_into("<II", data, optional + DIRECTORIES[image.bits] + 8 * index, rva, size)
    return change


def section_range(image, name):
    section = next(s for s in image.sections if s.name == name)
    return section.raw_offset, section.raw_offset + section.raw_size


def replace_name(old, new, section):
    """A NUL-terminated name in one section (after a NUL, or an import's
    16-bit hint) replaced by another no longer, the rest NULs."""
    def change(data, image):
        start, end = section_range(image, section)
        found = re.compile(rb"(?<![A-Za-z0-9_])" + re.escape(old) + rb"\0").search(data, start, end)
        assert found, "%s is not in %s" % (old, section)
        data[found.start():found.start() + len(old)] = new.ljust(len(old), b"\0")
    return change


def first_import_by_ordinal(data, image):
    descriptor = image.offset_of(image.directory(check.pe_image.IMPORT_DIRECTORY)[0])
    lookup, _, _, _, addresses = struct.unpack_from("<IIIII", data, descriptor)
    for table in (lookup, addresses):
        # A lookup entry as wide as a pointer, its top bit the mark of an ordinal.
        struct.pack_into("<Q" if image.bits == 64 else "<I", data, image.offset_of(table),
                         (1 << (image.bits - 1)) | 1)


def set_os_version_6_0(data, image):
    optional, _ = headers(data)
    struct.pack_into("<HH", data, optional + 40, 6, 0)


def mark_as_dll(data, image):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<H", data, pe + 22, image.characteristics | check.FILE_DLL)


def rename_section(old, new):
    def change(data, image):
        _, table = headers(data)
        index = next(i for i, s in enumerate(image.sections) if s.name == old)
        data[table + SECTION_HEADER * index:table + SECTION_HEADER * index + 8] = new.ljust(8, b"\0")
    return change


def text_replaced(old, new):
    def change(text):
        assert old in text, "%r is not in the text" % old
        return text.replace(old, new)
    return change


def list_row(function, change_row):
    """The list with the row of one function changed (None: removed)."""
    def change(text):
        lines = text.splitlines(keepends=True)
        index = next(i for i, line in enumerate(lines) if not line.startswith("#") and
                     line.split()[1:2] == [function])
        lines[index:index + 1] = [] if change_row is None else [change_row(lines[index])]
        return "".join(lines)
    return change


def one_byte_more(data, image):
    """A byte after the image's end, as a file copied with more has."""
    data.append(0)


IMAGE, MAP, LIST = "image", "map", "list"
OWN_OBJECT = "CMakeFiles/tarnelcpu-tool.dir/objects.a(memory.cpp.obj)"
RUNTIME_OBJECT = "/usr/i686-w64-mingw32/lib/libmsvcrt.a(lib32_libmsvcrt_a-memcpy.o)"

# what    the change                                                        what it does                        the checks that must fail
MUTATIONS = [
    (IMAGE, replace_name(b"CreateFileA", b"CreateFileW", ".idata"),       "CreateFileA imported as CreateFileW", {"ANSI imports", "listed imports"}),
    (IMAGE, replace_name(b"Sleep", b"Beep", ".idata"),                    "Beep imported, which is not listed", {"listed imports"}),
    (IMAGE, first_import_by_ordinal,                                      "an import by ordinal",              {"listed imports"}),
    (IMAGE, replace_name(b"ADVAPI32.dll", b"msvcrt.dll", ".idata"),       "imports from msvcrt.dll",           {"import DLLs", "listed imports"}),
    (IMAGE, put_directory(check.pe_image.TLS_DIRECTORY, 0x21000, 24),     "a TLS directory",                   {"no TLS"}),
    (IMAGE, put_directory(check.pe_image.DELAY_IMPORT_DIRECTORY, 0x21000, 32), "a delay import directory",     {"no bound or delay imports"}),
    (IMAGE, set_os_version_6_0,                                           "OS version 6.0",                    {"header"}),
    (IMAGE, mark_as_dll,                                                  "the DLL characteristic",            {"header"}),
    (IMAGE, rename_section(".rdata", b".CRT"),                            "a .CRT section",                    {"sections"}),
    (IMAGE, replace_name(b"GetProcessAffinityMask", b"GetProcessTimes", ".rdata"), "GetProcessTimes looked up", {"run-time lookups"}),
    (IMAGE, one_byte_more,                                                "a byte past the size limit",        {"size"}),
    (MAP,   text_replaced(OWN_OBJECT, RUNTIME_OBJECT),                    "memcpy from the C runtime's library", {"map objects"}),
    (MAP,   text_replaced(" __cxa_pure_virtual\n", " atexit\n"),          "a symbol atexit",                   {"map symbols"}),
    (MAP,   text_replaced(" ToolEntry\n", " mainCRTStartup\n"),           "the entry point mainCRTStartup",    {"map symbols", "entry point"}),
    (LIST,  list_row("Sleep", None),                                      "Sleep not on the list",             {"listed imports"}),
    (LIST,  list_row("Sleep", lambda row: row.replace(" 95 ", " -  ", 1)), "Sleep dated later than Windows 95", {"list"}),
    (LIST,  list_row("CreateFileW", None),                                "CreateFileW not on the list",       {"run-time lookups"}),
    (LIST,  list_row("CreateFileW", lambda row: row.replace("run-time", "import  ", 1)), "CreateFileW listed as an import", {"list"}),
]

# What a program with mingw-w64's C runtime must fail at least.
C_RUNTIME_FAILURES = {"no TLS", "import DLLs", "listed imports", "sections", "map objects", "map symbols",
                      "entry point"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--imports", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--c-runtime-map", required=True)
    parser.add_argument("--c-runtime-image", required=True)
    parser.add_argument("--machine", choices=sorted(check.pe_image.KINDS), default="i386")
    parser.add_argument("--size-limit", type=int)
    parser.add_argument("image")
    arguments = parser.parse_args()
    kind = check.pe_image.KINDS[arguments.machine]

    base, _ = check.read_inputs(arguments.image, arguments.map, arguments.imports, arguments.nm, kind,
                                arguments.size_limit)
    failures = 0
    left = check.failed_checks(base)
    print("%-5s tarnelcpu.exe as built passes every check%s" % ("ok" if not left else "FAIL",
                                                                ": %r" % left if left else ""))
    failures += bool(left)
    for what, change, description, expected in MUTATIONS:
        data, map_text, list_text = bytearray(base.data), base.map_text, base.list_text
        if what == IMAGE:
            change(data, base.image)
        elif what == MAP:
            map_text = change(map_text)
        else:
            list_text = change(list_text)
        failed = check.failed_checks(check.Inputs(bytes(data), map_text, list_text, base.windows_functions, kind,
                                                  len(base.data)))
        right = set(failed) == expected
        print("%-5s %s fails %s%s" % ("ok" if right else "FAIL", description, ", ".join(sorted(expected)),
                                      "" if right else ": failed %r" % failed), flush=True)
        failures += not right

    runtime, _ = check.read_inputs(arguments.c_runtime_image, arguments.c_runtime_map, arguments.imports,
                                   arguments.nm, kind)
    failed = set(check.failed_checks(runtime))
    missed = C_RUNTIME_FAILURES - failed
    print("%-5s a program with the C runtime fails %s%s" % ("ok" if not missed else "FAIL",
                                                            ", ".join(sorted(C_RUNTIME_FAILURES)),
                                                            "" if not missed else "; passed %s" % sorted(missed)))
    failures += bool(missed)
    print("%d failed" % failures if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
