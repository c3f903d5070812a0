#!/usr/bin/env python3
"""Writes a speed value of each registry type where Windows records processor
0's clock speed, HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0
"~MHz", and runs every host with --json after each. A case passes when the
value is imported, each host passes its own checks (among them that the DLL's
speed is the one the host expects from its own reading of the value), the
host saw the value's type and read from it the speed this table gives, and
the DLL reported the speed the table gives.

    wine_registry_types.py [--wine WORD]... [--prefixes DIR] [--arch win32|win64] --host LABEL=HOST.exe...

`reg add` knows no REG_DWORD_BIG_ENDIAN, REG_LINK or resource list, so each
value comes from a .reg file of its own ("~MHz"=hex(5):00,00,09,60) through
`reg import`. All cases share one new prefix of the hosts' kind (--arch); its wineserver is kept
running from the first import to the last host, since the key is volatile:
wineboot builds it afresh, with a REG_DWORD "~MHz", whenever a wineserver
starts. Value names are not case-sensitive in the registry, so "~Mhz" and
"~mhz" are the same value as "~MHz"; the hosts still ask for all three.
The prefix and its wineserver's folder are removed afterwards.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile
import time

import wine_versions
from wine_versions import Outcome, run, text_of

KEY = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"

# `recorded`: the speed the value holds, None when it counts as absent (the
# host then checks that the DLL measures on an Intel processor and reports 0
# on any other). `speed`: what the DLL reports for it, the marketed speed for
# the recorded one. `type`: the type a query finds, None for no value.
Case = collections.namedtuple("Case", "label data type recorded speed")
# label                                  .reg data of "~MHz"                 type  recorded  speed
CASES = [
    Case("REG_NONE",                       "hex(0):c2,01",                     0,    450,      450),
    Case("REG_NONE, no bytes",             "hex(0):",                          0,    0,        0),
    Case("REG_SZ",                         '"200"',                            1,    None,     None),
    Case("REG_EXPAND_SZ",                  "hex(2):32,30,00",                  2,    None,     None),
    Case("REG_BINARY",                     "hex:60,09",                        3,    2400,     2400),
    Case("REG_DWORD",                      "dword:00000960",                   4,    2400,     2400),
    Case("REG_DWORD, -1",                  "dword:ffffffff",                   4,    -1,       0),
    Case("REG_DWORD_BIG_ENDIAN",           "hex(5):00,00,09,60",               5,    2400,     2400),
    Case("REG_DWORD_BIG_ENDIAN, 2 bytes",  "hex(5):09,60",                     5,    2400,     2400),
    Case("REG_DWORD_BIG_ENDIAN, 1 byte",   "hex(5):c2",                        5,    194,      194),
    Case("REG_LINK",                       "hex(6):60,09,00,00",               6,    None,     None),
    Case("REG_MULTI_SZ",                   "hex(7):32,00,00",                  7,    None,     None),
    Case("REG_RESOURCE_LIST",              "hex(8):60,09,00,00",               8,    None,     None),
    Case("REG_FULL_RESOURCE_DESCRIPTOR",   "hex(9):60,09,00,00",               9,    None,     None),
    Case("REG_RESOURCE_REQUIREMENTS_LIST", "hex(a):60,09,00,00",               10,   None,     None),
    Case("REG_QWORD, 4 bytes",             "hex(b):60,09,00,00",               11,   2400,     2400),
    Case("REG_QWORD, 8 bytes",             "hex(b):60,09,00,00,00,00,00,00",   11,   None,     None),
    Case("type 12, defined by none",       "hex(c):60,09",                     12,   2400,     2400),
    Case("no value",                       "-",                                None, None,     None),
]

# The host's notes of what it read (windows_host.cpp): the first query's
# outcome names the type of the value found, and a speed read is noted.
FIRST_QUERY = re.compile(r"~MHz: (?:status \d+, )?type (\d+) ")
RECORDED = re.compile(r"recorded speed (-?\d+) MHz")


def reg_file(data):
    return "REGEDIT4\r\n\r\n[%s]\r\n\"~MHz\"=%s\r\n" % (KEY, data)


def windows_path(path):
    """The path as Wine's drive Z:, the root of the Linux file system, gives it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def found_in(pattern, text):
    match = pattern.search(text)
    return int(match.group(1)) if match else None


