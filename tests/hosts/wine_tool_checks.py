"""tarnelcpu.exe under one Windows version that Wine reports, for
wine_versions.py: what the tool reports of this processor (the hosts'
report, key by key), through TarnelCpu.dll loaded by --library (the
built-in report), in its own --dump replayed (the same, but for the speed),
for a dump of the corpus (the expected report), that dump compared with
--diff against another (the exports the corpus expects to differ, status 1)
and against itself (status 0), into a full disk (status 2
and one error line), and for dumps whose names hold a space, a backslash
path and, on Windows NT, characters outside ASCII and outside the ANSI code
page (é, CJK) in files and a directory: replayed by those names, reported
under them in UTF-8, each as its ASCII-named copy.

Windows 95 and 98 give a program the command line and file names in the
ANSI code page only, and their wide-character functions fail; Wine's work
as Windows 95 too, so there the tool must take the ANSI route itself: é
(in the ANSI code page of western Windows) is replayed, a CJK name cannot
be given.
"""
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile

import report_keys

FULL_DISK_MESSAGE = re.compile(r"tarnelcpu: cannot write the output: .+")
SPEED = "CPU_GetProcessorSpeed"
K6_2 = "amd-k6-2-chomper-0580.instlat.txt"
P54C = "intel-p54c-0526.cpuid-r.txt"  # beside the corpus dump the checks are given
TIME_LIMIT = 120

# The dumps whose names the tool must take, each a copy of one corpus dump,
# and how the tool is given them (relative to the folder holding them).
#   file                      on Windows NT only
NAMED_DUMPS = [
    ("é.txt",                 True),   # in the ANSI code page of western Windows
    ("处理器.txt",            True),   # in no ANSI code page of western Windows
    ("dumps é/é.txt",         True),   # a directory of such names, walked
    ("dumps é/中.txt",        True),
    ("my dump.txt",           False),  # a space: one argument, quoted by Wine
    ("sub/file.txt",          False),  # given as sub\file.txt
]
#   argument                  the sources it reports, in order
ARGUMENTS = [
    ("é.txt",                 ["é.txt"]),
    ("处理器.txt",            ["处理器.txt"]),
    ("dumps é",               ["dumps é/é.txt", "dumps é/中.txt"]),  # by name, in UTF-8 byte order
    ("my dump.txt",           ["my dump.txt"]),
    ("sub\\file.txt",         ["sub\\file.txt"]),
]


def utf8_of(data):
    """Output as UTF-8 with Windows line ends made plain, or None."""
    try:
        return data.decode("utf-8").replace("\r\n", "\n")
    except UnicodeDecodeError:
        return None


def json_of(outcome, what, result):
    """The one JSON object a command printed, or None (and a failed check)."""
    text = utf8_of(result.stdout)
    try:
        value = json.loads(text) if result.returncode == 0 and text is not None else None
    except ValueError:
        value = None
    outcome.check(isinstance(value, dict), "tarnelcpu.exe %s prints one JSON object" % what,
                  "exit status %d, %r" % (result.returncode, (result.stdout + result.stderr)[:300]))
    return value if isinstance(value, dict) else None


def differing(first, second, keys):
    return ["%s: %r and %r" % (k, first.get(k), second.get(k)) for k in keys
            if first.get(k) != second.get(k) or type(first.get(k)) is not type(second.get(k))]


def check_tool(outcome, run, wine, env, paths, host_reports, windows_nt):
    """Every check of tarnelcpu.exe under the prefix of `env`. `paths` holds
    the tool, the library, a corpus dump and a scratch folder; `run` is
    wine_versions.run."""
    tool = [*wine, paths.tool]
    own = json_of(outcome, "--json", run(tool + ["--json"], env))
    if own is not None:
        wine_version = own.get("host", {}).get("wine")
        outcome.check(isinstance(wine_version, str) and re.match(r"\d+\.\d+", wine_version),
                      "tarnelcpu.exe names Wine and its version in \"host\"", repr(own.get("host")))
        outcome.check(list(own) == report_keys.KEYS, "tarnelcpu.exe --json prints the report's keys in order",
                      repr(list(own)))
        for label, report in host_reports.items():
            if report is not None:
                found = differing(own, report, report_keys.DLL_EXPORT_KEYS)
                outcome.check(not found, "tarnelcpu.exe --json reports what %s does" % label, "; ".join(found))

    loaded = json_of(outcome, "--library TarnelCpu.dll --json", run(tool + ["--library", paths.library, "--json"], env))
    if own is not None and loaded is not None:
        found = differing(own, loaded, report_keys.DLL_KEYS)
        outcome.check(not found, "tarnelcpu.exe --library TarnelCpu.dll reports what its built-in exports do",
                      "; ".join(found))

    check_own_dump(outcome, run, tool, env, paths, own)
    check_corpus_dump(outcome, run, tool, env, paths)
    check_explained(outcome, run, tool, env, paths, own)
    check_diff(outcome, run, tool, env, paths)
    check_full_disk(outcome, run, tool, env)
    check_names(outcome, run, tool, env, paths, windows_nt)
    check_hostile_cases(outcome, run, tool, env, paths, windows_nt)


