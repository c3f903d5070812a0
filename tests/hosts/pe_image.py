"""A small reader of PE images, 32-bit (PE32) and 64-bit (PE32+), for the
checks of the bytes of TarnelCpu.dll and tarnelcpu.exe: the headers, the
sections, the export and import tables, the resource tree and the image's
time stamps.

Layouts from Microsoft's PE/COFF format description (the optional header,
the data directories, the export, import, resource and debug directories).
Every read is bounds-checked; a malformed image raises PeError.
"""
import collections
import struct

PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
MACHINE_I386 = 0x014C
MACHINE_AMD64 = 0x8664

# Where the two optional headers differ: the image base is 8 bytes in PE32+
# (and takes the place of PE32's BaseOfData), so the fields after it move by
# 16; an import lookup entry is as wide as a pointer, its ordinal flag the top bit.
#   magic             bits  image base (offset, layout)  directory count  lookup entry  by-ordinal bit
LAYOUTS = {
    PE32_MAGIC:      (32,   (28, "<I"),                  92,              "<I",         1 << 31),
    PE32_PLUS_MAGIC: (64,   (24, "<Q"),                  108,             "<Q",         1 << 63),
}

# The two kinds of Windows image this project builds, by the name the tests
# give them. Each kind's first Windows reads these header versions; on x86-64
# the system unwinds every frame by the unwind data of .pdata and .xdata, which
# the compiler makes of one's own code there; base relocations are 32-bit
# (HIGHLOW) or 64-bit (DIR64) fields; a C name's symbol has an underscore
# before it on i386 and nothing on x86-64.
Kind = collections.namedtuple("Kind", "name machine magic loader_version first_windows unwind_sections relocation "
                                      "symbol_prefix")
#                  name      machine        magic            version  first Windows of the kind             unwind sections       relocation  C prefix
KINDS = {
    "i386":   Kind("i386",   MACHINE_I386,  PE32_MAGIC,      (4, 0), "Windows 95 and NT 4.0",              (),                   3,          "_"),
    "x86-64": Kind("x86-64", MACHINE_AMD64, PE32_PLUS_MAGIC, (5, 2), "Windows XP x64 and Server 2003 x64", (".pdata", ".xdata"), 10,         ""),
}

# Data directory indices.
EXPORT_DIRECTORY = 0
IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
DEBUG_DIRECTORY = 6
TLS_DIRECTORY = 9
BOUND_IMPORT_DIRECTORY = 11
DELAY_IMPORT_DIRECTORY = 13

RESOURCE_SUBDIRECTORY_BIT = 0x80000000


class PeError(Exception):
    pass


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size):
        self.name = name
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size