def type_text(value_type):
    return "no value" if value_type is None else "a value of type %d" % value_type


def run_host(outcome, label, host, wine, env, case):
    result = run(wine + [host, "--json"], env)
    checks = text_of(result.stderr)
    if not outcome.check(result.returncode == 0, "%s passes its checks" % label, "exit status %d" % result.returncode):
        outcome.lines.extend("      %s: %s: %s" % (outcome.version, label, line) for line in checks.splitlines()
                             if line.startswith("FAIL") or "speed" in line)
    seen = found_in(FIRST_QUERY, checks)
    outcome.check(seen == case.type, "%s finds %s" % (label, type_text(case.type)), "found %s" % type_text(seen))
    recorded = found_in(RECORDED, checks)
    outcome.check(recorded == case.recorded, "%s reads %s" % (label, "no speed" if case.recorded is None
                                                              else "%d MHz" % case.recorded),
                  "read %s" % ("no speed" if recorded is None else "%d MHz" % recorded))
    results = wine_versions.results_of(outcome, label, text_of(result.stdout))
    if results is not None and case.speed is not None:
        speed = results.get("CPU_GetProcessorSpeed")
        outcome.check(speed == case.speed, "%s: the DLL reports %d MHz" % (label, case.speed), "got %r" % speed)


def run_case(case, wine, env, folder, hosts):
    outcome = Outcome(case.label)
    started = time.monotonic()
    path = os.path.join(folder, "speed.reg")
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(reg_file(case.data))
    imported = run(wine + ["reg", "import", windows_path(path)], env)
    if outcome.check(imported.returncode == 0, "reg import \"~MHz\"=%s" % case.data,
                     "exit status %d: %s" % (imported.returncode,
                                             text_of(imported.stderr + imported.stdout).strip())):
        for label, host in hosts:
            run_host(outcome, label, host, wine, env, case)
    outcome.seconds = time.monotonic() - started
    return outcome


def run_cases(wine, hosts, prefixes, arch):
    setup = Outcome("prefix")
    outcomes = [setup]
    wineserver = wine_versions.wineserver_beside(wine)
    with tempfile.TemporaryDirectory(prefix="wine-registry-", dir=prefixes) as folder:
        env = wine_versions.prefix_environment(os.path.join(folder, "prefix"), arch)
        try:
            if wine_versions.make_prefix(setup, wine, wineserver, env):
                started = run([wineserver or "wineserver", "-p"], env)
                if setup.check(started.returncode == 0, "wineserver -p keeps the server running"):
                    outcomes.extend(run_case(case, wine, env, folder, hosts) for case in CASES)
        except (subprocess.TimeoutExpired, OSError) as error:
            setup.check(False, "the run ended early", str(error))
        finally:
            wine_versions.stop_wineserver(wineserver, env)
            if os.path.isdir(env["WINEPREFIX"]):
                wine_versions.remove_server_folder(env["WINEPREFIX"])
    return outcomes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="append", default=[], help="the command that runs a Windows program")
    parser.add_argument("--prefixes", help="where the throwaway prefix goes (default: the system's temp folder)")
    parser.add_argument("--arch", choices=("win32", "win64"), default="win32", help="the prefix's WINEARCH")
    parser.add_argument("--host", action="append", required=True, help="LABEL=HOST.exe, run with --json")
    arguments = parser.parse_args()
    hosts = wine_versions.parse_hosts(parser, arguments.host)
    if arguments.prefixes:
        os.makedirs(arguments.prefixes, exist_ok=True)
    started = time.monotonic()
    outcomes = run_cases(arguments.wine or ["wine"], hosts, arguments.prefixes, arguments.arch)
    for outcome in outcomes:
        print("\n".join(outcome.lines), flush=True)
    print()
    for outcome in outcomes[1:]:
        print("%-32s %-4s  %4.1f s" % (outcome.version, "FAIL" if outcome.failures else "pass", outcome.seconds))
    print("%d cases in %.1f s" % (len(outcomes) - 1, time.monotonic() - started))
    return 1 if any(o.failures for o in outcomes) or len(outcomes) == 1 else 0


if __name__ == "__main__":
    sys.exit(main())
