#!/usr/bin/env python3
"""The manual page: man(1) renders it without a single warning, an error
planted in a copy is seen (so that the check can fail), every option of
`TOOL --help` is documented in it and every option it documents is in
--help, and `cmake --install` puts it into share/man/man1.

    check_man_page.py [--runner WORD]... TOOL PAGE CMAKE BUILD-DIR
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

import tarnel_tool_run

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-])")


def render(page):
    """(what man printed, its warnings) for `page`, 80 columns wide, as a terminal shows it."""
    environment = dict(os.environ, MANROFFSEQ="", MANWIDTH="80", LC_ALL="C.UTF-8")
    result = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("page")
    parser.add_argument("cmake")
    parser.add_argument("build")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()
    check = checks.check

    status, shown, warnings = render(arguments.page)
    check(status == 0 and warnings == "", "man --warnings -l renders the page without a warning", warnings)
    check(all(h in shown for h in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS")),
          "the page has its sections", shown[:400])
    check(all(len(line) <= 80 for line in shown.splitlines()), "no line of the page is wider than 80 columns",
          repr([line for line in shown.splitlines() if len(line) > 80][:3]))

    with tempfile.TemporaryDirectory() as scratch:
        planted = os.path.join(scratch, "planted.1")
        with open(arguments.page, encoding="utf-8") as f, open(planted, "w", encoding="utf-8") as out:
            out.write(f.read() + ".XY an undefined macro\n")
        status, _, warnings = render(planted)
        check(warnings != "", "a planted undefined macro gives a warning", "man printed none")

        help_text = tarnel_tool_run.text_of(tarnel_tool_run.run(arguments.runner, [arguments.tool, "--help"]).stdout)
        in_help = set(OPTION.findall(help_text))
        # In the rendered page, man may join a long option to the next word with a hyphenation mark.
        in_page = set(OPTION.findall(shown.replace("\u2010\n", "")))
        check(len(in_help) >= 10, "--help names the options", repr(sorted(in_help)))
        check(in_help <= in_page, "every option of --help is in the page", repr(sorted(in_help - in_page)))
        check(in_page <= in_help, "every option the page names is in --help", repr(sorted(in_page - in_help)))

        prefix = os.path.join(scratch, "prefix")
        installed_ok, install_output = tarnel_tool_run.install_tool(arguments.cmake, arguments.build, prefix)
        installed = os.path.join(prefix, "share", "man", "man1", "tarnelcpu.1.gz")
        check(installed_ok, "cmake --install", install_output)
        same = os.path.exists(installed) and gzip.open(installed).read() == open(arguments.page, "rb").read()
        check(same, "cmake --install puts the page, compressed, into share/man/man1/tarnelcpu.1.gz")

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
