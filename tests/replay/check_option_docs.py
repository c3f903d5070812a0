#!/usr/bin/env python3
"""Every document that describes the tool's options is held to the option
table (tools/tarnelcpu/cli/options.h, as tarnel_print_table prints it): each
option of the table is described in each document, and no document
describes an option the table lacks. Each failure names the document.

- the manual page (tools/tarnelcpu/doc/tarnelcpu.1): an entry in OPTIONS
  for every option, headed by its names and value as --help shows them
  ("-h, --help", "--replay path ..."), no other entry, and no other option
  named anywhere on the page;
- the bash completion (tools/tarnelcpu/doc/tarnelcpu.bash-completion),
  sourced in bash: it offers every option and no other, and completes the
  word after each as what the option takes: an option after a flag, no
  option where a value is due, paths after --replay, files alone after --;
- README.md and tools/tarnelcpu/README.md: the options text between
  "<!-- options -->" and "<!-- end of options -->" names every option, with
  its value where it takes one, and no other option; and no command line of
  the tool anywhere in the file names an option the table lacks.

A document an option is added to the table without fails here.

    check_option_docs.py PRINT_TABLE SOURCE_DIR
"""
import argparse
import os
import re
import sys
import tempfile

import check_completion
import tarnel_tool_run
import tables  # from tests/support, which tarnel_tool_run puts on the path

MANUAL_PAGE = "tools/tarnelcpu/doc/tarnelcpu.1"
COMPLETION = "tools/tarnelcpu/doc/tarnelcpu.bash-completion"
READMES = ["README.md", "tools/tarnelcpu/README.md"]

# An option's name where it stands as a word: "--json", "-h", and "--", the
# end of the options, alone.
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z]|--)(?![\w-])")
# Another program's option that the documents name: "cpuid -r".
OTHER_PROGRAMS = re.compile(r"\bcpuid(?:\s|\\~|~|\u00a0)+-r\b")
# The tool's command lines in a README: the program's name (or scripts/main,
# $T standing for it) and the words after it, up to the shell's next
# operator, a code span's end or the line's.
COMMAND_LINE = re.compile(r"(?:(?<![\w/.-])tarnelcpu(?:\.exe|-static)?|\$T|scripts/main)(?![\w-])([^|;&<>()`\n]*)")
README_START, README_END = "<!-- options -->", "<!-- end of options -->"


def options_named(text):
    """The option names that stand in `text`, other programs' options left out."""
    return set(OPTION.findall(OTHER_PROGRAMS.sub(" ", text)))


def names_of(row):
    return [row["name"]] + ([row["shortName"]] if row["shortName"] else [])


def label_of(row):
    """The option's names and value as --help shows them: "-h, --help", "--replay PATH..."."""
    names = (row["shortName"] + ", " if row["shortName"] else "") + row["name"]
    return names + (" " + row["value"] if row["value"] else "")


def same_label(a, b):
    """Labels compared as a reader sees them: letter case, blanks and a blank before "..." aside."""
    def plain(text):
        return re.sub(r"\s+(?=\.\.\.)", "", " ".join(text.split())).lower()
    return plain(a) == plain(b)


# --- the manual page -------------------------------------------------------------

