#!/usr/bin/env python3
"""The bash completion: sourced in bash, it registers itself for tarnelcpu,
completes options by prefix (every option of `TOOL --help`, no other), dump
files after --replay (in both "--replay FILE" and "--replay=FILE" forms) with
'-' for standard input, nothing after --registry-mhz, and `cmake --install`
puts it into share/bash-completion/completions/tarnelcpu.

    check_completion.py [--runner WORD]... TOOL COMPLETION CMAKE BUILD-DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import tarnel_tool_run

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-])")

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
    parser.add_argument("--runner", action="append", default=[])
    parser.add_argument("tool")
    parser.add_argument("completion")
    parser.add_argument("cmake")
    parser.add_argument("build")
    arguments = parser.parse_args()
    checks = tarnel_tool_run.Checks()
    check = checks.check

    help_text = tarnel_tool_run.text_of(tarnel_tool_run.run(arguments.runner, [arguments.tool, "--help"]).stdout)
    options = sorted(set(OPTION.findall(help_text)) - {"-r"})  # "cpuid -r" names the other tool's option
    long_options = [o for o in options if o.startswith("--")]

    with tempfile.TemporaryDirectory() as scratch:
        for name in ("p55c.cpuid-r.txt", "p54c.cpuid-r.txt", "k6.instlat.txt"):
            open(os.path.join(scratch, name), "w").close()
        os.mkdir(os.path.join(scratch, "dumps"))
        cases = [
            # what                                  words after "tarnelcpu"         candidates
            ("every option of --help",               ["-"],                          options),
            ("the long options",                     ["--"],                         long_options),
            ("an option by its prefix",              ["--du"],                       ["--dump"]),
            ("options after other options",          ["--dump", "--a"],              ["--all-cpus"]),
            ("-V and -h",                            ["--json", "-V"],               ["-V"]),
            ("files after --replay",                 ["--replay", "p5"],             ["p54c.cpuid-r.txt", "p55c.cpuid-r.txt"]),
            ("files and '-' after --replay",         ["--replay", ""],               ["-", "dumps", "k6.instlat.txt",
                                                                                      "p54c.cpuid-r.txt", "p55c.cpuid-r.txt"]),
            ("files after --replay=",                ["--replay", "=", "k"],         ["k6.instlat.txt"]),
            ("files right after the '='",            ["--replay", "="],              ["-", "dumps", "k6.instlat.txt",
                                                                                      "p54c.cpuid-r.txt", "p55c.cpuid-r.txt"]),
            ("nothing after --registry-mhz",         ["--replay", "x", "--registry-mhz", ""], []),
            ("nothing for a word no option begins",  ["--bogus"],                    []),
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
