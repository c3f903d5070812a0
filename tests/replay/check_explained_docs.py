#!/usr/bin/env python3
"""The documents that say what a program sees, and which rules decide it,
held to the tool:

- docs/what-a-program-sees.md: each row of its table that links a fixture
  of tests/replay/corpus is the tool's replay of that fixture: the vendor,
  the name with suffixes, MMX and 3DNow!, the Host line, the signature and
  the blanks a cell names, and what a cell says is never read is what
  --explain names unread. Between "<!-- explain -->" and
  "<!-- end of explain -->" it holds what --explain says of each fixture's
  name, 3DNow! and host, exactly as this script writes it (--write puts it
  there).
- every block of those documents and of tools/tarnelcpu/README.md that
  begins "$ tarnelcpu ARGUMENTS [| grep -E 'PATTERN']" and replays files
  of the sources (--replay) shows exactly what the tool prints for it (the
  lines the pattern picks).
- src/interface/tarnelcpu.3 and tools/tarnelcpu/README.md say "The brand
  string is read for V1, V2 and V3 only" with exactly the vendors of the
  vendor table whose extended leaves are read (tarnel_print_table vendors),
  and, with README.md, point to what-a-program-sees.md.

    check_explained_docs.py [--write] TOOL PRINT_TABLE SOURCE_DIR
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

SEES = "docs/what-a-program-sees.md"
TOOL_README = "tools/tarnelcpu/README.md"
MANUAL = "src/interface/tarnelcpu.3"
EXPLAIN_START, EXPLAIN_END = "<!-- explain -->", "<!-- end of explain -->"
# The lines of --explain that the document quotes for each fixture.
QUOTED_LINES = "^(Host|  3DNow|  Name) "
FIXTURE = re.compile(r"\[([\w.-]+\.txt)\]\(\.\./tests/replay/corpus/\1\)")
BLOCK = re.compile(r"```\n\$ (tarnelcpu [^\n|]*?)(?: \| grep -E '([^']*)')?\n(.*?)```", re.S)
BRAND_RULE = re.compile(r"[Tt]he brand string is read for ([^.]*?) only", re.S)


def tool_output(tool, source, words):
    result = subprocess.run([tool] + words, cwd=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def picked(text, pattern):
    lines = text.splitlines(keepends=True)
    return "".join(line for line in lines if pattern is None or re.search(pattern, line))


def explain_block(tool, source, fixtures):
    """What the document holds between its explain markers."""
    parts = []
    for fixture in fixtures:
        words = ["--explain", "--replay", "tests/replay/corpus/" + fixture]
        _, text = tool_output(tool, source, words)
        parts.append("```\n$ tarnelcpu %s | grep -E '%s'\n%s```\n" % (" ".join(words), QUOTED_LINES,
                                                                         picked(text, QUOTED_LINES)))
    return "\n".join(parts)


def cells_of(line):
    return [cell.strip() for cell in line.strip().strip("|").split(" | ")]


def code_spans(cell):
    return re.findall(r"`([^`]*)`", cell)


def check_table(c, tool, source, text):
    fixtures = []
    for line in text.splitlines():
        found = FIXTURE.search(line)
        if not line.startswith("|") or not found:
            continue
        fixture = found.group(1)
        fixtures.append(fixture)
        cells = cells_of(line)
        vendor, name, bits, host = cells[1], cells[2], cells[3], cells[4]
        status, out = tool_output(tool, source, ["--json", "--explain", "--replay", "tests/replay/corpus/" + fixture])
        if not c.check(status == 0, "%s: replayed" % fixture):
            continue
        report = json.loads(out)
        reasons = report["explanation"]
        _, text_report = tool_output(tool, source, ["--replay", "tests/replay/corpus/" + fixture])
        host_line = [l[len("Host"):].strip() for l in text_report.splitlines() if l.startswith("Host ")]
        c.check(code_spans(vendor)[:1] == ['"%s"' % report["CPU_GetVendor"]], "%s: the vendor" % fixture, vendor)
        c.check('"%s"' % report["CPU_GetProcessorNameWithSuffixes"] in code_spans(name),
                "%s: the name with suffixes" % fixture, name)
        said = re.match(r"(yes|no) / (yes|no)", bits)
        c.check(said is not None and said.groups() == ("yes" if report["CPU_GetMMXSupport"] else "no",
                                                        "yes" if report["CPU_Get3DNowSupport"] else "no"),
                "%s: MMX / 3DNow!" % fixture, bits)
        c.check(code_spans(host)[:1] == host_line, "%s: the Host line" % fixture, "%r, the tool %r" % (host, host_line))
        signature = re.search(r"signature (0x[0-9A-F]+)", name)
        if signature:
            c.check(int(signature.group(1), 16) == report["CPU_GetProcessorSignature"],
                    "%s: the signature the cell names" % fixture, signature.group(1))
        blanks = re.search(r"(\d+) blanks first", name)
        if blanks:
            leading = len(report["CPU_GetProcessorName"]) - len(report["CPU_GetProcessorName"].lstrip(" "))
            c.check(int(blanks.group(1)) == leading, "%s: the blanks the name begins with" % fixture, blanks.group(0))
        if "never read" in name:
            c.check(reasons["CPU_GetProcessorName"]["notRead"], "%s: the brand --explain names unread" % fixture)
        if "never asked" in bits:
            c.check(reasons["CPU_Get3DNowSupport"]["notRead"], "%s: the 3DNow! bit --explain names unread" % fixture)
    c.check(len(fixtures) >= 5, "%s: its table holds the emulator fixtures" % SEES, repr(fixtures))
    return fixtures


def check_blocks(c, tool, source, document, text):
    # Only the replays of files of the sources: what the tool prints of this
    # processor is this machine's.
    def replays_sources(command):
        words = shlex.split(command)
        at = words.index("--replay") + 1 if "--replay" in words else len(words)
        return at < len(words) and os.path.isfile(os.path.join(source, words[at]))
    blocks = [block for block in BLOCK.findall(text) if replays_sources(block[0])]
    for command, pattern, shown in blocks:
        words = shlex.split(command)[1:]
        status, out = tool_output(tool, source, words)
        c.check(status == 0 and picked(out, pattern or None) == shown,
                "%s: \"$ %s\" shows what the tool prints" % (document, command),
                "the tool prints:\n" + picked(out, pattern or None))
    return len(blocks)


def check_rules(c, source, vendors):
    read = sorted(row["vendor"] for row in vendors if row["readsExtendedLeaves"])
    for document in (MANUAL, TOOL_README):
        with open(os.path.join(source, document), encoding="utf-8") as f:
            text = f.read()
        rules = BRAND_RULE.findall(" ".join(text.split()))
        named = [sorted(row["vendor"] for row in vendors if row["vendor"] in rule) for rule in rules]
        c.check(named and all(n == read for n in named),
                "%s: the brand string is read for %s only" % (document, ", ".join(read)), repr(rules))
    for document in (MANUAL, TOOL_README, "README.md"):
        with open(os.path.join(source, document), encoding="utf-8") as f:
            text = f.read()
        c.check("what-a-program-sees.md" in text.replace("\\-", "-").replace("\\:", ""),
                "%s points to What a program sees" % document)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--write", action="store_true")
    parser.add_argument("tool")
    parser.add_argument("print_table")
    parser.add_argument("source")
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.tool)
    source = os.path.abspath(arguments.source)
    c = Checks()

    path = os.path.join(source, SEES)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fixtures = check_table(c, tool, source, text)
    start, end = text.find(EXPLAIN_START), text.find(EXPLAIN_END)
    if c.check(0 <= start < end, "%s: one explain block between its markers" % SEES):
        made = "%s\n%s%s" % (EXPLAIN_START, explain_block(tool, source, fixtures), EXPLAIN_END)
        if arguments.write:
            text = text[:start] + made + text[end + len(EXPLAIN_END):]
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        c.check(text[start:start + len(made)] == made, "%s: the explain block is what --explain says" % SEES,
                "run: %s --write TOOL PRINT_TABLE SOURCE" % os.path.basename(__file__))
    count = sum(check_blocks(c, tool, source, document, open(os.path.join(source, document), encoding="utf-8").read())
                for document in (SEES, TOOL_README))
    c.check(count > len(fixtures), "the documents show the tool's replays", "%d blocks" % count)

    vendors = json.loads(subprocess.run([arguments.print_table, "vendors"], stdout=subprocess.PIPE, check=True).stdout)
    check_rules(c, source, vendors)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
