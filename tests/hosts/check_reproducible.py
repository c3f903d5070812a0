#!/usr/bin/env python3
"""Builds TarnelCpu.dll twice, Release, in two fresh build trees at different
paths, and checks that the two images are byte for byte the same. Then checks
those two and the image of this build tree for what would make a build differ
from the next: a time stamp anywhere in the image, a path of the source or
build tree in its bytes (in ASCII or UTF-16), a symbol table left in. A Debug
image keeps its symbols and debug information, paths included, by design: of
that one only the time stamps are checked.

    check_reproducible.py --cmake CMAKE --source DIR --toolchain FILE --generator NAME
                          [--make-program PROGRAM] --work DIR --image TarnelCpu.dll
                          --image-config CONFIG --build-tree DIR

The work directory is emptied first and removed when every check passes.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

BUILD_JOBS = "4"
DIFFERENCES_SHOWN = 8


def build(arguments, tree):
    """Configures and builds only the DLL in `tree`; returns its path, or None with the output printed."""
    configure = [arguments.cmake, "-S", arguments.source, "-B", tree, "-G", arguments.generator,
                 "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=" + arguments.toolchain,
                 "-DTARNELCPU_TESTS=OFF"]
    if arguments.make_program:
        configure.append("-DCMAKE_MAKE_PROGRAM=" + arguments.make_program)
    for command in (configure, [arguments.cmake, "--build", tree, "--target", "TarnelCpu", "--parallel", BUILD_JOBS]):
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            print(run.stdout)
            print("FAIL  %s exited with %d" % (" ".join(command), run.returncode), flush=True)
            return None
    return os.path.join(tree, "TarnelCpu.dll")


def differences(first, second):
    """Where two images differ, as lines naming the offset and the section."""
    if len(first) != len(second):
        yield "the images are %d and %d bytes long" % (len(first), len(second))
    image = pe_image.PeImage(first)
    offsets = [i for i in range(min(len(first), len(second))) if first[i] != second[i]]
    for offset in offsets[:DIFFERENCES_SHOWN]:
        yield "byte %#x (%s) is %#04x and %#04x" % (offset, image.section_at_offset(offset), first[offset], second[offset])
    if len(offsets) > DIFFERENCES_SHOWN:
        yield "... %d differing bytes in all" % len(offsets)


def build_traces(path, data, paths, stripped=True):
    """What in one image betrays when or where it was built."""
    image = pe_image.PeImage(data)
    for where, stamp in image.time_stamps():
        if stamp != 0:
            yield "%s: %s holds the time stamp %#x" % (path, where, stamp)
    if not stripped:
        return
    if image.symbol_table != 0 or image.symbol_count != 0:
        yield "%s: a symbol table of %d entries is left in" % (path, image.symbol_count)
    for section in image.sections:
        if section.name.startswith(".debug") or section.name.startswith("/"):
            yield "%s: debug section %s is left in" % (path, section.name)
    for tree in paths:
        for encoding in ("ascii", "utf-16-le"):
            if tree.encode(encoding) in data:
                yield "%s: holds the path %s (%s)" % (path, tree, encoding)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cmake", "--source", "--toolchain", "--generator", "--work", "--image", "--build-tree"):
        parser.add_argument(option, required=True)
    parser.add_argument("--make-program", default="")
    parser.add_argument("--image-config", default="")
    arguments = parser.parse_args()

    work = os.path.abspath(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    # Two trees of different depth and name lengths, so that a path or an
    # offset derived from one would show.
    trees = [os.path.join(work, "a"), os.path.join(work, "second-build-tree", "one-level-deeper")]
    images = []
    for tree in trees:
        image = build(arguments, tree)
        if image is None:
            return 1
        with open(image, "rb") as f:
            images.append((image, f.read()))

    found = list(differences(images[0][1], images[1][1]))
    if not found:
        print("ok    two Release builds give the same %d bytes" % len(images[0][1]))
    paths = [os.path.realpath(p) for p in [arguments.source, arguments.build_tree] + trees]
    for path, data in images:
        found.extend(build_traces(path, data, paths))
    with open(arguments.image, "rb") as f:
        found.extend(build_traces(arguments.image, f.read(), paths, stripped=arguments.image_config != "Debug"))

    for problem in found:
        print("FAIL  " + problem, flush=True)
    if not found:
        print("ok    no time stamp, symbol table or build path in the two images and %s" % arguments.image)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