def check_own_dump(outcome, run, tool, env, paths, own):
    dumped = run(tool + ["--dump"], env)
    text = utf8_of(dumped.stdout) or ""
    if not outcome.check(dumped.returncode == 0 and text.startswith("CPU 0:\n   0x00000000 0x00: eax="),
                         "tarnelcpu.exe --dump writes this processor's dump",
                         "exit status %d, %r" % (dumped.returncode, (dumped.stdout + dumped.stderr)[:200])):
        return
    dump_file = os.path.join(paths.scratch, "this-processor.txt")
    with open(dump_file, "wb") as f:
        f.write(dumped.stdout)
    replayed = json_of(outcome, "--replay of its own --dump", run(tool + ["--json", "--replay", dump_file], env))
    if own is not None and replayed is not None:
        found = differing(report_keys.as_a_dump_records(own), report_keys.as_a_dump_records(replayed),
                          [k for k in report_keys.KEYS if k != SPEED])
        outcome.check(not found, "the replay of its --dump reports what --json does (a replay has no speed)",
                      "; ".join(found))


def check_explained(outcome, run, tool, env, paths, own):
    """--explain of this processor under Wine: its report is this processor's
    (the speed apart, which is measured anew where Wine records none), its
    Host line names Wine, and each value is explained as reported; and of
    the corpus dump, each value explained as its plain replay reports it."""
    explained = json_of(outcome, "--json --explain", run(tool + ["--json", "--explain"], env))
    if own is not None and explained is not None:
        reasons = explained.pop("explanation", {})
        found = differing(own, explained, [k for k in report_keys.KEYS if k != SPEED])
        found += ["%s explained as %r" % (k, reasons.get(k, {}).get("value")) for k in report_keys.EXPORT_KEYS
                  if k in explained and reasons.get(k, {}).get("value") != explained[k]]
        outcome.check(not found, "tarnelcpu.exe --json --explain: this processor's report, each value explained",
                      "; ".join(found))
    text = utf8_of(run(tool + ["--explain"], env).stdout) or ""
    host = [line for line in text.splitlines() if line.startswith("Host ")]
    outcome.check(len(host) == 1 and " Wine " in host[0] + " " and "Why " in text,
                  "tarnelcpu.exe --explain names Wine on its Host line and gives the reasons", repr(host))
    plain = json_of(outcome, "--json --replay", run(tool + ["--json", "--replay", paths.dump], env))
    replayed = json_of(outcome, "--json --explain --replay",
                       run(tool + ["--json", "--explain", "--replay", paths.dump], env))
    if plain is not None and replayed is not None:
        reasons = replayed.pop("explanation", {})
        found = ["%s" % k for k in report_keys.EXPORT_KEYS if reasons.get(k, {}).get("value") != plain.get(k)]
        outcome.check(replayed == plain and not found,
                      "tarnelcpu.exe --explain --replay %s explains each value as --json reports it"
                      % os.path.basename(paths.dump), "; ".join(found))


def check_corpus_dump(outcome, run, tool, env, paths):
    with open(paths.dump[: -len(".txt")] + ".json", encoding="utf-8") as f:
        expected = json.load(f)
    replayed = json_of(outcome, "--replay of %s" % os.path.basename(paths.dump),
                       run(tool + ["--json", "--replay", paths.dump], env))
    if replayed is not None:
        found = differing(replayed, expected, list(expected))
        outcome.check(not found, "the replay of %s reports what the corpus expects" % os.path.basename(paths.dump),
                      "; ".join(found))


