#!/usr/bin/env python3
"""Checks where a shipped library keeps the constants that its first export
call reads (the vendor strings leaf 0's vendor is compared with, the name
rows, the names), so that the call takes no page fault the loader has not
already taken for it:

- libtarnelcpu.so (ELF): every section of read-only data lies in the
  segment that holds the dynamic symbol table, which the dynamic loader
  reads while it loads the library; no segment of read-only data of its own.
  And the functions a first call runs lie together, ahead of the speed's
  (where the library has its symbol table: a stripped one is not checked).
- TarnelCpu.dll (PE): the only section of read-only data (the base
  relocations aside, which only a loader that moves the image reads) is the
  one that holds the export directory, which the loader reads while it binds
  a program's imports, and the vendor strings lie on a page that the export
  directory's own tables occupy.

Both: no segment or section is both writable and executable. Prints one
line per check.

    check_first_call_layout.py [--vendor-table WORD]... IMAGE

The vendor strings are the vendor table's, as tarnel_print_table prints it:
the --vendor-table words run it (an emulator's, then the program).

The ELF layout is the System V ABI's (file, program and section headers);
the PE layout is Microsoft's PE and COFF format description.
"""
import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "hosts"))
sys.path.insert(0, os.path.join(here, "..", "support"))
import pe_image  # noqa: E402
import tables  # noqa: E402
from checks import Checks  # noqa: E402

PAGE_SIZE = 0x1000

# --- ELF ----------------------------------------------------------------------------------
PT_LOAD = 1
PF_X, PF_W = 1, 2
SHT_PROGBITS, SHT_SYMTAB = 1, 2
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4
STT_FUNC = 2

# Fragments of the (mangled) names of the functions that a first call runs, and
# of the speed's, which only the speed export runs.
FIRST_CALL_FUNCTIONS = ["CPU_GetProcessorFamily", "DetectOnce", "ActiveMachine", "6tarnel6Detect",
                        "IdBitChangeable", "AcBitChangeable", "5Cpuid", "ReadsExtendedLeaves", "FindVendor",
                        "BoundedCopy", "EqualsIgnoringCase"]
EXPORT_PREFIX = "CPU_"  # the other exports may lie among them: a first call may begin in any
SPEED_FUNCTIONS = ["16MeasureFrequency", "18MeasureByTimeStamp", "17GetProcessorSpeed", "17ReadRegistrySpeed"]


