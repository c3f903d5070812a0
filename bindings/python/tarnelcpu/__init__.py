# SPDX-License-Identifier: MIT
"""Which x86 processor is this? The TarnelCpu library for Python.

One function per export of the library, each giving a Python value: the
numbers as the library's unsigned (or, for the speed, signed) 32-bit
results, the texts as str, one character per byte (Latin-1), without the
NULs that pad them. report() gives what `tarnelcpu --json` prints, as a dict.

    >>> import tarnelcpu
    >>> tarnelcpu.get_vendor()
    'GenuineIntel'
    >>> hex(tarnelcpu.get_3dnow_support())
    '0x80000000'

The library is loaded on the first call: libtarnelcpu.so.1 on Linux (the
runtime package, libtarnelcpu1, is enough), TarnelCpu.dll on Windows, taken
from this package's folder or else from a folder on PATH, and of the same
bitness as this Python (the 32-bit DLL for a 32-bit Python, the 64-bit one
for a 64-bit Python). Library(path) loads a given file instead.
"""

import ctypes
import ntpath
import os
import struct
import sys

__version__ = "1.1.0"

__all__ = [
    "Library",
    "LibraryNotFound",
    "default_library",
    "get_3dnow_support",
    "get_mmx_support",
    "get_processor_family",
    "get_processor_features",
    "get_processor_model",
    "get_processor_name",
    "get_processor_signature",
    "get_processor_speed",
    "get_processor_stepping",
    "get_processor_type",
    "get_vendor",
    "library_candidates",
    "report",
]

WINDOWS_LIBRARY = "TarnelCpu.dll"
LINUX_LIBRARY = "libtarnelcpu.so.1"

# The room each text export is given, as the command-line tool gives it, so
# that report() says what `tarnelcpu --json` says. No text is that long: a
# name with both suffixes takes at most 64 bytes.
TEXT_SIZE = 128

# The version of report()'s layout: the "schemaVersion" of `tarnelcpu --json`.
# Version 3 added "host", which the tool finds by asking the processor
# itself; no export gives it, and report() has none.
SCHEMA_VERSION = 3

# The exports, as the library defines them. Every function takes the C
# calling convention, which ctypes.CDLL calls on 32-bit Windows too (WinDLL
# would call them as stdcall and leave the stack wrong). The numbers are
# declared at their width and sign: ctypes' default, a C int, would read 3DNow!
# (0x80000000) as negative. CPU_GetVendor returns its buffer: a pointer,
# which c_int would cut in half on 64-bit systems, and which c_char_p would
# read up to a NUL that a full buffer does not have.
_POINTER_TO_TEXT = ctypes.POINTER(ctypes.c_char)
# fmt: off
_EXPORTS = (
    # name                          result           arguments
    ("CPU_Get3DNowSupport",         ctypes.c_uint32, ()),
    ("CPU_GetMMXSupport",           ctypes.c_uint32, ()),
    ("CPU_GetProcessorFamily",      ctypes.c_uint32, ()),
    ("CPU_GetProcessorFeatures",    ctypes.c_uint32, ()),
    ("CPU_GetProcessorModel",       ctypes.c_uint32, ()),
    ("CPU_GetProcessorName",        ctypes.c_int32,  (_POINTER_TO_TEXT, ctypes.c_uint32, ctypes.c_int32)),
    ("CPU_GetProcessorSignature",   ctypes.c_uint32, ()),
    ("CPU_GetProcessorSpeed",       ctypes.c_int32,  ()),
    ("CPU_GetProcessorStepping",    ctypes.c_uint32, ()),
    ("CPU_GetProcessorType",        ctypes.c_uint32, ()),
    ("CPU_GetVendor",               ctypes.c_void_p, (_POINTER_TO_TEXT, ctypes.c_uint32)),
)
# fmt: on

# The machine field of a PE header, for each bitness of Python.
_PE_MACHINE_I386 = 0x014C
_PE_MACHINE_AMD64 = 0x8664
_PE_MACHINE_NAMES = {_PE_MACHINE_I386: "32-bit", _PE_MACHINE_AMD64: "64-bit"}


class LibraryNotFound(OSError):
    """No TarnelCpu library could be loaded; the message says where it looked,
    and for each file why not (an export it lacks among them)."""


