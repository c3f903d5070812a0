#!/usr/bin/env python3
"""Reads the version resource out of a built image (TarnelCpu.dll,
tarnelcpu.exe, TarnelCpuVB.dll) and checks it: one VS_VERSIONINFO (type 16,
name 1, U.S. English), whose fixed block gives the project version as file
and product version and says "a DLL (or an application, for an .exe) for
Windows, no debug or pre-release flags", and whose strings, in the UTF-16
table its translation names, hold the version, the names and the licence.

    check_version_resource.py IMAGE VERSION

Layout of VS_VERSIONINFO, its children and VS_FIXEDFILEINFO from Microsoft's
description of the version resource.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

RT_VERSION = 16
VS_VERSION_INFO = 1
LANGUAGE = 0x0409     # U.S. English
CODE_PAGE = 1200      # UTF-16
STRING_TABLE = "%04X%04X" % (LANGUAGE, CODE_PAGE)

FIXED_SIGNATURE = 0xFEEF04BD
VOS_WINDOWS32 = 0x4   # Windows, 95 or NT, 32-bit or 64-bit
FILE_TYPES = {".dll": 0x2, ".exe": 0x1}  # VFT_DLL, VFT_APP, by the file's extension
TEXT_VALUE = 1        # wType of a node whose value is a string

LICENCE = "MIT License"
AUTHORS = "The TarnelCpu authors"


def expected_strings(version, file_name):
    """The exact strings; FileDescription and LegalCopyright are checked apart."""
    return {
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": file_name,
        "InternalName": os.path.splitext(file_name)[0],
        "ProductName": "TarnelCpu",
    }


def align4(offset):
    return (offset + 3) & ~3


def parse_node(data, offset=0):
    """One node of the version tree at `offset`: (key, type, value bytes,
    children). A node is wLength, wValueLength, wType, a NUL-terminated UTF-16
    key, padding to 32 bits, the value, padding, then its children up to
    wLength; a text value's length counts UTF-16 units, a binary one bytes."""
    if offset + 6 > len(data):
        raise pe_image.PeError("version node at %#x is cut off" % offset)
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise pe_image.PeError("version node at %#x has length %d in %d bytes" % (offset, length, len(data)))
    cursor = offset + 6
    key_end = cursor
    while key_end + 1 < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[cursor:key_end].decode("utf-16-le")
    cursor = align4(key_end + 2)
    value_size = value_length * 2 if value_type == TEXT_VALUE else value_length
    value = data[cursor:cursor + value_size]
    if cursor + value_size > end:
        raise pe_image.PeError("value of %r runs past its node" % key)
    cursor = align4(cursor + value_size)
    children = []
    while cursor < end:
        child, cursor = parse_node(data, cursor)
        children.append(child)
        cursor = align4(cursor)
    return (key, value_type, value, children), end


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


def version_words(version):
    """FILEVERSION's two 32-bit halves for "major.minor.patch": the fourth part is 0."""
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    major, minor, patch, build = parts[:4]
    return (major << 16) | minor, (patch << 16) | build


def dotted(words):
    high, low = words
    return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)


def problems(image, version, file_name):
    versions = [(path, data) for path, data in image.resource_leaves() if path[0] == RT_VERSION]
    if [path for path, _ in versions] != [(RT_VERSION, VS_VERSION_INFO, LANGUAGE)]:
        yield "version resources at %r, expected one at %r" % (
            [path for path, _ in versions], (RT_VERSION, VS_VERSION_INFO, LANGUAGE))
        return
    (key, _, fixed, children), _ = parse_node(versions[0][1])
    if key != "VS_VERSION_INFO":
        yield "the root's key is %r" % key
    if len(fixed) != 52:
        yield "VS_FIXEDFILEINFO is %d bytes, expected 52" % len(fixed)
        return
    (signature, _, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, file_os, file_type,
     _, date_ms, date_ls) = struct.unpack("<13I", fixed)
    expected_ms, expected_ls = version_words(version)
    for what, found, expected in [
            ("signature",       signature,              FIXED_SIGNATURE),
            ("file version",    dotted((file_ms, file_ls)),       dotted((expected_ms, expected_ls))),
            ("product version", dotted((product_ms, product_ls)), dotted((expected_ms, expected_ls))),
            ("file flags",      flags & flags_mask,     0),
            ("file OS",         file_os,                VOS_WINDOWS32),
            ("file type",       file_type,              FILE_TYPES.get(os.path.splitext(file_name)[1].lower())),
            ("file date",       (date_ms, date_ls),     (0, 0))]:
        if found != expected:
            yield "fixed %s is %r, expected %r" % (what, found, expected)

    blocks = {node[0]: node for node in children}
    string_info = blocks.get("StringFileInfo")
    tables = {node[0]: node for node in string_info[3]} if string_info else {}
    if list(tables) != [STRING_TABLE]:
        yield "string tables %r, expected [%r]" % (list(tables), STRING_TABLE)
        return
    strings = {}
    for name, value_type, value, _ in tables[STRING_TABLE][3]:
        if value_type != TEXT_VALUE:
            yield "string %s is stored as binary" % name
        strings[name] = text(value)
    for name, expected in expected_strings(version, file_name).items():
        if strings.get(name) != expected:
            yield "%s is %r, expected %r" % (name, strings.get(name), expected)
    if not strings.get("FileDescription"):
        yield "no FileDescription"
    copyright_text = strings.get("LegalCopyright", "")
    if LICENCE not in copyright_text or AUTHORS not in copyright_text:
        yield "LegalCopyright %r does not name %r and %r" % (copyright_text, AUTHORS, LICENCE)

    var_info = blocks.get("VarFileInfo")
    variables = {node[0]: node[2] for node in var_info[3]} if var_info else {}
    if variables.get("Translation") != struct.pack("<HH", LANGUAGE, CODE_PAGE):
        yield "Translation is %r, expected language %#x code page %d" % (
            variables.get("Translation"), LANGUAGE, CODE_PAGE)


def main(dll, version):
    image = pe_image.read(dll)
    try:
        found = list(problems(image, version, os.path.basename(dll)))
    except pe_image.PeError as error:
        found = ["malformed: %s" % error]
    for problem in found:
        print("FAIL  " + problem, flush=True)
    if not found:
        print("ok    version resource of %s: version %s" % (os.path.basename(dll), version))
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_version_resource.py IMAGE VERSION")
    sys.exit(main(*sys.argv[1:]))
