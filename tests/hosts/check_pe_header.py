#!/usr/bin/env python3
"""Checks the header fields of TarnelCpu.dll that the loaders of the first
Windows of its kind read, from the file's own bytes. For the 32-bit DLL
(--machine i386, the default), what Windows 95, 98 and NT 4.0 read: an i386
DLL whose relocations are kept, OS and subsystem version 4.0, an image base
on a 64 KiB boundary and base relocations to move it by (HIGHLOW entries
only). For the 64-bit one (--machine x86-64), the same of a PE32+ image for
the first 64-bit Windows: version 5.2, DIR64 relocations, and unwind data
(the exception directory) for its functions. For both: no TLS directory, no
bound and no delay imports, and imports from KERNEL32.dll and ADVAPI32.dll
only. Prints every field it reads, then one line per check.

    check_pe_header.py [--machine i386|x86-64] [--import-dll NAME]... TarnelCpu.dll

--import-dll names the only DLLs the image may import from, in place of
KERNEL32.dll and ADVAPI32.dll (TarnelCpuVB.dll imports from TarnelCpu.dll alone).

The layout is the one Microsoft's PE and COFF format description gives: the
DOS header's e_lfanew at 0x3C, "PE\\0\\0", the 20-byte file header, the PE32
or PE32+ optional header with its sixteen data directory entries, the
section table.
"""
import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import KINDS  # noqa: E402  (what each kind of image must be)

FILE_RELOCS_STRIPPED = 0x0001
FILE_DLL = 0x2000
IMAGE_BASE_ALIGNMENT = 0x10000    # the loader maps images on 64 KiB boundaries
PAGE_SIZE = 0x1000                # one base relocation block covers one page
RELOCATION_ABSOLUTE = 0           # padding that ends a block
RELOCATION_NAMES = {3: "HIGHLOW", 10: "DIR64"}  # add the move to a 32-bit, a 64-bit field
IMPORT_DLLS = {"kernel32.dll", "advapi32.dll"}  # compared without regard to case

# Where the fields lie: offsets in the file header and in the optional header.
FILE_HEADER_SIZE = 20
FILE_MACHINE, FILE_SECTION_COUNT, FILE_OPTIONAL_SIZE, FILE_CHARACTERISTICS = 0, 2, 16, 18
OPTIONAL_MAGIC = 0
OPTIONAL_SECTION_ALIGNMENT = 32
OPTIONAL_FILE_ALIGNMENT = 36
OPTIONAL_OS_VERSION = 40          # major, minor: two 16-bit words
OPTIONAL_SUBSYSTEM_VERSION = 48   # major, minor
OPTIONAL_SUBSYSTEM = 68
# The fields that PE32+ moves: its image base is 8 bytes and takes the
# place of PE32's BaseOfData, and its stack and heap sizes are 8 bytes each.
#   magic    image base (offset, layout)  directory count  directories (eight bytes each: RVA, size)
OPTIONAL_LAYOUTS = {
    0x010B:  ((28, "<I"),                 92,              96),
    0x020B:  ((24, "<Q"),                 108,             112),
}
SECTION_HEADER_SIZE = 40
IMPORT_DESCRIPTOR_SIZE = 20

# index  data directory entry
DIRECTORY_NAMES = {
    0: "export",
    1: "import",
    5: "base relocation",
    3: "exception",
    9: "TLS",
    11: "bound import",
    12: "import address table",
    13: "delay import",
}
EXPORT, IMPORT, EXCEPTION, BASE_RELOCATION, TLS, BOUND_IMPORT, DELAY_IMPORT = 0, 1, 3, 5, 9, 11, 13


class NotAnImage(Exception):
    pass


