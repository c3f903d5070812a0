"""The entries of every processor of a CPUID dump, read independently of
the tool, for comparing with what the tool makes of the same text: a second
reading of the three formats, written from the formats themselves and not
from the tool's reader.

    processors(text) -> [[(leaf, sub-leaf, (eax, ebx, ecx, edx)), ...], ...]

Each processor's entries are in the order `cpuid -r` writes them: ascending
by leaf, then sub-leaf, the lines of one leaf and sub-leaf in the order of
the dump. Only well-formed dumps are read; a line this reader does not know
is skipped, so that a dump the tool reads and this one does not shows as a
difference, never as agreement.
"""
import re

BLANK = r"[ \t\xa0]"
HEX8 = r"(?:0[xX])?([0-9a-fA-F]{8})"

# cpuid -r: "   0x00000004 0x01: eax=0x... ebx=0x... ecx=0x... edx=0x...", the sub-leaf column optional.
RAW = re.compile(r"%s*0[xX]([0-9a-fA-F]{1,8})(?:%s+0[xX]([0-9a-fA-F]{1,8}))?%s*:%s*"
                 r"eax=%s%s+ebx=%s%s+ecx=%s%s+edx=%s%s*$" % ((BLANK,) * 4 + (HEX8, BLANK) * 3 + (HEX8, BLANK)),
                 re.IGNORECASE)
RAW_HEADER = re.compile(r"%s*CPU%s*\d*%s*:%s*$" % ((BLANK,) * 4), re.IGNORECASE)
# InstLatx64: "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 01] [L1D: 32 KB]".
INSTLAT = re.compile(r"%s*CPUID%s+([0-9a-fA-F]{1,8})%s*:?%s*([0-9a-fA-F]{8})%s*-?%s*([0-9a-fA-F]{8})%s*-?%s*"
                     r"([0-9a-fA-F]{8})%s*-?%s*([0-9a-fA-F]{8})(.*)$" % ((BLANK,) * 10), re.IGNORECASE)
SUB_LEAF_TAG = re.compile(r"\[%s*SL%s+([0-9a-fA-F]{1,8})%s*\]" % ((BLANK,) * 3), re.IGNORECASE)
# libcpuid: "basic_cpuid[1]=00000652 00000000 00000000 0183fbfd".
LIBCPUID_ARRAYS = {
    "basic_cpuid": (0x00000000, "leaf"), "ext_cpuid": (0x80000000, "leaf"), "via_cpuid": (0xC0000000, "leaf"),
    "intel_fn4": (0x00000004, "sub"), "intel_fn11": (0x0000000B, "sub"), "intel_fn12h": (0x00000012, "sub"),
    "intel_fn14h": (0x00000014, "sub"), "amd_fn8000001dh": (0x8000001D, "sub"), "amd_fn80000026h": (0x80000026, "sub"),
}
LIBCPUID = re.compile(r"%s*([a-z0-9_]+)\[(\d+)\]=%s%s+%s%s+%s%s+%s" % (BLANK, HEX8, BLANK, HEX8, BLANK, HEX8, BLANK, HEX8),
                      re.IGNORECASE)
DASHES = re.compile(r"%s*-{3,}%s*$" % (BLANK, BLANK))
# A processor named by number, as InstLatx64, AIDA64 and libcpuid head their blocks.
NUMBERED = re.compile(r"CPU%s*#\d" % BLANK)

NO_SUB_LEAVES = (0, 2)  # leaves whose repeated lines are executions


def _record(line, dump_format):
    """(leaf, sub-leaf or None, registers) of a register line of `dump_format`, else None."""
    if dump_format == "raw":
        match = RAW.match(line)
        if match:
            leaf, sub = int(match.group(1), 16), match.group(2)
            return leaf, int(sub, 16) if sub is not None else None, tuple(int(v, 16) for v in match.groups()[2:])
    elif dump_format == "instlat":
        match = INSTLAT.match(line)
        if match:
            tag = SUB_LEAF_TAG.search(match.group(6))
            return (int(match.group(1), 16), int(tag.group(1), 16) if tag else None,
                    tuple(int(v, 16) for v in match.groups()[1:5]))
    else:
        match = LIBCPUID.match(line)
        if match and match.group(1).lower() in LIBCPUID_ARRAYS:
            base, kind = LIBCPUID_ARRAYS[match.group(1).lower()]
            index = int(match.group(2))
            leaf, sub = (base + index, 0) if kind == "leaf" else (base, index)
            return leaf, sub, tuple(int(v, 16) for v in match.groups()[2:])
    return None


def _format_of(lines):
    for line in lines:
        for dump_format in ("raw", "instlat", "libcpuid"):
            if _record(line, dump_format):
                return dump_format
    return None


def _is_header(line, dump_format):
    return RAW_HEADER.match(line) is not None if dump_format == "raw" else NUMBERED.search(line) is not None


def _ordered(entries, one_answer_per_key):
    ordered = sorted(entries, key=lambda entry: (entry[0], entry[1]))  # stable: executions keep their order
    if not one_answer_per_key:
        return ordered
    kept = []
    for entry in ordered:
        if not kept or kept[-1][:2] != entry[:2]:
            kept.append(entry)
    return kept


def processors(text):
    """Every processor of `text`, each as its ordered entries."""
    if text.startswith("\ufeff"):
        text = text[1:]
    lines = [line.rstrip("\r") for line in text.split("\n")]
    dump_format = _format_of(lines)
    found, current, headed = [], [], False
    for line in lines:
        if dump_format == "libcpuid" and DASHES.match(line):
            break
        record = _record(line, dump_format)
        if record is None:
            if _is_header(line, dump_format):
                headed = True
                if current:
                    found.append(current)
                    current = []
            continue
        leaf, sub, registers = record
        if sub is None:
            previous = current[-1] if current else None
            sub = previous[1] + 1 if previous and previous[0] == leaf and leaf not in NO_SUB_LEAVES else 0
        if leaf == 0 and sub == 0 and not headed and any(e[0] == 0 and e[1] == 0 for e in current):
            found.append(current)
            current = []
        current.append((leaf, sub, registers))
    if current:
        found.append(current)
    return [_ordered(entries, dump_format == "libcpuid") for entries in found]