class Elf:
    """The program and section headers of a 32- or 64-bit little-endian ELF file."""

    def __init__(self, data):
        self.data = data
        wide = data[4] == 2  # EI_CLASS: 1 for 32-bit, 2 for 64-bit
        if wide:
            phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
            phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x36)
        else:
            phoff, shoff = struct.unpack_from("<II", data, 0x1C)
            phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x2A)
        self.segments = []  # (type, flags, file offset, address, file size, memory size)
        for i in range(phnum):
            at = phoff + i * phentsize
            if wide:
                kind, flags, offset, address, _, file_size, memory_size = struct.unpack_from("<IIQQQQQ", data, at)
            else:
                kind, offset, address, _, file_size, memory_size, flags = struct.unpack_from("<IIIIIII", data, at)
            self.segments.append((kind, flags, offset, address, file_size, memory_size))
        raw = []  # (name offset, type, flags, address, file offset, size, linked section)
        for i in range(shnum):
            at = shoff + i * shentsize
            if wide:
                name, kind, flags, address, offset, size, link = struct.unpack_from("<IIQQQQI", data, at)
            else:
                name, kind, flags, address, offset, size, link = struct.unpack_from("<IIIIIII", data, at)
            raw.append((name, kind, flags, address, offset, size, link))
        names = raw[shstrndx][4]
        self.sections = [(self.text_at(names + name), kind, flags, address, size)
                         for name, kind, flags, address, _, size, _ in raw]
        self.functions = []  # (name, address) of each function of the symbol table
        symbol_size = 24 if wide else 16
        for _, kind, _, _, offset, size, link in raw:
            if kind != SHT_SYMTAB:
                continue
            strings = raw[link][4]
            for at in range(offset, offset + size, symbol_size):
                if wide:
                    name, info, _, _, value, _ = struct.unpack_from("<IBBHQQ", data, at)
                else:
                    name, value, _, info, _, _ = struct.unpack_from("<IIIBBH", data, at)
                if info & 0xF == STT_FUNC and value:
                    self.functions.append((self.text_at(strings + name), value))

    def text_at(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode("ascii", "replace")

    def loads(self):
        return [s for s in self.segments if s[0] == PT_LOAD]

    def load_holding(self, address):
        for segment in self.loads():
            if segment[3] <= address < segment[3] + segment[5]:
                return segment
        return None

    def load_holding_offset(self, offset):
        for segment in self.loads():
            if segment[2] <= offset < segment[2] + segment[4]:
                return segment
        return None


def describe_segment(segment):
    _, flags, _, address, _, size = segment
    permissions = "R" + ("W" if flags & PF_W else "") + ("X" if flags & PF_X else "")
    return "%s segment %#x-%#x" % (permissions, address, address + size)


def addresses_of(elf, fragment):
    return [address for name, address in elf.functions if fragment in name]


def check_function_order(checks, elf):
    """The first call's functions together (no other function among them but
    the exports) within one page of code, ahead of every function of the
    speed's."""
    if not elf.functions:
        print("(no symbol table: the order of the functions is not checked)")
        return
    first = []
    for fragment in FIRST_CALL_FUNCTIONS:
        found = addresses_of(elf, fragment)
        if checks.check(bool(found), "the first call's function *%s* is in the library" % fragment):
            first += found
    speed = [address for fragment in SPEED_FUNCTIONS for address in addresses_of(elf, fragment)]
    if not first or not checks.check(bool(speed), "the speed's functions are in the library"):
        return
    interlopers = sorted(name for name, address in elf.functions
                         if min(first) < address < max(first) and not name.startswith(EXPORT_PREFIX)
                         and not any(fragment in name for fragment in FIRST_CALL_FUNCTIONS))
    checks.check(not interlopers, "no other function lies among the first call's",
                 "%d do: %s" % (len(interlopers), ", ".join(interlopers[:6])))
    checks.check(max(first) - min(first) < PAGE_SIZE,
                 "the first call's functions lie within %d bytes" % PAGE_SIZE,
                 "they span %#x-%#x" % (min(first), max(first)))
    checks.check(max(first) < min(speed), "the first call's functions come before the speed's",
                 "the first call's end at %#x, the speed's begin at %#x" % (max(first), min(speed)))


def check_elf(checks, data, vendor_strings):
    elf = Elf(data)
    both = [describe_segment(s) for s in elf.loads() if s[1] & PF_W and s[1] & PF_X]
    checks.check(not both, "no segment is both writable and executable", ", ".join(both))
    both = [s[0] for s in elf.sections if s[2] & SHF_WRITE and s[2] & SHF_EXECINSTR]
    checks.check(not both, "no section is both writable and executable", ", ".join(both))

    dynsym = [s for s in elf.sections if s[0] == ".dynsym"]
    if not checks.check(bool(dynsym), "the library has a dynamic symbol table"):
        return
    loader = elf.load_holding(dynsym[0][3])
    checks.check(loader is not None and not loader[1] & (PF_W | PF_X),
                 "the dynamic symbol table lies in a read-only segment",
                 describe_segment(loader) if loader else "in no segment")
    constants = [s for s in elf.sections
                 if s[1] == SHT_PROGBITS and s[2] & SHF_ALLOC and not s[2] & (SHF_WRITE | SHF_EXECINSTR) and s[4]]
    checks.check(bool(constants), "the library has read-only data")
    for name, _, _, address, size in constants:
        holder = elf.load_holding(address)
        checks.check(holder == loader and elf.load_holding(address + size - 1) == loader,
                     "%s (%d bytes at %#x) lies in the loader's segment, with the dynamic symbol table" %
                     (name, size, address),
                     "it lies in the %s" % describe_segment(holder) if holder else "it lies in no segment")
    check_function_order(checks, elf)
    for vendor in vendor_strings:
        offset = data.find(vendor)
        if checks.check(offset >= 0, "the vendor string %s is in the library" % vendor[:-1].decode()):
            checks.check(elf.load_holding_offset(offset) == loader,
                         "the vendor string %s (file offset %#x) lies in the loader's segment" %
                         (vendor[:-1].decode(), offset))


# --- PE -----------------------------------------------------------------------------------
SCN_INITIALIZED_DATA = 0x00000040
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
RELOCATION_SECTION = ".reloc"


def section_characteristics(image):
    """Each section's characteristics, in the section table's order."""
    pe = image.u32(0x3C)
    optional_size = image.u16(pe + 4 + 16)
    table = pe + 4 + 20 + optional_size
    return [image.u32(table + 40 * i + 36) for i in range(len(image.sections))]


def section_holding(image, rva):
    for section in image.sections:
        if section.virtual_address <= rva < section.virtual_address + max(section.virtual_size, section.raw_size):
            return section
    return None


def export_table_pages(image):
    """The pages that the export directory and its tables occupy: the
    directory, the address, name and ordinal tables, the names. A loader
    reads these to find an export by name."""
    rva, _ = image.directory(pe_image.EXPORT_DIRECTORY)
    directory = image.offset_of(rva)
    _, address_count, name_count, addresses, names, ordinals = struct.unpack("<IIIIII",
                                                                             image.bytes_at(directory + 16, 24))
    spans = [(rva, 40), (addresses, 4 * address_count), (names, 4 * name_count), (ordinals, 2 * name_count)]
    for i in range(name_count):
        name = image.u32(image.offset_of(names) + 4 * i)
        start = image.offset_of(name)
        spans.append((name, image.data.index(b"\0", start) - start + 1))
    return {page for start, size in spans for page in range(start // PAGE_SIZE, (start + size - 1) // PAGE_SIZE + 1)}


def rva_of_offset(image, offset):
    for section in image.sections:
        if section.raw_offset <= offset < section.raw_offset + section.raw_size:
            return section.virtual_address + offset - section.raw_offset
    return None


def check_pe(checks, data, vendor_strings):
    image = pe_image.PeImage(data)
    flags = section_characteristics(image)
    both = [s.name for s, f in zip(image.sections, flags) if f & SCN_MEM_WRITE and f & SCN_MEM_EXECUTE]
    checks.check(not both, "no section is both writable and executable", ", ".join(both))

    rva, _ = image.directory(pe_image.EXPORT_DIRECTORY)
    exports = section_holding(image, rva) if rva else None
    if not checks.check(exports is not None, "the DLL has an export directory in a section"):
        return
    read_only = [s.name for s, f in zip(image.sections, flags)
                 if f & SCN_INITIALIZED_DATA and not f & (SCN_MEM_WRITE | SCN_MEM_EXECUTE)]
    others = [name for name in read_only if name not in (exports.name, RELOCATION_SECTION)]
    checks.check(not others, "the read-only data lies in the export directory's section, %s" % exports.name,
                 "also in " + ", ".join(others))

    pages = export_table_pages(image)
    for vendor in vendor_strings:
        offset = data.find(vendor)
        if not checks.check(offset >= 0, "the vendor string %s is in the DLL" % vendor[:-1].decode()):
            continue
        at = rva_of_offset(image, offset)
        holder = section_holding(image, at) if at is not None else None
        checks.check(at is not None and at // PAGE_SIZE in pages,
                     "the vendor string %s lies on a page of the export tables" % vendor[:-1].decode(),
                     "it lies at RVA %#x in %s; the export tables occupy pages %s" %
                     (at or 0, holder.name if holder else "no section", sorted(hex(p * PAGE_SIZE) for p in pages)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vendor-table", action="append", required=True)
    parser.add_argument("image")
    arguments = parser.parse_args()
    # The vendor strings of CPUID leaf 0 that the pass compares with, each
    # with the NUL that ends it in the table's text.
    vendor_strings = [row["vendor"].encode("ascii") + b"\0" for row in tables.read(arguments.vendor_table, "vendors")]
    with open(arguments.image, "rb") as image:
        data = image.read()
    checks = Checks()
    checks.check(len(vendor_strings) > 0, "the vendor table has rows")
    if data[:4] == b"\x7fELF":
        check_elf(checks, data, vendor_strings)
    elif data[:2] == b"MZ":
        check_pe(checks, data, vendor_strings)
    else:
        checks.check(False, "%s is an ELF or PE image" % arguments.image)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
