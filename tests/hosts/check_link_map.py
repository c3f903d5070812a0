#!/usr/bin/env python3
"""Checks that a link map names the code of the image it came with, so that
an address in a crash report can be turned into a function: the entry point
and every export lie at the address the map gives a symbol of that name, and
an address a few bytes into each is attributed to it by the lookup a reader
of a crash report makes (the nearest symbol at or below the address). A map
of another build, or of another image, fails.

    check_link_map.py IMAGE MAP

The map is the one GNU ld writes (-Map): symbol lines are an address and a
name, indented, in address order within each input section.
"""
import bisect
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

SYMBOL_LINE = re.compile(r"^ {16}0x([0-9a-fA-F]+) {16}(\S.*)$")
INSIDE = 1  # bytes into a function: an address as a crash report gives one


def symbols_of(map_text):
    """The map's symbols as a sorted list of (address, name). Lines that
    assign a value (`__image_base__ = 0x...`) are not symbols of code."""
    found = []
    for line in map_text.splitlines():
        match = SYMBOL_LINE.match(line)
        if match and " = " not in match.group(2):
            found.append((int(match.group(1), 16), match.group(2).strip()))
    return sorted(found)


def function_at(symbols, address):
    """The names of the nearest symbol at or below `address`, and its address."""
    index = bisect.bisect_right([a for a, _ in symbols], address) - 1
    if index < 0:
        return None, []
    start = symbols[index][0]
    return start, [name for a, name in symbols if a == start]


def problems(image, symbols):
    """What is wrong with the map for this image, one line each."""
    if not symbols:
        yield "the map names no symbols"
        return
    # Windows' PE32 names: a cdecl export has the plain name, the map GNU ld's
    # (stdcall entry points keep their @bytes suffix: DllMain@12).
    wanted = [(name, image.image_base + rva) for name, _, rva in image.exports()]
    if image.entry_point:
        wanted.append(("the entry point", image.image_base + image.entry_point))
    for what, address in wanted:
        start, names = function_at(symbols, address + INSIDE)
        if start is None:
            yield "%s at %#x: the map has no symbol at or below %#x" % (what, address, address + INSIDE)
        elif start != address:
            yield "%s at %#x: the map attributes %#x to %s at %#x" % (what, address, address + INSIDE,
                                                                    " = ".join(names), start)
        elif what != "the entry point" and what not in names:
            yield "%s at %#x: the map names it %s" % (what, address, names)


def main(image_path, map_path):
    image = pe_image.read(image_path)
    with open(map_path, encoding="latin-1") as f:
        symbols = symbols_of(f.read())
    found = list(problems(image, symbols))
    for problem in found:
        print("FAIL  " + problem)
    if not found:
        print("ok    %s names the entry point and the %d exports of %s at their addresses (image base %#x)" % (
            os.path.basename(map_path), len(image.exports()), os.path.basename(image_path), image.image_base))
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_link_map.py IMAGE MAP")
    sys.exit(main(sys.argv[1], sys.argv[2]))
