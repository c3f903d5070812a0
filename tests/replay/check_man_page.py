#!/usr/bin/env python3
"""The manual page: at every terminal width from 30 to 120 columns man(1)
renders it without a single warning (nor does groff with every warning on,
at that line length), no line but an example's is wider than the terminal
and no option name is hyphenated; an error planted in a copy is seen (so
that the check can fail), and `cmake --install` puts it into share/man/man1.
(check_option_docs.py holds its options to the tool's option table.)

    check_man_page.py PAGE CMAKE BUILD-DIR
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

import tarnel_tool_run

# Every terminal width a reader may have, from a narrow split window on.
WIDTHS = range(30, 121)

# An option cut at the end of a line with a hyphenation mark, as "--mea‐".
HYPHENATED_OPTION = re.compile(r"(?<![\w-])--?[a-zA-Z][\w-]*\u2010$", re.MULTILINE)

# troff: <standard input>:86: warning [p 2, 3.2i]: cannot adjust line
WARNING = re.compile(r"^[^:]+: [^:]*:(\d+): warning(?: \[[^]]*\])?: (.*)$")


def render(page, width=80):
    """(man's status, what it printed, its warnings) for `page`, `width` columns wide, as a terminal shows it."""
    environment = dict(os.environ, MANROFFSEQ="", MANWIDTH=str(width), LC_ALL="C.UTF-8")
    result = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def strict_warnings(page, width):
    """What groff prints for `page` with every warning on, its lines `width` columns long."""
    result = subprocess.run(["groff", "-ww", "-mandoc", "-Tutf8", "-rLL=%dn" % width, "-rLT=%dn" % width, page],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    return result.stderr.decode("utf-8", "replace")


def named(where, warnings):
    """Each warning as "WHERE, line L: what"."""
    listed = []
    for text in warnings.splitlines():
        match = WARNING.match(text)
        listed.append("%s, line %s: %s" % ((where,) + match.groups()) if match else "%s: %s" % (where, text))
    return listed


def example_lines(page):
    """The lines of the page's examples (.EX to .EE), as man shows them: they
    are not filled, so a narrow terminal may get them wider than itself."""
    lines, inside = set(), False
    with open(page, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith((".EX", ".EE")):
                inside = line.startswith(".EX")
            elif inside:
                lines.add(line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").strip())
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("cmake")
    parser.add_argument("build")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()
    check = checks.check

    examples = example_lines(arguments.page)
    failed, warned, too_wide, hyphenated = [], [], [], []
    for width in WIDTHS:
        status, page_at_width, warnings = render(arguments.page, width)
        if status != 0:
            failed.append("width %d: status %d" % (width, status))
        warned += named("width %d" % width, warnings)
        warned += named("groff -ww, line length %d" % width, strict_warnings(arguments.page, width))
        too_wide += ["width %d: %r" % (width, line) for line in page_at_width.splitlines()
                     if len(line) > width and line.strip() not in examples]
        hyphenated += ["width %d: %r" % (width, cut) for cut in HYPHENATED_OPTION.findall(page_at_width)]
    first, last = WIDTHS[0], WIDTHS[-1]
    check(not failed, "man -l renders the page at every width from %d to %d columns" % (first, last), "; ".join(failed))
    check(not warned, "man --warnings and groff -ww give no warning at any width from %d to %d columns" % (first, last),
          "%d warnings: %s" % (len(warned), "; ".join(warned[:30])))
    check(not too_wide, "no line but an example's is wider than the width, from %d to %d columns" % (first, last),
          "; ".join(too_wide[:10]))
    check(not hyphenated, "no option name is hyphenated, from %d to %d columns" % (first, last),
          "; ".join(hyphenated[:10]))

    _, shown, _ = render(arguments.page, 80)
    check(all(h in shown for h in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS")),
          "the page has its sections", shown[:400])
    check(all(len(line) <= 80 for line in shown.splitlines()), "no line of the page is wider than 80 columns",
          repr([line for line in shown.splitlines() if len(line) > 80][:3]))

    with tempfile.TemporaryDirectory() as scratch:
        # Errors planted in copies are seen: an undefined macro, and a word that
        # fits 80 columns but not 30 (so the width does reach the formatter).
        planted_macro, planted_word = os.path.join(scratch, "macro.1"), os.path.join(scratch, "word.1")
        with open(arguments.page, encoding="utf-8") as f:
            text = f.read()
        with open(planted_macro, "w", encoding="utf-8") as out:
            out.write(text + ".XY an undefined macro\n")
        with open(planted_word, "w", encoding="utf-8") as out:
            out.write(text + "\\%cpuid_dump_of_the_second_processor.txt\n")
        check(render(planted_macro)[2] != "", "a planted undefined macro gives a warning", "man printed none")
        narrow, wide = render(planted_word, WIDTHS[0])[2], render(planted_word, 80)[2]
        check("can't break line" in narrow and wide == "",
              "a planted long word gives a warning at %d columns and none at 80" % WIDTHS[0], repr((narrow, wide)))
        narrow, wide = strict_warnings(planted_word, WIDTHS[0]), strict_warnings(planted_word, 80)
        check("can't break line" in narrow and wide == "",
              "groff -ww sees the long word at line length %d and not at 80" % WIDTHS[0], repr((narrow, wide)))

        prefix = os.path.join(scratch, "prefix")
        installed_ok, install_output = tarnel_tool_run.install_tool(arguments.cmake, arguments.build, prefix)
        installed = os.path.join(prefix, "share", "man", "man1", "tarnelcpu.1.gz")
        check(installed_ok, "cmake --install", install_output)
        same = os.path.exists(installed) and gzip.open(installed).read() == open(arguments.page, "rb").read()
        check(same, "cmake --install puts the page, compressed, into share/man/man1/tarnelcpu.1.gz")

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