def library_candidates(platform=None, package_folder=None, path=None):
    """Where the library is looked for, in order.

    On Windows: TarnelCpu.dll in this package's folder, then in each folder
    of PATH (given as on Windows: separated by semicolons). Relative folders
    of PATH, "." among them, are left out, so that a DLL in whatever the
    current folder is never loads. Elsewhere: libtarnelcpu.so.1, found by the
    system's dynamic loader (LD_LIBRARY_PATH, then the system's folders)."""
    platform = sys.platform if platform is None else platform
    if platform != "win32":
        return [LINUX_LIBRARY]
    package_folder = os.path.dirname(os.path.abspath(__file__)) if package_folder is None else package_folder
    path = os.environ.get("PATH", "") if path is None else path
    folders = [package_folder] + [folder.strip('"') for folder in path.split(";")]
    candidates = []
    for folder in folders:
        if not folder or not ntpath.isabs(folder):
            continue
        candidate = ntpath.join(folder, WINDOWS_LIBRARY)
        if candidate.lower() not in (known.lower() for known in candidates):
            candidates.append(candidate)
    return candidates


def pe_machine(header):
    """The machine field of a PE image's first bytes, or None where they are
    not a PE image's."""
    if len(header) < 0x40 or header[:2] != b"MZ":
        return None
    (pe_offset,) = struct.unpack_from("<I", header, 0x3C)
    if len(header) < pe_offset + 6 or header[pe_offset : pe_offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", header, pe_offset + 4)[0]


def machine_mismatch(header, pointer_bits):
    """Why a DLL with these first bytes cannot load into a Python whose
    pointers have pointer_bits bits, or None when nothing speaks against it."""
    machine = pe_machine(header)
    wanted = _PE_MACHINE_AMD64 if pointer_bits == 64 else _PE_MACHINE_I386
    if machine is None or machine == wanted:
        return None
    return "it is a %s DLL and this Python is %d-bit: take the TarnelCpu.dll of TarnelCpu-%s-win%d.zip" % (
        _PE_MACHINE_NAMES.get(machine, "machine 0x%04X" % machine),
        pointer_bits,
        __version__,
        pointer_bits,
    )


def _read_header(path):
    try:
        with open(path, "rb") as image:
            return image.read(4096)
    except OSError:
        return None


def _pointer_bits():
    return struct.calcsize("P") * 8


def _open(path, check_machine):
    """The loaded library at path with its exports declared, or raises
    OSError saying why not: a file that is not there, a DLL of the other
    bitness, one the loader refuses, or one that lacks an export (a library
    of another name, or another library by this name)."""
    if check_machine:
        header = _read_header(path)
        if header is None:
            raise OSError("%s: not found" % path)
        mismatch = machine_mismatch(header, _pointer_bits())
        if mismatch:
            raise OSError("%s: %s" % (path, mismatch))
    library = ctypes.CDLL(path)
    missing = []
    for name, result, arguments in _EXPORTS:
        try:
            function = getattr(library, name)
        except AttributeError:
            missing.append(name)
            continue
        function.restype = result
        function.argtypes = arguments
    if missing:
        raise OSError("%s: it loads, but it has no %s: not a TarnelCpu library" % (path, ", ".join(missing)))
    return library


def _text(buffer):
    """A text export's bytes up to the first NUL, or all of them where the
    text filled the buffer and so has none."""
    return bytes(buffer[:TEXT_SIZE]).split(b"\0", 1)[0].decode("latin-1")


class Library:
    """One TarnelCpu library, loaded: the given file, or the first of
    library_candidates() that loads and has the eleven exports."""

    def __init__(self, path=None):
        on_windows = sys.platform == "win32"
        if path is not None:
            candidates = [os.fspath(path)]
            # The loader takes an empty name for the program itself (Python),
            # which is no TarnelCpu library.
            if not candidates[0]:
                raise LibraryNotFound("cannot load the TarnelCpu library: the path is empty; give the library's "
                                      "file, or no path to look for it")
        else:
            candidates = library_candidates()
        problems = []
        for candidate in candidates:
            try:
                self._library = _open(candidate, check_machine=on_windows)
                self.path = candidate
                break
            except OSError as problem:
                problems.append(str(problem))
        else:
            raise LibraryNotFound(
                "cannot load the TarnelCpu library (%s): %s"
                % (", ".join(candidates) or "no absolute folder on PATH", "; ".join(problems) or "none of them exists")
            )

    def get_3dnow_support(self):
        """0, or 0x80000000 when 3DNow! is present."""
        return self._library.CPU_Get3DNowSupport()

    def get_mmx_support(self):
        """0, or 0x00800000 when MMX is present."""
        return self._library.CPU_GetMMXSupport()

    def get_processor_family(self):
        """The signature's family field (bits 11-8), 0 to 15."""
        return self._library.CPU_GetProcessorFamily()

    def get_processor_features(self):
        """EDX of CPUID leaf 1, the standard feature flags; 0 without leaf 1."""
        return self._library.CPU_GetProcessorFeatures()

    def get_processor_model(self):
        """The same function as get_processor_family: the family field, not
        the model field (which report() gives as "SignatureModelField")."""
        return self._library.CPU_GetProcessorModel()

    def get_processor_name(self, add_suffixes=False):
        """The processor's name, with " Overdrive" and " (MMX)" where they
        apply when add_suffixes is true; "" when the library has no name."""
        buffer = ctypes.create_string_buffer(TEXT_SIZE + 1)
        if self._library.CPU_GetProcessorName(buffer, TEXT_SIZE, 1 if add_suffixes else 0) != 1:
            return ""
        return _text(buffer)

    def get_processor_signature(self):
        """EAX of CPUID leaf 1; 0x300 (80386) or 0x400 (80486) without CPUID."""
        return self._library.CPU_GetProcessorSignature()

    def get_processor_speed(self):
        """The clock speed in MHz, or 0 when none was found."""
        return self._library.CPU_GetProcessorSpeed()

    def get_processor_stepping(self):
        """The signature's stepping field (bits 3-0)."""
        return self._library.CPU_GetProcessorStepping()

    def get_processor_type(self):
        """The signature's type field (bits 15-12); 1 is an OverDrive processor."""
        return self._library.CPU_GetProcessorType()

    def get_vendor(self):
        """The 12-character vendor string, "" on a processor without CPUID."""
        buffer = ctypes.create_string_buffer(TEXT_SIZE + 1)
        self._library.CPU_GetVendor(buffer, TEXT_SIZE)
        return _text(buffer)

    def report(self):
        """What `tarnelcpu --json` prints, as a dict with its keys in its order,
        but for "host": the tool names the host by asking the processor
        itself, and the library's exports tell nothing of it."""
        signature = self.get_processor_signature()
        return {
            "CPU_GetVendor": self.get_vendor(),
            "CPU_GetProcessorSignature": signature,
            "CPU_GetProcessorType": self.get_processor_type(),
            "CPU_GetProcessorFamily": self.get_processor_family(),
            "CPU_GetProcessorModel": self.get_processor_model(),
            "CPU_GetProcessorStepping": self.get_processor_stepping(),
            "CPU_GetProcessorFeatures": self.get_processor_features(),
            "CPU_GetMMXSupport": self.get_mmx_support(),
            "CPU_Get3DNowSupport": self.get_3dnow_support(),
            "CPU_GetProcessorName": self.get_processor_name(False),
            "CPU_GetProcessorNameWithSuffixes": self.get_processor_name(True),
            "CPU_GetProcessorSpeed": self.get_processor_speed(),
            "SignatureModelField": (signature >> 4) & 0xF,
            "schemaVersion": SCHEMA_VERSION,
        }


_default = None


def default_library():
    """The library the module's functions call, loaded on first use."""
    global _default
    if _default is None:
        _default = Library()
    return _default


def get_3dnow_support():
    """CPU_Get3DNowSupport: 0, or 0x80000000 when 3DNow! is present."""
    return default_library().get_3dnow_support()


def get_mmx_support():
    """CPU_GetMMXSupport: 0, or 0x00800000 when MMX is present."""
    return default_library().get_mmx_support()


def get_processor_family():
    """CPU_GetProcessorFamily: the signature's family field, 0 to 15."""
    return default_library().get_processor_family()


def get_processor_features():
    """CPU_GetProcessorFeatures: EDX of CPUID leaf 1."""
    return default_library().get_processor_features()


def get_processor_model():
    """CPU_GetProcessorModel: the family field again (the same function)."""
    return default_library().get_processor_model()


def get_processor_name(add_suffixes=False):
    """CPU_GetProcessorName: the name, "" when there is none."""
    return default_library().get_processor_name(add_suffixes)


def get_processor_signature():
    """CPU_GetProcessorSignature: EAX of CPUID leaf 1."""
    return default_library().get_processor_signature()


def get_processor_speed():
    """CPU_GetProcessorSpeed: MHz, or 0."""
    return default_library().get_processor_speed()


def get_processor_stepping():
    """CPU_GetProcessorStepping: the signature's stepping field."""
    return default_library().get_processor_stepping()


def get_processor_type():
    """CPU_GetProcessorType: the signature's type field."""
    return default_library().get_processor_type()


def get_vendor():
    """CPU_GetVendor: the vendor string."""
    return default_library().get_vendor()


def report():
    """What `tarnelcpu --json` prints for this processor, as a dict."""
    return default_library().report()
