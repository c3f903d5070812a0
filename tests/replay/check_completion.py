#!/usr/bin/env python3
"""The bash completion: sourced in bash, it registers itself for tarnelcpu,
completes options by prefix (every option of the tool's option table, as
PRINT_TABLE prints it; check_option_docs.py holds the two together), files
and directories for every path after --replay (in both "--replay FILE" and
"--replay=FILE" forms) up to the next option, with '-' for standard input,
options among those paths for a word that begins with '-', only files after
"--", nothing after --registry-mhz, "all" after --cpu, and `cmake --install` puts it into
share/bash-completion/completions/tarnelcpu.

    check_completion.py PRINT_TABLE COMPLETION CMAKE BUILD-DIR
"""
import argparse
import os
import subprocess
import sys
import tempfile

import tarnel_tool_run
import tables  # from tests/support, which tarnel_tool_run puts on the path

# Runs in bash with the completion sourced: fills COMP_WORDS as bash would
# for the words given (the last one being completed), calls the function bash
# registered for tarnelcpu, and prints one candidate a line.
DRIVER = r'''
set -u
source "$1"
shift
registered=$(complete -p tarnelcpu) || exit 3
function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registered")
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" tarnelcpu "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(completion, words, directory):
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver", os.path.abspath(completion)] + words,
                            cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, sorted(filter(None, result.stdout.decode().splitlines())), result.stderr.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("print_table")
    parser.add_argument("completion")
    parser.add_argument("cmake")
    parser.add_argument("build")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()
    check = checks.check

    rows = tables.read(arguments.print_table, "options")
    options = sorted(name for row in rows if row["takes"] != "end of options"
                     for name in [row["name"], row["shortName"]] if name)
    long_options = [o for o in options if o.startswith("--")]

    with tempfile.TemporaryDirectory() as scratch:
        files = ["p55c.cpuid-r.txt", "p54c.cpuid-r.txt", "k6.instlat.txt", "old dumps.txt", "-x.txt"]
        for name in files:
            open(os.path.join(scratch, name), "w").close()
        os.mkdir(os.path.join(scratch, "dumps"))
        open(os.path.join(scratch, "dumps", "k7.txt"), "w").close()
        paths = files + ["dumps"]            # what a path completes to from nothing
        p5 = ["p54c.cpuid-r.txt", "p55c.cpuid-r.txt"]
        cases = [
            # what                                     words after "tarnelcpu"                                candidates
            ("every option",                           ["-"],                                                 options),
            ("the long options",                       ["--"],                                                long_options),
            ("an option by its prefix",                ["--du"],                                              ["--dump"]),
            ("options after other options",            ["--dump", "--a"],                                     ["--all-cpus"]),
            ("-V and -h",                              ["--json", "-V"],                                      ["-V"]),
            ("no file where no path is taken",         ["--json", "p5"],                                      []),
            ("nothing for a word no option begins",    ["--bogus"],                                           []),
            # The paths of --replay: every word that is no option, wherever it stands.
            ("files after --replay",                   ["--replay", "p5"],                                    p5),
            ("files and '-' after --replay",           ["--replay", ""],                                      paths + ["-"]),
            ("'-' and the options after --replay",     ["--replay", "-"],                                     options + ["-"]),
            ("files after --replay=",                  ["--replay", "=", "k"],                                ["k6.instlat.txt"]),
            ("files right after the '='",              ["--replay", "="],                                     paths + ["-"]),
            ("a name with a blank",                    ["--replay", "ol"],                                    ["old dumps.txt"]),
            ("files in a directory",                   ["--replay", "dumps/"],                                ["dumps/k7.txt"]),
            # Every further path, options among them.
            ("a second path",                          ["--replay", "p55c.cpuid-r.txt", "p5"],                p5),
            ("a third path, after '-'",                ["--replay", "-", "p54c.cpuid-r.txt", "k"],            ["k6.instlat.txt"]),
            ("files and '-' for a further path",       ["--replay", "k6.instlat.txt", ""],                    paths + ["-"]),
            ("a further path after --replay=",         ["--replay", "=", "k6.instlat.txt", "p5"],             p5),
            ("a directory as a further path",          ["--replay", "k6.instlat.txt", "du"],                  ["dumps"]),
            ("a further path in a directory",          ["--replay", "dumps", "dumps/"],                       ["dumps/k7.txt"]),
            ("a further name with a blank",            ["--replay", "k6.instlat.txt", "ol"],                  ["old dumps.txt"]),
            ("a further path after other options",     ["--json", "--replay", "k6.instlat.txt", "p5"],        p5),
            ("options among the paths",                ["--replay", "k6.instlat.txt", "--j"],                 ["--json"]),
            ("options and '-' among the paths",        ["--replay", "k6.instlat.txt", "-"],                   options + ["-"]),
            ("paths go on after an option",            ["--replay", "k6.instlat.txt", "--json", "p5"],        p5),
            ("options after the paths' option",        ["--replay", "k6.instlat.txt", "--json", "--du"],      ["--dump"]),
            # The two dumps of --diff are paths too.
            ("files after --diff",                     ["--diff", "p5"],                                      p5),
            ("its second dump",                        ["--diff", "p54c.cpuid-r.txt", "p5"],                  p5),
            ("nothing after --registry-mhz",           ["--replay", "x", "--registry-mhz", ""],               []),
            ("nothing after --registry-mhz=",          ["--replay", "x", "--registry-mhz", "="],              []),
            ("paths go on after --registry-mhz N",     ["--replay", "x", "--registry-mhz", "198", "p5"],      p5),
            ("options after --registry-mhz=N",         ["--replay", "x", "--registry-mhz", "=", "-5", "--j"], ["--json"]),
            # --cpu takes a processor's number or "all", then the paths go on.
            ("'all' after --cpu",                      ["--replay", "x", "--cpu", ""],                        ["all"]),
            ("'all' after --cpu=",                     ["--replay", "x", "--cpu", "=", "a"],                  ["all"]),
            ("nothing for a number after --cpu",       ["--replay", "x", "--cpu", "1"],                       []),
            ("paths go on after --cpu N",              ["--replay", "x", "--cpu", "3", "p5"],                 p5),
            ("options after --cpu=all",                ["--replay", "x", "--cpu", "=", "all", "--j"],         ["--json"]),
            # --library takes one file.
            ("a file after --library",                 ["--library", "p5"],                                   p5),
            ("a file after --library=",                ["--library", "=", "k"],                               ["k6.instlat.txt"]),
            ("options after --library's file",         ["--library", "x", "--j"],                             ["--json"]),
            ("no file where no path is taken after it", ["--library", "x", "p5"],                             []),
            # After "--" every word is a path: files only, whatever the word looks like.
            ("only files after --",                    ["--", ""],                                            paths),
            ("files beginning with '-' after --",      ["--", "-"],                                           ["-x.txt"]),
            ("no option after --",                     ["--replay", "x", "--", "--j"],                        []),
            ("files after -- and an option word",      ["--", "--json", "p5"],                                p5),
            ("files after -- after --replay",          ["--replay", "x", "--", "k"],                          ["k6.instlat.txt"]),
        ]
        for what, words, expected in cases:
            status, candidates, err = complete(arguments.completion, ["tarnelcpu"] + words, scratch)
            check(status == 0 and candidates == sorted(expected), "%s: tarnelcpu %s<TAB>" % (what, " ".join(words)),
                  "status %d, got %r, expected %r %s" % (status, candidates, sorted(expected), err))

        prefix = os.path.join(scratch, "prefix")
        installed_ok, install_output = tarnel_tool_run.install_tool(arguments.cmake, arguments.build, prefix)
        installed = os.path.join(prefix, "share", "bash-completion", "completions", "tarnelcpu")
        check(installed_ok, "cmake --install", install_output)
        same = os.path.exists(installed) and open(installed, "rb").read() == open(arguments.completion, "rb").read()
        check(same, "cmake --install puts it into share/bash-completion/completions/tarnelcpu")
        if same:
            status, candidates, err = complete(installed, ["tarnelcpu", "--me"], scratch)
            check(candidates == ["--measure"], "the installed copy completes", repr(candidates) + err)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
