#!/usr/bin/env python3
"""The PE header checks against TarnelCpu.dll's bytes with one field changed
at a time: each change must fail exactly the check that reads that field, so
no check passes because it read the wrong bytes. The starting point is the
DLL made to pass every check (its TLS entry cleared, the versions set to its
kind's, an import from another DLL renamed to KERNEL32.dll's name); the
changed bytes are only read, never loaded.

    test_check_pe_header.py [--machine i386|x86-64] TarnelCpu.dll
"""
import argparse
import struct
import sys

import check_pe_header as pe

# The other kind's machine and relocation type, which this kind's loader
# does not take: a 32-bit loader applies no DIR64 entry, a 64-bit one needs them.
#   kind      the other machine   the other relocation type
OTHER = {
    "i386":   (0x8664,            10),
    "x86-64": (0x014C,            3),
}


def put16(data, offset, value):
    struct.pack_into("<H", data, offset, value)


def put_directory(data, image, index, rva, size):
    struct.pack_into("<II", data, image.directory_offset(index), rva, size)


def characteristics_offset(image):
    return image.pe_offset + 4 + pe.FILE_CHARACTERISTICS


def passing_copy(original, kind):
    """The DLL's bytes changed so that every check passes."""
    data = bytearray(original)
    image = pe.Image(bytes(data))
    put_directory(data, image, pe.TLS, 0, 0)
    struct.pack_into("<HH", data, image.optional_offset + pe.OPTIONAL_OS_VERSION, *kind.loader_version)
    struct.pack_into("<HH", data, image.optional_offset + pe.OPTIONAL_SUBSYSTEM_VERSION, *kind.loader_version)
    # Each import descriptor's name field is the fourth of its five.
    descriptors = descriptor_offsets(image)
    names = {d: image.text_at(name_rva(image, d)).lower() for d in descriptors}
    kernel32 = next(name_rva(image, d) for d in descriptors if names[d] == "kernel32.dll")
    for d in descriptors:
        if names[d] not in pe.IMPORT_DLLS:
            struct.pack_into("<I", data, d + 12, kernel32)
    return data


def descriptor_offsets(image):
    start = image.offset_of(image.directories[pe.IMPORT][0])
    return [start + i * pe.IMPORT_DESCRIPTOR_SIZE for i in range(len(image.import_dlls()))]


def name_rva(image, descriptor):
    return image.unpack("<I", descriptor + 12)[0]


def set_machine(machine):
    def change(data, image):
        put16(data, image.pe_offset + 4 + pe.FILE_MACHINE, machine)
    return change


def clear_dll_bit(data, image):
    put16(data, characteristics_offset(image), image.characteristics & ~pe.FILE_DLL)


def mark_relocations_stripped(data, image):
    put16(data, characteristics_offset(image), image.characteristics | pe.FILE_RELOCS_STRIPPED)


def set_os_version_6_0(data, image):
    struct.pack_into("<HH", data, image.optional_offset + pe.OPTIONAL_OS_VERSION, 6, 0)


def set_os_version_4_10(data, image):
    struct.pack_into("<HH", data, image.optional_offset + pe.OPTIONAL_OS_VERSION, 4, 10)


def set_subsystem_version_5_1(data, image):
    struct.pack_into("<HH", data, image.optional_offset + pe.OPTIONAL_SUBSYSTEM_VERSION, 5, 1)


def set_image_base(value):
    def change(data, image):
        struct.pack_into("<Q" if image.magic == 0x20B else "<I", data, image.image_base_offset, value)
    return change


def empty_relocation_directory(data, image):
    put_directory(data, image, pe.BASE_RELOCATION, 0, 0)


def first_relocation_of_type(relocation):
    def change(data, image):
        entry = image.offset_of(image.directories[pe.BASE_RELOCATION][0] + 8)
        word = image.unpack("<H", entry)[0]
        put16(data, entry, (relocation << 12) | (word & 0xFFF))
    return change


def empty_exception_directory(data, image):
    put_directory(data, image, pe.EXCEPTION, 0, 0)


def swap_first_two_unwind_entries(data, image):
    start = image.offset_of(image.directories[pe.EXCEPTION][0])
    data[start:start + 24] = data[start + 12:start + 24] + data[start:start + 12]


def directory_entry(index):
    def change(data, image):
        put_directory(data, image, index, image.directories[pe.IMPORT][0], 0x18)
    return change


def rename_advapi32(data, image):
    for d in descriptor_offsets(image):
        if image.text_at(name_rva(image, d)).lower() == "advapi32.dll":
            offset = image.offset_of(name_rva(image, d))
            data[offset:offset + 12] = b"OLEAUT32.dll"


def mutations(machine):
    """Each change, what it does and the one check that must fail, for a DLL of this kind."""
    other_machine, other_relocation = OTHER[machine]
    relocation_name = pe.RELOCATION_NAMES[other_relocation]
    # change                                     what it does                               the check that must fail
    found = [
        (set_machine(other_machine),             "machine %#06x" % other_machine,           "machine"),
        (clear_dll_bit,                          "DLL characteristic cleared",              "dll"),
        (set_os_version_6_0,                     "OS version 6.0",                          "os version"),
        (set_os_version_4_10,                    "OS version 4.10",                         "os version"),
        (set_subsystem_version_5_1,              "subsystem version 5.1",                   "subsystem version"),
        (set_image_base(0),                      "image base 0",                            "image base"),
        (set_image_base(0x10001000),             "image base 0x10001000",                   "image base"),
        (empty_relocation_directory,             "base relocation directory empty",         "base relocations"),
        (mark_relocations_stripped,              "relocations marked stripped",             "base relocations"),
        (first_relocation_of_type(other_relocation), "a %s base relocation" % relocation_name, "base relocations"),
        (directory_entry(pe.TLS),                "a TLS directory",                         "no TLS"),
        (directory_entry(pe.BOUND_IMPORT),       "a bound import directory",                "no bound imports"),
        (directory_entry(pe.DELAY_IMPORT),       "a delay import directory",                "no delay imports"),
        (rename_advapi32,                        "imports from OLEAUT32.dll",               "import DLLs"),
    ]
    if pe.KINDS[machine].unwind_sections:
        found += [
            (empty_exception_directory,          "no exception directory",                  "unwind data"),
            (swap_first_two_unwind_entries,      "unwind entries out of order",             "unwind data"),
        ]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=sorted(pe.KINDS), default="i386")
    parser.add_argument("image")
    arguments = parser.parse_args()
    kind = pe.KINDS[arguments.machine]
    with open(arguments.image, "rb") as f:
        base = passing_copy(f.read(), kind)
    failures = 0
    left = pe.failed_checks(pe.Image(bytes(base)), kind)
    print("%-5s the passing copy passes every check%s" % ("ok" if not left else "FAIL",
                                                          ": %r" % left if left else ""))
    failures += bool(left)
    for change, what, check in mutations(arguments.machine):
        data = bytearray(base)
        change(data, pe.Image(bytes(data)))
        failed = pe.failed_checks(pe.Image(bytes(data)), kind)
        right = set(failed) == {check}
        print("%-5s %s fails only the %s check%s" % ("ok" if right else "FAIL", what, check,
                                                      "" if right else ": failed %r" % failed), flush=True)
        failures += not right
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
