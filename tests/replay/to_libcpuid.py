#!/usr/bin/env python3
"""Writes a CPUID dump in the `cpuid -r` or InstLatx64 format again in
libcpuid's raw format, the one `cpuid_tool --save` writes, so that dumps of
real processors recorded by other tools can serve as libcpuid dumps in the
replay corpus.

    to_libcpuid.py DUMP [OUTPUT]      (OUTPUT: standard output when absent)

Only the first processor is converted, and only what libcpuid records of it
(the layout of libcpuid 0.6, cpuid_main.c): leaves 0 to 31 as basic_cpuid[n],
0x80000000 to 0x8000001F as ext_cpuid[n], and the sub-leaves of leaves 4,
0xB, 0x12, 0x14 and 0x8000001D as intel_fn4[n], intel_fn11[n],
intel_fn12h[n], intel_fn14h[n] and amd_fn8000001dh[n]. Leaves the dump does
not hold are left out rather than written as zeros, so that a replay still
sees them missing. Text before the first CPUID line (the dump's source) is
kept as '#' comment lines.

A leaf recorded more than once (leaf 2 executed twice) cannot be written:
libcpuid keeps one answer per leaf. The script then stops with exit status 2,
as it does for a malformed line.
"""
import re
import sys

LIBCPUID_VERSION = "0.6.2"

VALUE = r"([0-9a-f]{1,8})(?![0-9a-f])"
RAW_RECORD = re.compile(r"\s*0x" + VALUE + r"(?:\s+0x" + VALUE + r")?\s*:" + r"\s*eax=(?:0x)?" + VALUE +
                        r"\s+ebx=(?:0x)?" + VALUE + r"\s+ecx=(?:0x)?" + VALUE + r"\s+edx=(?:0x)?" + VALUE + r"\s*$", re.I)
INSTLAT_RECORD = re.compile(r"\s*CPUID\s+" + VALUE + r"\s*:?\s*" + VALUE + r"\s*-?\s*" + VALUE + r"\s*-?\s*" +
                            VALUE + r"\s*-?\s*" + VALUE + r"(?!\s*-?\s*[0-9a-f]+(\s|-|\[|$))(.*)$", re.I)
SUB_LEAF_TAG = re.compile(r"\[\s*SL\s+([0-9a-f]+)\s*\]", re.I)
RAW_START = re.compile(r"\s*0x[0-9a-f]", re.I)
INSTLAT_START = re.compile(r"\s*CPUID\s+[0-9a-f]+(\s|:|$)", re.I)
RAW_PROCESSOR = re.compile(r"\s*CPU\s*\d*\s*:\s*$", re.I)
INSTLAT_PROCESSOR = re.compile(r"CPU\s*#\d")

# name, first leaf and count of libcpuid's leaf arrays
LEAF_ARRAYS = [
    ("basic_cpuid", 0x00000000, 32),
    ("ext_cpuid",   0x80000000, 32),
]
# name, leaf and count of libcpuid's sub-leaf arrays
SUB_LEAF_ARRAYS = [
    ("intel_fn4",       0x00000004, 8),
    ("intel_fn11",      0x0000000B, 4),
    ("intel_fn12h",     0x00000012, 4),
    ("intel_fn14h",     0x00000014, 4),
    ("amd_fn8000001dh", 0x8000001D, 4),
]


class DumpError(Exception):
    pass


def read_dump(lines):
    """The first processor's answers by (leaf, sub-leaf), and the text
    before its first CPUID line."""
    answers = {}
    preamble = []
    seen_record = False
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\r\n")
        raw, instlat = RAW_RECORD.match(line), INSTLAT_RECORD.match(line)
        if raw:
            leaf, sub_leaf, registers = raw.group(1), raw.group(2) or "0", raw.groups()[2:]
        elif instlat:
            tag = SUB_LEAF_TAG.search(instlat.group(7))
            leaf, sub_leaf, registers = instlat.group(1), tag.group(1) if tag else "0", instlat.groups()[1:5]
        elif RAW_START.match(line) or INSTLAT_START.match(line):
            raise DumpError("line %d: not a CPUID line this script can read: %r" % (number, line))
        else:
            header = RAW_PROCESSOR.match(line) or INSTLAT_PROCESSOR.search(line)
            if header and seen_record:
                break  # the next processor
            if not header and not seen_record and line.strip():
                preamble.append(line.strip().lstrip("#").strip())
            continue
        seen_record = True
        key = (int(leaf, 16), int(sub_leaf, 16))
        if key in answers:
            raise DumpError("line %d: leaf 0x%08X sub-leaf %d again; libcpuid records one answer per leaf" %
                            (number, key[0], key[1]))
        answers[key] = [int(r, 16) for r in registers]
    if not answers:
        raise DumpError("no CPUID lines in the cpuid -r or InstLatx64 format")
    return answers, preamble


def libcpuid_lines(answers):
    """The answers as libcpuid writes them, in its order, and the leaves that
    have no place there."""
    lines, placed = [], set()

    def line(name, index, registers):
        return "%s[%d]=%s" % (name, index, " ".join("%08x" % r for r in registers))

    for name, first, count in LEAF_ARRAYS:
        for index in range(count):
            key = (first + index, 0)
            if key in answers:
                lines.append(line(name, index, answers[key]))
                placed.add(key)
    for name, leaf, count in SUB_LEAF_ARRAYS:
        for index in range(count):
            key = (leaf, index)
            if key in answers:
                lines.append(line(name, index, answers[key]))
                placed.add(key)
    return lines, sorted(set(answers) - placed)


def convert(text, source_name):
    answers, preamble = read_dump(text.splitlines())
    records, left_out = libcpuid_lines(answers)
    header = ["# " + line for line in preamble]
    header.append("# converted to libcpuid's raw format by tests/replay/to_libcpuid.py from %s" % source_name)
    header += ["version=" + LIBCPUID_VERSION, "", "_________________ Logical CPU #0 _________________"]
    return "\n".join(header + records) + "\n", left_out


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source = sys.argv[1]
    with open(source, encoding="latin-1") as f:
        text = f.read()
    try:
        converted, left_out = convert(text, source.rsplit("/", 1)[-1])
    except DumpError as error:
        print("%s: %s" % (source, error), file=sys.stderr)
        return 2
    for leaf, sub_leaf in left_out:
        print("%s: leaf 0x%08X sub-leaf %d has no place in a libcpuid dump; left out" % (source, leaf, sub_leaf),
              file=sys.stderr)
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", encoding="latin-1", newline="\n") as f:
            f.write(converted)
    else:
        sys.stdout.write(converted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