def check_diff(outcome, run, tool, env, paths):
    other = os.path.join(os.path.dirname(paths.dump), P54C)
    expected = []
    for dump in (paths.dump, other):
        with open(dump[: -len(".txt")] + ".json", encoding="utf-8") as f:
            expected.append(json.load(f))
    a, b = expected
    differing = {k: {"a": a[k], "b": b[k]} for k in a if k in report_keys.EXPORT_KEYS and a[k] != b[k]}
    result = run(tool + ["--json", "--diff", paths.dump, other], env)
    text = utf8_of(result.stdout)
    try:
        found = json.loads(text).get("exports") if text else None
    except ValueError:
        found = None
    outcome.check(result.returncode == 1 and found == differing and differing,
                  "tarnelcpu.exe --json --diff %s %s: the exports the corpus expects to differ, status 1"
                  % (os.path.basename(paths.dump), P54C),
                  "exit status %d, %r against %r" % (result.returncode, found, differing))
    result = run(tool + ["--diff", paths.dump, paths.dump], env)
    lines = (utf8_of(result.stdout) or "").splitlines()
    outcome.check(result.returncode == 0 and lines[-1:] == ["Exports        none reports differently"],
                  "tarnelcpu.exe --diff of a dump against itself: alike, status 0",
                  "exit status %d, %r" % (result.returncode, lines))


def check_full_disk(outcome, run, tool, env):
    with open("/dev/full", "wb") as full:
        result = run(tool + ["--json"], env, stdout=full)
    lines = (utf8_of(result.stderr) or "").splitlines()
    outcome.check(result.returncode == 2 and len(lines) == 1 and FULL_DISK_MESSAGE.fullmatch(lines[0]) is not None,
                  "tarnelcpu.exe --json into a full disk fails with status 2 and one error line",
                  "exit status %d, stderr %r" % (result.returncode, lines))


def lay_out_named_dumps(paths, windows_nt):
    folder = os.path.join(paths.scratch, "names")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copyfile(paths.dump, os.path.join(folder, "plain.txt"))
    for name, nt_only in NAMED_DUMPS:
        if windows_nt or not nt_only:
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(paths.dump, target)
    return folder


def check_names(outcome, run, tool, env, paths, windows_nt):
    folder = lay_out_named_dumps(paths, windows_nt)
    plain = json_of(outcome, "--replay plain.txt", run(tool + ["--json", "--replay", "plain.txt"], env, cwd=folder))
    arguments = [(a, s) for a, s in ARGUMENTS if windows_nt or all(ord(c) < 0x80 for c in a)]
    result = run(tool + ["--json", "--replay"] + [a for a, _ in arguments], env, cwd=folder)
    text = utf8_of(result.stdout)
    reports = []
    try:
        reports = [json.loads(line) for line in (text or "").splitlines()]
    except ValueError:
        pass
    names = ", ".join(a for a, _ in arguments)
    expected_sources = [s for _, sources in arguments for s in sources]
    sources = [r.get("source") for r in reports]
    outcome.check(result.returncode == 0 and not result.stderr and sources == expected_sources,
                  "tarnelcpu.exe --json --replay %s reports each under its name, in UTF-8" % names,
                  "exit status %d, sources %r, stderr %r" % (result.returncode, sources, result.stderr[:300]))
    if plain is not None and reports:
        found = ["%s: %s" % (r.get("source"), "; ".join(differing(dict(r), plain, report_keys.KEYS)))
                 for r in reports if differing(dict(r), plain, report_keys.KEYS)]
        outcome.check(not found, "each of them reports what the ASCII-named copy does", " | ".join(found))
    if not windows_nt:
        check_ansi_names(outcome, run, tool, env, folder, plain)
        return
    shown = run(tool + ["--replay", "é.txt"], env, cwd=folder)
    first = (utf8_of(shown.stdout) or "").split("\n", 1)[0]
    outcome.check(shown.returncode == 0 and first == "Source         é.txt (cpuid -r dump)",
                  "tarnelcpu.exe --replay é.txt names it in UTF-8 in the text report", repr(first))