class Image:
    """The fields of a PE32 or PE32+ image that the checks read."""

    def __init__(self, data):
        self.data = data
        if self.unpack("<H", 0)[0] != 0x5A4D:
            raise NotAnImage("no MZ signature")
        self.pe_offset = self.unpack("<I", 0x3C)[0]
        if self.data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise NotAnImage("no PE signature at e_lfanew %#x" % self.pe_offset)
        header = self.pe_offset + 4
        self.machine, sections, _, _, _, optional_size, self.characteristics = self.unpack("<HHIIIHH", header)
        self.optional_offset = header + FILE_HEADER_SIZE
        self.magic = self.optional(OPTIONAL_MAGIC, "<H")
        if self.magic not in OPTIONAL_LAYOUTS:
            raise NotAnImage("optional header magic %#x, neither PE32 nor PE32+" % self.magic)
        (base_offset, base_layout), self.count_offset, self.directories_offset = OPTIONAL_LAYOUTS[self.magic]
        self.image_base_offset = self.optional_offset + base_offset
        self.image_base = self.optional(base_offset, base_layout)
        self.section_alignment = self.optional(OPTIONAL_SECTION_ALIGNMENT, "<I")
        self.file_alignment = self.optional(OPTIONAL_FILE_ALIGNMENT, "<I")
        self.os_version = self.unpack("<HH", self.optional_offset + OPTIONAL_OS_VERSION)
        self.subsystem_version = self.unpack("<HH", self.optional_offset + OPTIONAL_SUBSYSTEM_VERSION)
        self.subsystem = self.optional(OPTIONAL_SUBSYSTEM, "<H")
        count = self.optional(self.count_offset, "<I")
        self.directories = [self.unpack("<II", self.directory_offset(i)) for i in range(min(count, 16))]
        self.directories += [(0, 0)] * (16 - len(self.directories))  # entries past the count are absent
        table = self.optional_offset + optional_size
        self.sections = []
        for i in range(sections):
            entry = table + i * SECTION_HEADER_SIZE
            name = self.data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
            virtual_size, address, raw_size, raw_offset = self.unpack("<IIII", entry + 8)
            self.sections.append((name, address, max(virtual_size, raw_size), raw_offset, raw_size))

    def unpack(self, layout, offset):
        if offset < 0 or offset + struct.calcsize(layout) > len(self.data):
            raise NotAnImage("a field at %#x lies past the end of the file (%d bytes)" % (offset, len(self.data)))
        return struct.unpack_from(layout, self.data, offset)

    def optional(self, field, layout):
        return self.unpack(layout, self.optional_offset + field)[0]

    def directory_offset(self, index):
        return self.optional_offset + self.directories_offset + 8 * index

    def offset_of(self, rva):
        """The file offset of an RVA, through the section that holds it in the file."""
        for _, address, size, raw_offset, raw_size in self.sections:
            if address <= rva < address + size and rva - address < raw_size:
                return raw_offset + rva - address
        raise NotAnImage("RVA %#x lies in no section's file data" % rva)

    def text_at(self, rva):
        start = self.offset_of(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise NotAnImage("the text at RVA %#x has no NUL" % rva)
        return self.data[start:end].decode("latin-1")

    def relocation_blocks(self):
        """(page RVA, [(type, offset)...]) for each block of the base relocation directory."""
        rva, size = self.directories[BASE_RELOCATION]
        blocks, done = [], 0
        while done < size:
            page, block_size = self.unpack("<II", self.offset_of(rva + done))
            if block_size < 8 or done + block_size > size:
                raise NotAnImage("a base relocation block of %d bytes at RVA %#x" % (block_size, rva + done))
            words = self.unpack("<%dH" % ((block_size - 8) // 2), self.offset_of(rva + done + 8))
            blocks.append((page, [(word >> 12, word & 0xFFF) for word in words]))
            done += block_size
        return blocks

    def import_dlls(self):
        rva, size = self.directories[IMPORT]
        names = []
        if size == 0:
            return names
        for entry in range(self.offset_of(rva), len(self.data), IMPORT_DESCRIPTOR_SIZE):
            fields = self.unpack("<IIIII", entry)
            if fields == (0, 0, 0, 0, 0):
                return names
            names.append(self.text_at(fields[3]))
        raise NotAnImage("the import directory has no terminating entry")


def version_text(version):
    return "%d.%d" % version


def relocation_problem(image, kind):
    """Why the base relocations would not let a loader move the image, or None."""
    rva, size = image.directories[BASE_RELOCATION]
    if rva == 0 or size == 0:
        return "the base relocation directory (entry 5) is empty: RVA %#x, size %d" % (rva, size)
    if image.characteristics & FILE_RELOCS_STRIPPED:
        return "the file header says the relocations were stripped"
    blocks = image.relocation_blocks()
    types = {kind for _, entries in blocks for kind, _ in entries}
    applied = RELOCATION_NAMES[kind.relocation]
    if kind.relocation not in types:
        return "%d blocks without a single %s entry" % (len(blocks), applied)
    if types - {RELOCATION_ABSOLUTE, kind.relocation}:
        return "entries of types %s, where the loader of an %s image applies %s (%d) and skips padding (0)" % (
            sorted(types - {RELOCATION_ABSOLUTE, kind.relocation}), kind.name, applied, kind.relocation)
    unaligned = [page for page, _ in blocks if page % PAGE_SIZE]
    if unaligned:
        return "blocks for pages not on a page boundary: %s" % ", ".join("%#x" % p for p in unaligned)
    return None


def directory_empty(image, index):
    rva, size = image.directories[index]
    return (rva, size) == (0, 0), "entry %d (%s): RVA %#x, size %d" % (index, DIRECTORY_NAMES[index], rva, size)


def foreign_imports(image, allowed=IMPORT_DLLS):
    return [name for name in image.import_dlls() if name.lower() not in allowed]


def unwind_problem(image, kind):
    """Why the system could not unwind through the image's functions, or None.
    Only x86-64 unwinds by the exception directory; i386 has none."""
    rva, size = image.directories[EXCEPTION]
    if not kind.unwind_sections:
        return None
    if size == 0 or size % 12:
        return "the exception directory (entry 3) holds %d bytes, not a whole number of 12-byte entries" % size
    entries = [image.unpack("<III", image.offset_of(rva) + 12 * k) for k in range(size // 12)]
    bad = [(begin, end) for begin, end, _ in entries if end <= begin]
    if bad:
        return "functions that end where they begin: %s" % ", ".join("%#x" % b for b, _ in bad[:4])
    disordered = [b for (b, _, _), (after, _, _) in zip(entries, entries[1:]) if after < b]
    if disordered:
        return "entries out of address order from %#x: the system searches them by halving" % disordered[0]
    return None


def checks_for(kind, import_dlls=IMPORT_DLLS):
    """Each check for a DLL of this kind: a name, what must hold, and a
    function of the image giving (holds, what was found)."""
    allowed = {name.lower() for name in import_dlls}
    version = version_text(kind.loader_version)
    checks = [
        ("machine", "the machine is %s (%#06x), the optional header %s (%#x)"
         % (kind.name, kind.machine, "PE32+" if kind.magic == 0x20B else "PE32", kind.magic),
         lambda i: (i.machine == kind.machine and i.magic == kind.magic,
                    "machine %#06x, magic %#x" % (i.machine, i.magic))),
        ("dll", "the file header marks a DLL (characteristic %#06x)" % FILE_DLL,
         lambda i: (bool(i.characteristics & FILE_DLL), "characteristics %#06x" % i.characteristics)),
        ("os version", "the OS version is %s, which the loaders of %s accept" % (version, kind.first_windows),
         lambda i: (i.os_version == kind.loader_version,
                    "Major/MinorOperatingSystemVersion %s" % version_text(i.os_version))),
        ("subsystem version", "the subsystem version is %s, which the loaders of %s accept" % (version, kind.first_windows),
         lambda i: (i.subsystem_version == kind.loader_version,
                    "Major/MinorSubsystemVersion %s" % version_text(i.subsystem_version))),
        ("image base", "the image base is set, on a 64 KiB boundary",
         lambda i: (i.image_base != 0 and i.image_base % IMAGE_BASE_ALIGNMENT == 0, "ImageBase %#010x" % i.image_base)),
        ("base relocations", "base relocations are there to move the image by (%s entries, page blocks)"
         % RELOCATION_NAMES[kind.relocation],
         lambda i: (relocation_problem(i, kind) is None, relocation_problem(i, kind))),
        ("no TLS", "no TLS directory (entry 9): Windows before Vista set none up for a DLL that LoadLibrary loads",
         lambda i: directory_empty(i, TLS)),
        ("no bound imports", "no bound imports (entry 11): addresses bound to one system's DLLs",
         lambda i: directory_empty(i, BOUND_IMPORT)),
        ("no delay imports", "no delay imports (entry 13): the loader binds every import when it loads the DLL",
         lambda i: directory_empty(i, DELAY_IMPORT)),
        ("import DLLs", "imports from %s only" % " and ".join(sorted(import_dlls)),
         lambda i: (not foreign_imports(i, allowed), "imports from %s too" % ", ".join(foreign_imports(i, allowed)))),
    ]
    if kind.unwind_sections:
        checks.append(("unwind data", "unwind data for its functions (entry 3), which the system walks through "
                       "when an exception passes", lambda i: (unwind_problem(i, kind) is None, unwind_problem(i, kind))))
    return checks


def failed_checks(image, kind=KINDS["i386"], import_dlls=IMPORT_DLLS):
    """The names of the checks that fail, each with what was found."""
    failed = {}
    for name, _, holds in checks_for(kind, import_dlls):
        try:
            passed, found = holds(image)
        except NotAnImage as error:
            passed, found = False, str(error)
        if not passed:
            failed[name] = found
    return failed


def describe(image):
    yield "machine             %#06x" % image.machine
    yield "characteristics     %#06x" % image.characteristics
    yield "optional magic      %#06x" % image.magic
    yield "image base          %#010x" % image.image_base
    yield "section alignment   %#x, file alignment %#x" % (image.section_alignment, image.file_alignment)
    yield "OS version          %s" % version_text(image.os_version)
    yield "subsystem version   %s (subsystem %d)" % (version_text(image.subsystem_version), image.subsystem)
    for index, name in sorted(DIRECTORY_NAMES.items()):
        rva, size = image.directories[index]
        yield "directory %2d        %-21s RVA %#07x, size %d" % (index, name, rva, size)
    try:
        blocks = image.relocation_blocks()
        counts = {name: sum(kind == number for _, entries in blocks for kind, _ in entries)
                  for number, name in RELOCATION_NAMES.items()}
        yield "base relocations    %d blocks, %s" % (
            len(blocks), ", ".join("%d %s entries" % (n, name) for name, n in counts.items() if n))
        yield "imports from        %s" % ", ".join(image.import_dlls())
    except NotAnImage as error:
        yield "unreadable          %s" % error
    yield "sections            %s" % " ".join(name for name, *_ in image.sections)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=sorted(KINDS), default="i386")
    parser.add_argument("--import-dll", action="append", help="a DLL the image may import from")
    parser.add_argument("image")
    arguments = parser.parse_args()
    path, kind = arguments.image, KINDS[arguments.machine]
    import_dlls = arguments.import_dll or sorted(IMPORT_DLLS)
    with open(path, "rb") as f:
        data = f.read()
    try:
        image = Image(data)
    except NotAnImage as error:
        print("FAIL  %s is not a PE image: %s" % (path, error))
        return 1
    for line in describe(image):
        print("      " + line)
    failed = failed_checks(image, kind, import_dlls)
    for name, what, _ in checks_for(kind, import_dlls):
        print("ok    " + what if name not in failed else "FAIL  %s; found %s" % (what, failed[name]), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