class PeImage:
    def __init__(self, data):
        self.data = data
        if self.bytes_at(0, 2) != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if self.bytes_at(pe, 4) != b"PE\0\0":
            raise PeError("no PE signature at %#x" % pe)
        coff = pe + 4
        # machine, sections, time stamp, symbol table, symbols, optional header size, characteristics
        (self.machine, section_count, self.time_stamp, self.symbol_table, self.symbol_count, optional_size,
         self.characteristics) = struct.unpack("<HHIIIHH", self.bytes_at(coff, 20))
        optional = coff + 20
        self.magic = self.u16(optional)
        if self.magic not in LAYOUTS:
            raise PeError("neither a PE32 nor a PE32+ image (optional header magic %#x)" % self.magic)
        self.bits, (base_offset, base_layout), count_offset, self._lookup_layout, self._by_ordinal = \
            LAYOUTS[self.magic]
        self.entry_point = self.u32(optional + 16)  # an RVA; 0 for a DLL without one
        (self.image_base,) = struct.unpack(base_layout, self.bytes_at(optional + base_offset,
                                                                      struct.calcsize(base_layout)))
        self.os_version = struct.unpack("<HH", self.bytes_at(optional + 40, 4))
        self.subsystem_version = struct.unpack("<HH", self.bytes_at(optional + 48, 4))
        self.subsystem = self.u16(optional + 68)
        directory_count = self.u32(optional + count_offset)
        self.directories = [struct.unpack("<II", self.bytes_at(optional + count_offset + 4 + 8 * i, 8))
                            for i in range(min(directory_count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            entry = table + 40 * i
            name = self.bytes_at(entry, 8).rstrip(b"\0").decode("ascii", "replace")
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack("<IIII", self.bytes_at(entry + 8, 16))
            self.sections.append(Section(name, virtual_address, virtual_size, raw_offset, raw_size))

    # --- raw reads -------------------------------------------------------------------
    def bytes_at(self, offset, size):
        if offset < 0 or offset + size > len(self.data):
            raise PeError("read of %d bytes at %#x is outside the %d-byte file" % (size, offset, len(self.data)))
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.bytes_at(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.bytes_at(offset, 4))[0]

    # --- addresses ---------------------------------------------------------------------
    def directory(self, index):
        """(rva, size) of a data directory; (0, 0) when absent."""
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset_of(self, rva):
        """The file offset of a relative virtual address inside a section's raw data."""
        for section in self.sections:
            if section.virtual_address <= rva < section.virtual_address + section.raw_size:
                return section.raw_offset + rva - section.virtual_address
        raise PeError("rva %#x lies in no section's file data" % rva)

    def section_at_offset(self, offset):
        """The name of the section whose raw data holds a file offset, or "headers"."""
        for section in self.sections:
            if section.raw_offset <= offset < section.raw_offset + section.raw_size:
                return section.name
        first = min((s.raw_offset for s in self.sections if s.raw_size), default=len(self.data))
        return "headers" if offset < first else "outside every section"

    # --- the export table ------------------------------------------------------------------
    def exports(self):
        """The named exports as (name, ordinal, rva), in the name table's order."""
        rva, _ = self.directory(EXPORT_DIRECTORY)
        if rva == 0:
            return []
        directory = self.offset_of(rva)
        # ordinal base, address count, name count, address table, name table, ordinal table
        base, _, name_count, addresses, names, ordinals = struct.unpack("<IIIIII", self.bytes_at(directory + 16, 24))
        found = []
        for i in range(name_count):
            name = self._ascii_at(self.offset_of(self.u32(self.offset_of(names) + 4 * i)))
            index = self.u16(self.offset_of(ordinals) + 2 * i)
            found.append((name, base + index, self.u32(self.offset_of(addresses) + 4 * index)))
        return found

    # --- the import table ------------------------------------------------------------------
    def imports(self):
        """Every import as (DLL name, function name), in table order; an import
        by ordinal has the name "#ORDINAL"."""
        rva, _ = self.directory(IMPORT_DIRECTORY)
        found = []
        if rva == 0:
            return found
        descriptor = self.offset_of(rva)
        while True:
            # lookup table, time stamp, forwarder chain, name, address table
            lookup, _, _, name, addresses = struct.unpack("<IIIII", self.bytes_at(descriptor, 20))
            if (lookup, name, addresses) == (0, 0, 0):
                return found
            dll = self._ascii_at(self.offset_of(name))
            entry = self.offset_of(lookup or addresses)  # an image without lookup tables keeps the names there
            width = struct.calcsize(self._lookup_layout)
            while True:
                (value,) = struct.unpack(self._lookup_layout, self.bytes_at(entry, width))
                if value == 0:
                    break
                if value & self._by_ordinal:
                    found.append((dll, "#%d" % (value & 0xFFFF)))
                else:
                    # A name's RVA is 31 bits in either width; past the 16-bit hint.
                    found.append((dll, self._ascii_at(self.offset_of(value & 0x7FFFFFFF) + 2)))
                entry += width
            descriptor += 20

    # --- the resource tree ----------------------------------------------------------------
    def resource_directories(self):
        """Every directory of the resource tree as (file offset, path of ids)."""
        rva, _ = self.directory(RESOURCE_DIRECTORY)
        if rva == 0:
            return []
        root = self.offset_of(rva)
        found, pending, seen = [], [(0, ())], set()
        while pending:
            relative, path = pending.pop(0)
            if relative in seen:
                raise PeError("resource directory at +%#x is reached twice" % relative)
            seen.add(relative)
            found.append((root + relative, path))
            for entry_id, target in self._resource_entries(root + relative):
                if target & RESOURCE_SUBDIRECTORY_BIT:
                    pending.append((target & ~RESOURCE_SUBDIRECTORY_BIT, path + (entry_id,)))
        return found

    def resource_leaves(self):
        """Every resource as (path of ids: type, name, language), bytes."""
        rva, _ = self.directory(RESOURCE_DIRECTORY)
        leaves = []
        for offset, path in self.resource_directories():
            root = self.offset_of(rva)  # a leaf's target counts from the tree's root
            for entry_id, target in self._resource_entries(offset):
                if not target & RESOURCE_SUBDIRECTORY_BIT:
                    data_rva, size, _, _ = struct.unpack("<IIII", self.bytes_at(root + target, 16))
                    leaves.append((path + (entry_id,), self.bytes_at(self.offset_of(data_rva), size)))
        return leaves

    def _resource_entries(self, offset):
        named, numbered = struct.unpack("<HH", self.bytes_at(offset + 12, 4))
        for i in range(named + numbered):
            name, target = struct.unpack("<II", self.bytes_at(offset + 16 + 8 * i, 8))
            # A named entry keeps the offset of its name; the ids we look up are numbers.
            yield (("name@%#x" % (name & ~RESOURCE_SUBDIRECTORY_BIT)) if name & RESOURCE_SUBDIRECTORY_BIT
                   else name), target

    # --- time stamps --------------------------------------------------------------------------
    def time_stamps(self):
        """Every time stamp field the image holds, as (where, value): the file
        header, the export directory, each import descriptor, each resource
        directory and each debug directory entry."""
        stamps = [("file header", self.time_stamp)]
        rva, _ = self.directory(EXPORT_DIRECTORY)
        if rva:
            stamps.append(("export directory", self.u32(self.offset_of(rva) + 4)))
        rva, _ = self.directory(IMPORT_DIRECTORY)
        if rva:
            descriptor = self.offset_of(rva)
            while any(struct.unpack("<IIIII", self.bytes_at(descriptor, 20))):
                name = self._ascii_at(self.offset_of(self.u32(descriptor + 12)))
                stamps.append(("import descriptor of %s" % name, self.u32(descriptor + 4)))
                descriptor += 20
        for offset, path in self.resource_directories():
            where = "resource directory " + ("/".join(str(p) for p in path) or "root")
            stamps.append((where, self.u32(offset + 4)))
        rva, size = self.directory(DEBUG_DIRECTORY)
        for i in range(size // 28 if rva else 0):
            stamps.append(("debug directory entry %d" % i, self.u32(self.offset_of(rva) + 28 * i + 4)))
        return stamps

    def _ascii_at(self, offset):
        end = self.data.find(b"\0", offset)
        if end < 0:
            raise PeError("unterminated string at %#x" % offset)
        return self.data[offset:end].decode("ascii", "replace")


def read(path):
    with open(path, "rb") as f:
        return PeImage(f.read())