def troff_text(line):
    """What a troff line shows: the macro's arguments run together (the font
    macros alternate fonts without a blank between arguments), escapes made
    plain."""
    macro, _, arguments = line.partition(" ")
    if macro.startswith("."):
        line = "".join(quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', arguments))
    for escape, plain in (("\\-", "-"), ("\\|", ""), ("\\^", ""), ("\\%", ""), ("\\&", ""), ("\\:", ""),
                          ("\\~", " "), ("\\e", "\\"),
                          ("\\fB", ""), ("\\fI", ""), ("\\fR", ""), ("\\fP", "")):
        line = line.replace(escape, plain)
    return line


def page_entries(page_text):
    """The heading of each entry in OPTIONS: the line after each .TP."""
    lines = page_text.splitlines()
    start = lines.index(".SH OPTIONS") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH")), len(lines))
    return [troff_text(lines[i + 1]) for i in range(start, end - 1) if lines[i] == ".TP"]


def check_page(check, rows, path):
    where = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entries = page_entries(text)
    for row in rows:
        label = label_of(row)
        naming = [entry for entry in entries if set(names_of(row)) & options_named(entry)]
        check(any(same_label(entry, label) for entry in entries),
              "%s: OPTIONS describes %s" % (where, label),
              "its entry is headed %r" % naming if naming else "no entry names it")
    known = {name for row in rows for name in names_of(row)}
    strangers = [entry for entry in entries if not any(same_label(entry, label_of(row)) for row in rows)]
    check(not strangers, "%s: OPTIONS has no entry but the table's options'" % where, repr(strangers))
    shown = "\n".join(troff_text(line) for line in text.splitlines() if not line.startswith('.\\"'))
    unknown = sorted(options_named(shown) - known)
    check(not unknown, "%s names no option the table lacks" % where, repr(unknown))


# --- the bash completion ------------------------------------------------------------

def check_completion_file(check, rows, path):
    where = os.path.basename(path)
    offered = sorted(name for row in rows if row["takes"] != "end of options" for name in names_of(row))
    with tempfile.TemporaryDirectory() as scratch:
        open(os.path.join(scratch, "p.txt"), "w").close()

        def complete(*words):
            status, candidates, err = check_completion.complete(path, ["tarnelcpu"] + list(words), scratch)
            return candidates if status == 0 else ["(status %d: %s)" % (status, err.strip())]

        listed = complete("-")
        check(not sorted(set(offered) - set(listed)), "%s offers every option" % where,
              "not %r" % sorted(set(offered) - set(listed)))
        check(not sorted(set(listed) - set(offered)), "%s offers no option the table lacks" % where,
              repr(sorted(set(listed) - set(offered))))

        # What each option takes decides what the word after it completes to.
        # Where an option is due, the completion must offer what it offers
        # for "-", held to the table above, so that an option it lacks fails
        # there once rather than after every option.
        any_option = set(offered) | set(listed)
        for row in rows:
            for name in names_of(row):
                for what, words, expected in completion_cases(name, row["takes"], listed):
                    got = complete(*words)
                    passed = not set(got) & any_option if expected is None else got == sorted(expected)
                    check(passed, "%s: %s (tarnelcpu %s<TAB>)" % (where, what, " ".join(words)), repr(got))


def completion_cases(name, takes, every_option):
    """(what, the words after "tarnelcpu", the candidates or None for "no
    option") that tell what the completion makes of the word after `name`.
    The scratch directory holds one file, p.txt."""
    if takes == "nothing":
        return [("an option after %s, which takes nothing" % name, [name, "-"], every_option)]
    if takes == "value":
        return [("no option where the value of %s is due" % name, [name, "-"], None),
                ("an option after %s's value" % name, [name, "x", "-"], every_option)]
    if takes == "paths":
        return [("a path after %s" % name, [name, "p"], ["p.txt"]),
                ("paths go on after %s's first" % name, [name, "p.txt", "p"], ["p.txt"])]
    return [("no option after %s" % name, [name, "-"], None)]


# --- the READMEs ----------------------------------------------------------------------

def check_readme(check, rows, path, name):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if not check(text.count(README_START) == 1 and text.count(README_END) == 1
                 and text.index(README_START) < text.index(README_END),
                 "%s: one options text, between %s and %s" % (name, README_START, README_END)):
        return
    region = text[text.index(README_START) + len(README_START):text.index(README_END)]
    named = options_named(region)
    for row in rows:
        missing = [n for n in names_of(row) if n not in named]
        with_value = not row["value"] or re.search(r"(?<![\w-])%s[ =]%s(?![\w.])" % (
            re.escape(row["name"]), re.escape(row["value"])), region)
        check(not missing and with_value, "%s: the options text names %s" % (name, label_of(row)),
              "lacks %s" % (" and ".join(missing) if missing else "%s after %s" % (row["value"], row["name"])))
    known = {n for row in rows for n in names_of(row)}
    check(not sorted(named - known), "%s: the options text names no option the table lacks" % name,
          repr(sorted(named - known)))
    in_commands = set()
    for words in COMMAND_LINE.findall(text):
        in_commands |= options_named(words)
    check(not sorted(in_commands - known), "%s: its command lines of the tool give no option the table lacks" % name,
          repr(sorted(in_commands - known)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("print_table")
    parser.add_argument("source")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()

    rows = tables.read(arguments.print_table, "options")
    checks.check(rows, "the option table has rows")
    check_page(checks.check, rows, os.path.join(arguments.source, MANUAL_PAGE))
    check_completion_file(checks.check, rows, os.path.join(arguments.source, COMPLETION))
    for name in READMES:
        check_readme(checks.check, rows, os.path.join(arguments.source, name), name)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
