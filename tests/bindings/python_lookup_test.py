#!/usr/bin/env python3
"""Where the Python binding looks for the library on Windows, and what it
says of a DLL of the other bitness, tested here on Linux: the search order,
the folders of PATH it leaves out, the PE machine field it reads, and
Library() as on Windows over scratch files that stand in for DLLs: of the
other bitness, or loading but without an export; and Library("").

    python_lookup_test.py BINDINGS/PYTHON
"""
import os
import posixpath
import struct
import sys
import tempfile
from unittest import mock

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

sys.path.insert(0, os.path.abspath(sys.argv[1]))
import tarnelcpu  # noqa: E402

PACKAGE = r"C:\Python311\Lib\site-packages\tarnelcpu"

# fmt: off
CANDIDATE_CASES = [
    # what                                            platform  PATH                                          candidates
    ("Linux: the soname, for the dynamic loader",     "linux",  r"C:\bin",                                    ["libtarnelcpu.so.1"]),
    ("Windows: the package's folder first",           "win32",  "",                                           [PACKAGE + r"\TarnelCpu.dll"]),
    ("Windows: then PATH's folders in order",         "win32",  r"C:\kit\bin;D:\tools",                       [PACKAGE + r"\TarnelCpu.dll", r"C:\kit\bin\TarnelCpu.dll", r"D:\tools\TarnelCpu.dll"]),
    ("Windows: relative folders and empty ones left out", "win32", r".;;bin;..\lib;C:\kit\bin;",              [PACKAGE + r"\TarnelCpu.dll", r"C:\kit\bin\TarnelCpu.dll"]),
    ("Windows: quoted folders unquoted",              "win32",  r'"C:\Program Files\Kit\bin"',                [PACKAGE + r"\TarnelCpu.dll", r"C:\Program Files\Kit\bin\TarnelCpu.dll"]),
    ("Windows: a folder named twice, in any case, once", "win32", r"C:\Kit;c:\kit",                           [PACKAGE + r"\TarnelCpu.dll", r"C:\Kit\TarnelCpu.dll"]),
    ("Windows: a UNC folder is absolute",             "win32",  r"\\server\share\bin",                        [PACKAGE + r"\TarnelCpu.dll", r"\\server\share\bin\TarnelCpu.dll"]),
]
# fmt: on


def pe_header(machine, pe_offset=0x80):
    """The first bytes of a PE image for machine: the MZ header pointing at
    the PE signature and the file header's machine field."""
    header = bytearray(pe_offset + 24)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, pe_offset)
    header[pe_offset : pe_offset + 4] = b"PE\0\0"
    struct.pack_into("<H", header, pe_offset + 4, machine)
    return bytes(header)


# fmt: off
MACHINE_CASES = [
    # what                              bytes                              machine
    ("a 32-bit DLL",                    pe_header(0x014C),                 0x014C),
    ("a 64-bit DLL",                    pe_header(0x8664),                 0x8664),
    ("an ARM64 DLL",                    pe_header(0xAA64, pe_offset=0x40), 0xAA64),
    ("an ELF library",                  b"\x7fELF" + bytes(200),           None),
    ("an MZ header cut before PE",      pe_header(0x014C)[:0x82],          None),
    ("an MZ header without PE",         b"MZ" + bytes(0x100),              None),
    ("nothing",                         b"",                               None),
]
MISMATCH_CASES = [
    # what                                         image    pointer bits  message holds (None: no mismatch)
    ("the 32-bit DLL in a 32-bit Python",          0x014C,  32,           None),
    ("the 64-bit DLL in a 64-bit Python",          0x8664,  64,           None),
    ("the 32-bit DLL in a 64-bit Python",          0x014C,  64,           ["32-bit DLL", "64-bit", "win64.zip"]),
    ("the 64-bit DLL in a 32-bit Python",          0x8664,  32,           ["64-bit DLL", "32-bit", "win32.zip"]),
    ("an ARM64 DLL in a 64-bit Python",            0xAA64,  64,           ["machine 0xAA64", "win64.zip"]),
]
# fmt: on


def check_candidates(checks):
    for what, platform, path, expected in CANDIDATE_CASES:
        got = tarnelcpu.library_candidates(platform=platform, package_folder=PACKAGE, path=path)
        checks.check(got == expected, what, "%r" % got)


def check_machines(checks):
    for what, header, expected in MACHINE_CASES:
        got = tarnelcpu.pe_machine(header)
        checks.check(got == expected, "the machine field of %s" % what, "%r" % got)
    for what, machine, bits, holds in MISMATCH_CASES:
        message = tarnelcpu.machine_mismatch(pe_header(machine), bits)
        if holds is None:
            checks.check(message is None, "%s: nothing against it" % what, message)
        else:
            checks.check(message is not None and all(words in message for words in holds),
                         "%s: the message says %s" % (what, ", ".join(holds)), message)


