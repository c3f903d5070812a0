#!/usr/bin/env python3
"""Runs the Windows hosts, and tarnelcpu.exe when given, under the Windows
versions Wine can report. For each version: a new Wine prefix of the hosts'
kind (--arch: win32, the default, or win64 for 64-bit hosts) in a folder of its own, the value "Version" of
HKCU\\Software\\Wine set to the version's name with `wine reg add`, then
every host with --json. A version passes when Wine reports the version asked
for (the GetVersionExA and RtlGetVersion lines each host prints), every host
passes its own checks and prints the DLL's exports' results, the hosts
agree on them, and tarnelcpu.exe passes the checks of wine_tool_checks.py
(its report equal to the hosts', through --library, --dump, a corpus dump,
a full disk, and file names outside ASCII). The prefix and its wineserver's
folder are removed afterwards, whatever happened. Several versions run side
by side.

    wine_versions.py [--wine WORD]... [--prefixes DIR] [--arch win32|win64] --host LABEL=HOST.exe...
                     [--tool tarnelcpu.exe --library TarnelCpu.dll --printing-library DLL [--faulty FAULT=DLL]...
                      --version VERSION --dump CORPUS_DUMP.txt]
                     VERSION...

Ends with one line per version: the version, each host's pass or FAIL (and
the tool's), and the seconds it took (prefix made, hosts run, prefix
removed).
"""
import argparse
import collections
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_keys  # noqa: E402
import wine_tool_checks  # noqa: E402

WIN32_WINDOWS = 1  # VER_PLATFORM_WIN32_WINDOWS: Windows 95, 98 and Me
WIN32_NT = 2       # VER_PLATFORM_WIN32_NT

Expected = collections.namedtuple("Expected", "title platform get_version_ex rtl_get_version")

# What each version name makes Wine report, as those systems did. GetVersionExA
# is what a program without a manifest sees: Windows 8.1 and later answer such
# a program 6.2, build 9200, so Windows 10 shows itself only to RtlGetVersion,
# whose build is Wine's choice of release and is not compared.
# Windows XP x64 is NT 5.2, the first 64-bit Windows, which a 64-bit prefix
# alone can report.
# name          title              platform       GetVersionExA     RtlGetVersion
VERSIONS = {
    "win95":   Expected("Windows 95",     WIN32_WINDOWS, (4, 0, 950),    (4, 0)),
    "win98":   Expected("Windows 98",     WIN32_WINDOWS, (4, 10, 2222),  (4, 10)),
    "nt40":    Expected("Windows NT 4.0", WIN32_NT,      (4, 0, 1381),   (4, 0)),
    "win2k":   Expected("Windows 2000",   WIN32_NT,      (5, 0, 2195),   (5, 0)),
    "winxp":   Expected("Windows XP",     WIN32_NT,      (5, 1, 2600),   (5, 1)),
    "winxp64": Expected("Windows XP x64", WIN32_NT,      (5, 2, 3790),   (5, 2)),
    "win10":   Expected("Windows 10",     WIN32_NT,      (6, 2, 9200),   (10, 0)),
}

GET_VERSION_EX_LINE = re.compile(r"GetVersionExA: platform (\d+), version (\d+)\.(\d+), build (\d+)")
RTL_GET_VERSION_LINE = re.compile(r"RtlGetVersion: platform (\d+), version (\d+)\.(\d+), build (\d+)")

HOST_TIMEOUT = 120     # seconds for one wine command; a prefix is made in about ten
TOOL_LABEL = "tarnelcpu.exe"
ToolPaths = collections.namedtuple("ToolPaths", "tool library printing_library faulty version dump scratch")
SERVER_TIMEOUT = 30    # for the prefix's wineserver to end


class Outcome:
    """The lines one version printed and whether each host passed."""

    def __init__(self, version):
        self.version = version
        self.lines = []
        self.passed = {}  # host label -> bool
        self.failures = 0
        self.seconds = 0.0

    def check(self, passed, what, detail=""):
        self.lines.append("%-5s %s: %s%s" % ("ok" if passed else "FAIL", self.version, what,
                                            ": " + detail if detail and not passed else ""))
        self.failures += not passed
        return passed

    def note(self, text):
        self.lines.append("      %s: %s" % (self.version, text))