def check_ansi_names(outcome, run, tool, env, folder, plain):
    """Windows 95 and 98: names through the ANSI code page (Wine's, as
    LC_ALL gives it: Windows-1252), as those systems give them."""
    for name in ("é.txt", "处理器.txt"):
        shutil.copyfile(os.path.join(folder, "plain.txt"), os.path.join(folder, name))
    western = json_of(outcome, "--replay é.txt", run(tool + ["--json", "--replay", "é.txt"], env, cwd=folder))
    if plain is not None and western is not None:
        found = differing(western, plain, report_keys.KEYS)
        outcome.check(not found, "tarnelcpu.exe --replay é.txt reports what the ASCII-named copy does",
                      "; ".join(found))
    result = run(tool + ["--json", "--replay", "处理器.txt"], env, cwd=folder)
    lines = (utf8_of(result.stderr) or "").splitlines()
    outcome.check(result.returncode == 2 and not result.stdout and len(lines) == 1 and ": cannot open: " in lines[0],
                  "tarnelcpu.exe --replay 处理器.txt cannot open it: the ANSI code page, not the wide functions",
                  "exit status %d, stdout %r, stderr %r" % (result.returncode, result.stdout[:100], lines))


# --- the hostile cases ---------------------------------------------------------------

def lay_out_hostile(paths):
    """hostile/: prog/ with the tool and TarnelCpu.dll, here/ (the working
    folder) with another TarnelCpu.dll that is no DLL at all, found/ with
    x, "x." and "y " (two processors, so that a file opened for another
    shows), a tree deeper than a Linux path may be."""
    folder = os.path.join(paths.scratch, "hostile")
    shutil.rmtree(folder, ignore_errors=True)
    for sub in ("prog", "here", "found"):
        os.makedirs(os.path.join(folder, sub))
    shutil.copyfile(paths.tool, os.path.join(folder, "prog", "tarnelcpu.exe"))
    shutil.copyfile(paths.library, os.path.join(folder, "prog", "TarnelCpu.dll"))
    with open(os.path.join(folder, "here", "TarnelCpu.dll"), "wb") as f:
        f.write(b"not a DLL at all\n")
    other = os.path.join(os.path.dirname(paths.dump), K6_2)
    for name, source in (("x", paths.dump), ("x.", other), ("y ", other)):
        shutil.copyfile(source, os.path.join(folder, "found", name))
    shutil.copyfile(paths.dump, os.path.join(folder, "here", "café.txt"))
    shutil.copyfile(paths.printing_library, os.path.join(folder, "here", "printing.dll"))
    # The DLLs that break a rule, each under its fault's name; an empty file,
    # and the first half of TarnelCpu.dll.
    for fault, path in paths.faulty.items():
        shutil.copyfile(path, os.path.join(folder, "here", fault + ".dll"))
    open(os.path.join(folder, "here", "empty.dll"), "wb").close()
    with open(paths.library, "rb") as f:
        image = f.read()
    with open(os.path.join(folder, "here", "cut.dll"), "wb") as f:
        f.write(image[: len(image) // 2])
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        for _ in range(23):  # 23 names of 200 bytes: past Linux's 4,096
            os.mkdir("d" * 200, dir_fd=descriptor)
            inner = os.open("d" * 200, os.O_RDONLY, dir_fd=descriptor)
            os.close(descriptor)
            descriptor = inner
        dump = os.open("x.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=descriptor)
        os.close(dump)
    finally:
        os.close(descriptor)
    return folder


def windows_path(path):
    """A Linux path as Wine's drive Z: shows it to a program, and as the
    tool shows it: a backslash before an x escaped."""
    return ("Z:" + path.replace("/", "\\")).replace("\\x", "\\x5Cx")


def run_detached(command, env, cwd, close_stdin=False, terminal=False):
    """(status, stdout, stderr) of a command with standard input closed, or
    with its standard output a terminal (a pseudo-terminal, which Wine makes
    its console)."""
    with tempfile.TemporaryFile() as err:
        if not terminal:
            with tempfile.TemporaryFile() as out:
                done = subprocess.run(command, env=env, cwd=cwd, stdin=None if close_stdin else subprocess.DEVNULL,
                                      stdout=out, stderr=err, timeout=TIME_LIMIT,
                                      preexec_fn=(lambda: os.close(0)) if close_stdin else None)
                out.seek(0)
                err.seek(0)
                return done.returncode, out.read(), err.read()
        master, slave = pty.openpty()
        tool = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=slave, stderr=err)
        os.close(slave)
        shown = b""
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal's last writer is gone
                break
            if not data:
                break
            shown += data
        os.close(master)
        status = tool.wait(timeout=TIME_LIMIT)
        err.seek(0)
        return status, shown, err.read()


def pe_bits(path):
    """32 or 64: a PE image's kind, by its machine field."""
    with open(path, "rb") as f:
        header = f.read(4096)
    (pe,) = struct.unpack_from("<I", header, 0x3C)
    return 64 if struct.unpack_from("<H", header, pe + 4)[0] == 0x8664 else 32


def check_hostile_cases(outcome, run, tool, env, paths, windows_nt):
    """One table: each case run in hostile/here by prog/tarnelcpu.exe, its
    exit status, the sources its JSON lines report (or, for a text report,
    its first line), and its standard error's lines (each a text, or a
    pattern it must match); on Windows NT and on Windows 95 and 98 each as
    that system can."""
    folder = lay_out_hostile(paths)
    here = os.path.join(folder, "here")
    prog = [*tool[:-1], os.path.join(folder, "prog", "tarnelcpu.exe")]
    system32 = os.path.join(env["WINEPREFIX"], "drive_c", "windows", "system32")
    shutil.copyfile(paths.library, os.path.join(system32, "Probe.dll"))
    deep = "\\".join([".."] + ["d" * 200] * 23 + ["x.txt"])
    no_library = ("cannot load: No such file or directory; --library reads a path from the current folder and searches "
                  "nowhere else (not beside tarnelcpu.exe, not in the system folders)")
    bits = pe_bits(paths.tool)
    other_bits = 96 - bits
    other_architecture = ("tarnelcpu: other-architecture.dll: cannot load: a %d-bit DLL, and this tarnelcpu.exe is "
                          "%d-bit: take the tarnelcpu.exe of TarnelCpu-%s-win%d.zip to report it"
                          % (other_bits, bits, paths.version, other_bits))
    with open(paths.library, "rb") as f:
        cut_size = len(f.read()) // 2
    cut = re.compile(re.escape("tarnelcpu: cut.dll: cannot load: the file is cut short: it has %d bytes, and its "
                               "headers place data up to byte " % cut_size) + r"\d+; copy the whole DLL again")
    shown_here = windows_path(here)
    address = "0x[0-9A-F]{%d}" % (bits // 4)
    crashed = re.compile(re.escape("tarnelcpu: %s\\crash.dll: CPU_GetProcessorFeatures crashed: access violation writing "
                                   "address 0x%s, instruction at " % (shown_here, "0" * (bits // 4))) + address)
    not_cdecl = "tarnelcpu: %s\\%s.dll: %s did not return as a C (cdecl) function: %s"
    found_nt = (0, ["../found/x", "../found/x.", "../found/y "], [])
    found_9x = (2, ["../found/x"], ["../found/%s: cannot open: a name that ends in a dot or a blank, which this Windows "
                                    "opens as another" % name for name in ("x.", "y ")])
    # fmt: off
    cases = [
        # what                                          arguments                                  how run     expected (status, sources or first line, stderr lines)
        ("--library .\\TarnelCpu.dll: the one here, no DLL", ["--library", ".\\TarnelCpu.dll"],           "",         (2, [], ["tarnelcpu: .\\TarnelCpu.dll: cannot load: not a DLL: the file holds no Windows image (PE)"])),
        ("--library of an empty file",                  ["--library", "empty.dll"],                  "",         (2, [], ["tarnelcpu: empty.dll: cannot load: the file is empty, not a DLL"])),
        ("--library of a DLL cut short",                ["--library", "cut.dll"],                    "",         (2, [], [cut])),
        ("--library of the other architecture's DLL",   ["--library", "other-architecture.dll"],     "",         (2, [], [other_architecture])),
        ("--library of a DLL whose DllMain refuses",    ["--library", "refuse.dll"],                 "",         (2, [], ["tarnelcpu: refuse.dll: cannot load: the DLL's initialisation routine (DllMain) failed, so Windows unloaded it"])),
        ("--library of a DLL whose export crashes",     ["--json", "--library", "crash.dll"],        "",         (2, [], [crashed])),
        ("--library Probe.dll: not system32's",         ["--library", "Probe.dll"],                  "",         (2, [], ["tarnelcpu: Probe.dll: " + no_library])),
        ("--library .\\Probe.dll",                      ["--library", ".\\Probe.dll"],               "",         (2, [], ["tarnelcpu: .\\Probe.dll: " + no_library])),
        ("--library ./Probe.dll",                       ["--library", "./Probe.dll"],                "",         (2, [], ["tarnelcpu: ./Probe.dll: " + no_library])),
        ("--library Probe",                             ["--library", "Probe"],                      "",         (2, [], ["tarnelcpu: Probe: " + no_library])),
        ("--library PATH: the report names it in full",  ["--library", "..\\prog\\TarnelCpu.dll"],    "",         (0, "Source         %s (through its exports)" % windows_path(os.path.join(folder, "prog", "TarnelCpu.dll")), [])),
        ("--library of a DLL that prints: one JSON object", ["--json", "--library", "printing.dll"],    "",         (0, "json", [])),
        ("a walk meets x, \"x.\" and \"y \"",             ["--json", "--replay", "../found"],          "",         found_nt if windows_nt else found_9x),
        ("a UNC path to no server",                     ["--replay", "\\\\nowhere\\share\\dump.txt"],   "",         (2, [], ["\\\\nowhere\\share\\dump.txt: cannot open: No such file or directory"])),
        ("standard input closed",                       ["--replay", "-"],                           "closed",   (2, [], ["<stdin>: cannot read: Bad file descriptor"])),
        ("a directory given to --dump",                 ["--replay", "..\\found", "--dump"],         "",         (2, [], ["..\\found: cannot read: Is a directory"])),
        ("a path longer than Linux takes",              ["--replay", deep],                          "",         (2, [], [deep.replace("\\x", "\\x5Cx") + ": cannot open: File name too long"])),
    ]
    if windows_nt:
        # Under code page 437, UTF-8 written as bytes shows as caf├⌐.txt.
        cases.append(
        ("a name outside ASCII on a console",           ["--replay", "café.txt"],                    "terminal", (0, "Source         café.txt (cpuid -r dump)", [])))
    else:
        # Windows 95 and 98 name files in the ANSI code page, which the
        # report shows as \xNN; the console's code page carries the rest.
        cases.append(
        ("a report on a console, in its code page",     ["--replay", "..\\found\\x"],              "terminal", (0, "Source         ..\\found\\x5Cx (cpuid -r dump)", [])))
    if "stdcall" in paths.faulty:
        cases.append(
        ("--library of a DLL whose exports are __stdcall", ["--library", "stdcall.dll"],             "",         (2, [], [not_cdecl % (shown_here, "stdcall", "CPU_GetVendor", "the stack pointer came back 8 bytes higher, as a __stdcall function leaves it")])))
    if "ebx" in paths.faulty:
        cases.append(
        ("--library of a DLL whose export changes EBX", ["--library", "ebx.dll"],                    "",         (2, [], [not_cdecl % (shown_here, "ebx", "CPU_GetProcessorSignature", "it changed EBX, which a C function keeps")])))
    # fmt: on
    for what, arguments, how, (status, shown, errors) in cases:
        if how:
            got_status, out, err = run_detached(prog + arguments, env, here, close_stdin=how == "closed",
                                                terminal=how == "terminal")
        else:
            result = run(prog + arguments, env, cwd=here)
            got_status, out, err = result.returncode, result.stdout, result.stderr
        text, lines = utf8_of(out) or "", (utf8_of(err) or "").splitlines()
        if how == "terminal":
            text = text.replace("\r", "").removeprefix("\x1b[?25l")  # Wine's console hides the cursor first
        if shown == "json":
            try:
                got = "json" if isinstance(json.loads(text), dict) else text[:200]
            except ValueError:
                got = text[:200]
        elif isinstance(shown, list):
            try:
                got = [json.loads(line)["source"] for line in text.splitlines()]
            except (ValueError, KeyError):
                got = None
        else:
            got = text.split("\n", 1)[0]
        errors_match = len(lines) == len(errors) and all(
            expected.fullmatch(line) is not None if isinstance(expected, re.Pattern) else line == expected
            for line, expected in zip(lines, errors))
        outcome.check(got_status == status and got == shown and errors_match, "tarnelcpu.exe: " + what,
                      "exit status %d, %r, stderr %r" % (got_status, got if got is not None else text[:200], lines))
    if windows_nt:
        check_found_names_report_their_own_files(outcome, run, prog, env, here, paths)


def check_found_names_report_their_own_files(outcome, run, prog, env, here, paths):
    """"x." is a K6-2 and x a Pentium: each report is its own file's."""
    result = run(prog + ["--json", "--replay", "../found"], env, cwd=here)
    try:
        vendors = [json.loads(line)["CPU_GetVendor"] for line in (utf8_of(result.stdout) or "").splitlines()]
    except (ValueError, KeyError):
        vendors = None
    outcome.check(vendors == ["GenuineIntel", "AuthenticAMD", "AuthenticAMD"],
                  "tarnelcpu.exe: \"x.\" and \"y \" found by a walk are their own files, not x", repr(vendors))