def check_library_as_on_windows(checks):
    """Library() with sys.platform "win32", over scratch folders: the 32-bit
    DLL of PATH's first folder is passed over for the 64-bit one of the
    second, and with only the wrong one the error says why."""
    bits = struct.calcsize("P") * 8
    wrong = 0x014C if bits == 64 else 0x8664
    right = 0x8664 if bits == 64 else 0x014C
    with tempfile.TemporaryDirectory() as scratch:
        folders = {}
        for name, machine in (("wrong", wrong), ("right", right), ("package", None)):
            folders[name] = os.path.join(scratch, name)
            os.makedirs(folders[name])
            if machine is not None:
                with open(os.path.join(folders[name], tarnelcpu.WINDOWS_LIBRARY), "wb") as image:
                    image.write(pe_header(machine) + bytes(512))
        attempts = []

        def fake_cdll(path):
            attempts.append(path)
            raise OSError("%s: loading stopped here" % path)

        # Scratch folders stand in for C:\ ones: the paths are joined as this
        # system joins them, PATH is split at semicolons as on Windows.
        package_file = os.path.join(folders["package"], "__init__.py")
        with mock.patch.object(sys, "platform", "win32"), mock.patch.object(tarnelcpu, "__file__", package_file), \
                mock.patch.object(tarnelcpu, "ntpath", posixpath), mock.patch.object(tarnelcpu.ctypes, "CDLL", fake_cdll):
            for path, expect_attempt, holds in (
                (folders["wrong"] + ";" + folders["right"], True, ["%d-bit DLL" % (96 - bits), "loading stopped here"]),
                (folders["wrong"], False, ["%d-bit DLL" % (96 - bits), "win%d.zip" % bits]),
                ("", False, ["not found"]),
            ):
                del attempts[:]
                with mock.patch.dict(os.environ, {"PATH": path}):
                    try:
                        tarnelcpu.Library()
                        message = "it loaded"
                    except tarnelcpu.LibraryNotFound as problem:
                        message = str(problem)
                right_file = os.path.join(folders["right"], tarnelcpu.WINDOWS_LIBRARY)
                tried_right = attempts == [right_file]
                checks.check(tried_right == expect_attempt and all(words in message for words in holds),
                             "as on Windows, PATH %r: %s" % (
                                 path.replace(scratch, "SCRATCH"),
                                 "the DLL of this bitness is the one loaded" if expect_attempt
                                 else "nothing is loaded, and the error says why"),
                             "attempts %r, message %r" % (attempts, message))


class FakeFunction:
    """An export as ctypes gives it: its result and argument types are set."""
    restype = argtypes = None


class FakeLibrary:
    """A loaded library with the exports named, and no others."""

    def __init__(self, exports):
        for name in exports:
            setattr(self, name, FakeFunction())


EVERY_EXPORT = [name for name, _, _ in tarnelcpu._EXPORTS]

# fmt: off
SEARCH_CASES = [
    # what                                              PATH's folders          loaded from (None: none)  the error names
    ("a DLL without CPU_GetVendor is passed over",      ["lacking", "whole"],   "whole",                  None),
    ("a DLL without an export, alone: refused",         ["lacking"],            None,                     ["lacking", "CPU_GetVendor", "not a TarnelCpu library"]),
    ("a DLL with none of them, then none: refused",     ["empty", "lacking"],   None,                     ["empty", "CPU_Get3DNowSupport, CPU_GetMMXSupport", "lacking", "CPU_GetVendor"]),
    ("the first whole DLL is the one loaded",           ["whole", "lacking"],   "whole",                  None),
]
# fmt: on


def check_search_past_incomplete_libraries(checks):
    """Library() with sys.platform "win32" over scratch folders, each with a
    TarnelCpu.dll of this bitness that loads: a whole one, one without
    CPU_GetVendor, one without any export. The search goes on past a DLL
    that lacks an export, and where none is whole the error names what each
    lacks. Library("") loads nothing: the loader would take it for Python."""
    bits = struct.calcsize("P") * 8
    right = 0x8664 if bits == 64 else 0x014C
    exports = {"whole": EVERY_EXPORT, "lacking": [n for n in EVERY_EXPORT if n != "CPU_GetVendor"], "empty": []}
    with tempfile.TemporaryDirectory() as scratch:
        by_file = {}
        for name, names in exports.items():
            os.makedirs(os.path.join(scratch, name))
            image = os.path.join(scratch, name, tarnelcpu.WINDOWS_LIBRARY)
            with open(image, "wb") as f:
                f.write(pe_header(right) + bytes(512))
            by_file[image] = names
        attempts = []

        def fake_cdll(path):
            attempts.append(path)
            return FakeLibrary(by_file[path])

        package_file = os.path.join(scratch, "package", "__init__.py")
        with mock.patch.object(sys, "platform", "win32"), mock.patch.object(tarnelcpu, "__file__", package_file), \
                mock.patch.object(tarnelcpu, "ntpath", posixpath), mock.patch.object(tarnelcpu.ctypes, "CDLL", fake_cdll):
            for what, folders, loaded_from, holds in SEARCH_CASES:
                path = ";".join(os.path.join(scratch, folder) for folder in folders)
                with mock.patch.dict(os.environ, {"PATH": path}):
                    try:
                        library = tarnelcpu.Library()
                        outcome, message = library.path, None
                    except tarnelcpu.LibraryNotFound as problem:
                        outcome, message = None, str(problem)
                    except Exception as problem:  # what the search must never let out
                        outcome, message = None, "%s: %s" % (type(problem).__name__, problem)
                expected = None if loaded_from is None else os.path.join(scratch, loaded_from, tarnelcpu.WINDOWS_LIBRARY)
                right_outcome = outcome == expected and (holds is None or all(words in message for words in holds))
                checks.check(right_outcome and (holds is None) == (message is None), "as on Windows: %s" % what,
                             "loaded %r, message %r" % (outcome, message))
            del attempts[:]
            try:
                tarnelcpu.Library("")
                message = "it loaded"
            except tarnelcpu.LibraryNotFound as problem:
                message = str(problem)
            checks.check(not attempts and "empty" in message,
                         'Library(""): refused with LibraryNotFound, nothing loaded',
                         "attempts %r, message %r" % (attempts, message))


def main():
    checks = Checks()
    check_candidates(checks)
    check_machines(checks)
    check_library_as_on_windows(checks)
    check_search_past_incomplete_libraries(checks)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