def prefix_environment(prefix, arch="win32"):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all",
               # No Mono or Gecko installer while the prefix is made.
               WINEDLLOVERRIDES="mscoree,mshtml=",
               # Wine reads the Unix command line and file names in the
               # locale's character set: UTF-8, as the names are written.
               LC_ALL="C.UTF-8")
    # Console programs only: no window opens on a desktop.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def text_of(data):
    return data.decode("latin-1").replace("\r\n", "\n")


def run(command, env, stdout=None, cwd=None):
    """Runs a command to its end and returns what it printed. The output goes
    through files, not pipes: the first program in a prefix starts Wine's
    services, which inherit its output and keep a pipe open until the
    prefix's wineserver ends, seconds later. `stdout` may be an open file
    to write to instead (its output is then not returned)."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as stderr:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout or output, stderr=stderr,
                                timeout=HOST_TIMEOUT, cwd=cwd)
        output.seek(0)
        stderr.seek(0)
        return subprocess.CompletedProcess(command, result.returncode, output.read(), stderr.read())


def wineserver_beside(wine):
    found = shutil.which(wine[0])
    beside = os.path.join(os.path.dirname(os.path.realpath(found)), "wineserver") if found else None
    return beside if beside and os.access(beside, os.X_OK) else shutil.which("wineserver")


def stop_wineserver(wineserver, env, *flags):
    """Ends the prefix's own wineserver (the one these commands started) and
    waits for it, so that nothing writes into the prefix while it is removed;
    with the flag -w alone, waits for it to end by itself."""
    if wineserver is None:
        return
    for flag in flags or ("-k", "-w"):
        try:
            subprocess.run([wineserver, flag], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=SERVER_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass


def remove_server_folder(prefix):
    """Removes the folder in which the prefix's wineserver kept its socket and
    lock, which Wine leaves behind: /tmp/wine-XXXXXX/server-DEV-INODE, named
    for the prefix folder's device and inode, so no other prefix's while this
    one exists. Only once the server has ended."""
    info = os.stat(prefix)
    name = "server-%x-%x" % (info.st_dev, info.st_ino)
    for temp in sorted({tempfile.gettempdir(), "/tmp"}):
        for folder in glob.glob(os.path.join(temp, "wine-*", name)):
            shutil.rmtree(folder, ignore_errors=True)
            try:
                os.rmdir(os.path.dirname(folder))  # only when nothing else is in it
            except OSError:
                pass


def make_prefix(outcome, wine, wineserver, env):
    """A new prefix of env's WINEARCH at env's WINEPREFIX, its wineserver ended."""
    boot = run(wine + ["wineboot", "--init"], env)
    if not outcome.check(boot.returncode == 0, "wineboot --init made the prefix",
                         "exit status %d: %s" % (boot.returncode, text_of(boot.stderr).strip())):
        return False
    # The registry reaches its files when the prefix's wineserver ends.
    stop_wineserver(wineserver, env, "-w")
    registry = os.path.join(env["WINEPREFIX"], "system.reg")
    with open(registry, encoding="latin-1") as f:
        arch_line = next((line.strip() for line in f if line.startswith("#arch=")), "no #arch line")
    arch = env["WINEARCH"]
    return outcome.check(arch_line == "#arch=" + arch, "the prefix is a %s one" % arch, arch_line)


def set_version(outcome, wine, env, version):
    add = run(wine + ["reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", version, "/f"], env)
    return outcome.check(add.returncode == 0, "reg add HKCU\\Software\\Wine /v Version /d %s" % version,
                         "exit status %d: %s" % (add.returncode, text_of(add.stderr + add.stdout).strip()))


def reported_version(pattern, text):
    match = pattern.search(text)
    return tuple(int(group) for group in match.groups()) if match else None


def check_reported_version(outcome, label, checks, expected):
    """Wine reports what the version's name asks for, to both functions."""
    major, minor, build = expected.get_version_ex
    got = reported_version(GET_VERSION_EX_LINE, checks)
    outcome.check(got == (expected.platform, major, minor, build),
                  "%s: GetVersionExA reports platform %d, %d.%d build %d (%s)"
                  % (label, expected.platform, major, minor, build, expected.title),
                  "got %s" % ("platform %d, %d.%d build %d" % got if got else "no GetVersionExA line"))
    major, minor = expected.rtl_get_version
    got = reported_version(RTL_GET_VERSION_LINE, checks)
    outcome.check(got is not None and got[:3] == (expected.platform, major, minor),
                  "%s: RtlGetVersion reports platform %d, %d.%d" % (label, expected.platform, major, minor),
                  "got %s" % ("platform %d, %d.%d build %d" % got if got else "no RtlGetVersion line"))


def results_of(outcome, label, stdout):
    """The host's JSON object of the DLL's exports' results, or None."""
    lines = stdout.splitlines()
    try:
        values = json.loads(lines[0]) if len(lines) == 1 else None
    except json.JSONDecodeError:
        values = None
    if not outcome.check(isinstance(values, dict), "%s prints one JSON object" % label, repr(stdout[:200])):
        return None
    outcome.check(list(values) == report_keys.DLL_EXPORT_KEYS, "%s prints the exports' keys in report order" % label,
                  "got %s" % list(values))
    return values


def run_host(outcome, label, host, wine, env, expected):
    result = run(wine + [host, "--json"], env)
    checks = text_of(result.stderr)
    check_reported_version(outcome, label, checks, expected)
    passed = outcome.check(result.returncode == 0, "%s passes its checks" % label,
                           "exit status %d" % result.returncode)
    if not passed:
        # The failed checks; everything it printed when it did not finish them.
        finished = result.returncode == 1
        outcome.lines.extend("      %s: %s: %s" % (outcome.version, label, line) for line in checks.splitlines()
                             if line.startswith("FAIL") or not finished)
    return results_of(outcome, label, text_of(result.stdout))


def check_hosts_agree(outcome, reports):
    labels = [label for label in reports if reports[label] is not None]
    for other in labels[1:]:
        first = labels[0]
        differing = [key for key in report_keys.DLL_EXPORT_KEYS
                     if reports[first].get(key) != reports[other].get(key)]
        outcome.check(not differing, "%s and %s report the same" % (first, other),
                      "; ".join("%s: %r and %r" % (key, reports[first].get(key), reports[other].get(key))
                                for key in differing))
        if differing:
            outcome.passed[other] = False


def run_version(version, wine, hosts, tool, prefixes, arch):
    """One version's run, and where it fails, a second one in a new prefix:
    Wine itself now and then fails a program in a prefix it has just made
    (a run of the tool ended with status 1 and not a word, once in many
    runs, and passed again at once). The second run decides; the first's
    failures are printed as notes, so that a fault of ours that comes and
    goes still shows."""
    outcome = run_version_once(version, wine, hosts, tool, prefixes, arch)
    if outcome.failures == 0:
        return outcome
    second = run_version_once(version, wine, hosts, tool, prefixes, arch)
    first_failures = [line for line in outcome.lines if line.startswith("FAIL")]
    second.lines = (["      %s: a first run in a prefix of its own failed %d check(s); a second decides:" %
                     (version, outcome.failures)] +
                    ["      %s: (first run) %s" % (version, line) for line in first_failures] + second.lines)
    return second


def run_version_once(version, wine, hosts, tool, prefixes, arch):
    outcome = Outcome(version)
    expected = VERSIONS[version]
    started = time.monotonic()
    wineserver = wineserver_beside(wine)
    with tempfile.TemporaryDirectory(prefix="wine-%s-" % version, dir=prefixes) as folder:
        env = prefix_environment(os.path.join(folder, "prefix"), arch)
        try:
            made = make_prefix(outcome, wine, wineserver, env)
            if made:
                # One server for the whole run: one that ends by itself seconds
                # after its last client can be met by the next client while it
                # exits ("wine client error:0: recvmsg: Connection reset by peer").
                kept = run([wineserver or "wineserver", "-p"], env)
                made = outcome.check(kept.returncode == 0, "wineserver -p keeps the prefix's server running",
                                     "exit status %d" % kept.returncode)
            made = made and set_version(outcome, wine, env, version)
            outcome.note("prefix made and set in %.1f s" % (time.monotonic() - started))
            if made:
                reports = {}
                for label, host in hosts:
                    failures_before, host_started = outcome.failures, time.monotonic()
                    reports[label] = run_host(outcome, label, host, wine, env, expected)
                    outcome.passed[label] = outcome.failures == failures_before
                    outcome.note("%s ran in %.1f s" % (label, time.monotonic() - host_started))
                check_hosts_agree(outcome, reports)
                if tool:
                    failures_before, tool_started = outcome.failures, time.monotonic()
                    paths = tool._replace(scratch=folder)
                    wine_tool_checks.check_tool(outcome, run, wine, env, paths, reports,
                                                windows_nt=expected.platform == WIN32_NT)
                    outcome.passed[TOOL_LABEL] = outcome.failures == failures_before
                    outcome.note("%s ran in %.1f s" % (TOOL_LABEL, time.monotonic() - tool_started))
        except (subprocess.TimeoutExpired, OSError) as error:
            outcome.check(False, "the run ended early", str(error))
        finally:
            stop_wineserver(wineserver, env)
            if os.path.isdir(env["WINEPREFIX"]):
                remove_server_folder(env["WINEPREFIX"])
    outcome.seconds = time.monotonic() - started
    for label in labels_of(hosts, tool):
        outcome.passed.setdefault(label, False)
    return outcome


def labels_of(hosts, tool):
    return [label for label, _ in hosts] + ([TOOL_LABEL] if tool else [])


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="append", default=[], help="the command that runs a Windows program")
    parser.add_argument("--prefixes", help="where the throwaway prefixes go (default: the system's temp folder)")
    parser.add_argument("--arch", choices=("win32", "win64"), default="win32", help="the prefixes' WINEARCH")
    parser.add_argument("--host", action="append", required=True, help="LABEL=HOST.exe, run with --json")
    parser.add_argument("--tool", help="tarnelcpu.exe, checked after the hosts")
    parser.add_argument("--library", help="with --tool: the TarnelCpu.dll it loads by --library")
    parser.add_argument("--printing-library", help="with --tool: a TarnelCpu.dll that prints to standard output")
    parser.add_argument("--faulty", action="append", default=[], metavar="FAULT=DLL",
                        help="with --tool: a DLL that breaks a rule (tests/support/faulty_library.c)")
    parser.add_argument("--version", help="with --tool: the project's version, which names the kits")
    parser.add_argument("--dump", help="with --tool: a corpus dump to replay, its expected report beside it (.json)")
    parser.add_argument("versions", nargs="+", choices=sorted(VERSIONS))
    arguments = parser.parse_args()
    if arguments.tool and not (arguments.library and arguments.printing_library and arguments.version
                               and arguments.dump):
        parser.error("--tool needs --library, --printing-library, --version and --dump")
    faulty = {fault: os.path.abspath(path) for fault, path in (item.split("=", 1) for item in arguments.faulty)}
    tool = ToolPaths(os.path.abspath(arguments.tool), os.path.abspath(arguments.library),
                     os.path.abspath(arguments.printing_library), faulty, arguments.version,
                     os.path.abspath(arguments.dump),
                     None) if arguments.tool else None
    return arguments, parse_hosts(parser, arguments.host), tool


def parse_hosts(parser, texts):
    """The --host arguments as (label, path) pairs."""
    hosts = []
    for text in texts:
        label, separator, path = text.partition("=")
        if not separator or not label or not path:
            parser.error("--host takes LABEL=HOST.exe, not %r" % text)
        hosts.append((label, path))
    return hosts


def main():
    arguments, hosts, tool = parse_arguments()
    wine = arguments.wine or ["wine"]
    if arguments.prefixes:
        os.makedirs(arguments.prefixes, exist_ok=True)
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(arguments.versions)) as pool:
        futures = [pool.submit(run_version, v, wine, hosts, tool, arguments.prefixes, arguments.arch)
                   for v in arguments.versions]
        outcomes = []
        for future in concurrent.futures.as_completed(futures):
            outcome = future.result()
            print("\n".join(outcome.lines), flush=True)
            outcomes.append(outcome)
    outcomes.sort(key=lambda o: arguments.versions.index(o.version))
    print()
    labels = labels_of(hosts, tool)
    print("%-6s %-15s %s  seconds" % ("", "", "  ".join("%-14s" % label for label in labels)))
    for o in outcomes:
        print("%-6s %-15s %s  %5.1f" % (o.version, VERSIONS[o.version].title,
                                        "  ".join("%-14s" % ("pass" if o.passed[label] else "FAIL")
                                                  for label in labels), o.seconds))
    print("%d versions in %.1f s" % (len(outcomes), time.monotonic() - started))
    return 1 if any(o.failures for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
