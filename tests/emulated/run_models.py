#!/usr/bin/env python3
"""Runs the library on every processor model of QEMU's user-mode emulator and
checks what it reports against the hand-worked table in model_table.py.

For each model that `qemu-i386 -cpu help` lists:
- the CPUID probe (our own small program) runs first; its answers must match
  the vendor, signature, MMX and 3DNow! bits that the model's row assumes;
- the freestanding host (the library's core on a platform layer of bare system
  calls) runs on every model, 486 and Pentium included, and must print the
  row's answers; its speed must be above 0 for a vendor the vendor table
  measures (GenuineIntel; by the timing loop without a time-stamp counter,
  by the time-stamp counter with one) and 0 for every other vendor (no
  registry value to read);
- TarnelCpu.dll itself, the mingw-w64 image that ships, runs on every model
  through the PE loader (pe_loader/, a program without a C library), once
  with no "~MHz" registry value and once with one: its answers must equal
  the freestanding host's in every key but the speed. Without the value the
  speed is measured for a measured vendor (non-zero, below PLAUSIBLE_MHZ_CEILING,
  and within a factor of two of the freestanding host's where both read the
  time-stamp counter, a steady host clock) and 0 for every other vendor;
  with the value it is the value normalised, for every vendor. A run whose
  measurement found nothing (0) is made once more, and noted;
- the statically linked command-line tool, when given, runs on every model
  whose C library can start and must print the same answers; its speed comes
  from the host machine's records and is only checked to be a whole number;
- the command-line tool built on the freestanding runtime
  (tests/freestanding: the tool's own code on system calls alone), when
  given, runs on every model: its --json must print the row's answers and
  the freestanding host's, with a speed by the host's rules; where the
  static tool runs too, their --dump must be the same, and their --json in
  every key but the speed (the static tool's comes from the host's records);
- tarnelcpu.exe, when given, runs through the PE loader (--exe) with the
  TarnelCpu.dll under test beside it, without and with the "~MHz" value, and
  its --json must give what the DLL gives through the loader: the same
  answers and a speed by the same rules. Then each of EXE_COMMANDS: its
  --json, --dump and --replay of the corpus and of a walk that meets the
  corpus by links three ways (and of the corpus with directories refused,
  as Windows 95 refuses them), and --json --diff of two corpus dumps, each
  of which must print what the
  freestanding tool prints for the same arguments on the same model, CR LF
  for each LF, on both streams, and end with the same status; and its
  --library TarnelCpu.dll --json, which must print what its own --json does.
  A speed that was measured (a measured vendor, no "~MHz" value) is measured
  afresh by each process, so only it may differ. A mismatch names the
  command and the first line that differs.
An alias must answer exactly as the model it stands for. The variants of
model_table.py (models with QEMU's properties changed: a low maximum, no
extended leaves, a foreign vendor, brands of 48 bytes and with leading
blanks) are run and checked as the models are.

Which vendors are asked for their extended leaves and which are measured
comes from the library's vendor table, as tarnel_print_table prints it
(--vendor-table).

Exit status 0 when every check passed, 1 otherwise.
"""

import argparse
import concurrent.futures
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from model_table import MODELS, VARIANTS, WITHOUT_CMOV  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pe_loader"))
from check_loader import Image  # noqa: E402
import report_keys  # noqa: E402
import tables  # noqa: E402

RUN_TIMEOUT_SECONDS = 60  # a run normally takes well under a second
QEMU_WARNING = "qemu-i386: warning: "
# The "~MHz" value the loader's registry holds in the second run: 449 lies
# within 1.5% of the marketed 450, so the DLL's normalisation runs as well.
REGISTRY_MHZ = 449
REGISTRY_MHZ_NORMALISED = 450
# A measured speed above this (1 THz) is a fault of units or arithmetic, not
# a processor, however fast the emulator runs the timing loop.
PLAUSIBLE_MHZ_CEILING = 1_000_000
# Both programs read the same host counter through the same emulator; the
# library itself drops a trial more than a factor of two from the median.
TIME_STAMP_AGREEMENT_FACTOR = 2
TIME_STAMP_BIT = 1 << 4  # leaf 1 EDX: the time-stamp counter
MMX_BIT = 1 << 23  # leaf 1 EDX
NOW_BIT = 1 << 31  # leaf 0x80000001 EDX: 3DNow!
EXTENDED_BASE = 0x80000000

# What the programs print: every export's key (the model field is the tool's alone).
STRING_KEYS = report_keys.STRING_KEYS
NUMBER_KEYS = [key for key in report_keys.EXPORT_KEYS if key not in STRING_KEYS]
BIT_FIELD_KEYS = report_keys.BIT_FIELD_KEYS


class Row:
    def __init__(self, model, vendor, signature, name_with_suffixes, mmx, now, vendors):
        self.model = model
        self.vendor = vendor
        self.signature = signature
        self.name_with_suffixes = name_with_suffixes
        self.mmx = mmx
        self.now = now
        # What the vendor table says of the vendor; nothing for one without a row.
        known = vendors.get(vendor.lower(), {})
        self.extended_leaves_read = known.get("readsExtendedLeaves", False)
        self.measured = known.get("measuredForSpeed", False)

    @property
    def name(self):
        # No QEMU model is an OverDrive, so " (MMX)" is the only suffix.
        return self.name_with_suffixes.removesuffix(" (MMX)") if self.mmx else self.name_with_suffixes


def listed_models(qemu):
    """(name, the name it is an alias of, or None) for every model qemu lists."""
    # qemu-i386 exits with status 1 after printing the list, so only the text counts.
    text = subprocess.run([qemu, "-cpu", "help"], capture_output=True, text=True).stdout
    models = []
    for line in text.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 2 or fields[0] != "x86":
            continue
        name, description = fields[1], fields[2] if len(fields) > 2 else ""
        alias = re.match(r"\(alias of (\S+)\)", description)
        if alias:
            models.append((name, alias.group(1)))
        elif description.startswith("(alias configured by machine type)"):
            # Without a machine type the first version stands behind the name.
            models.append((name, name + "-v1"))
        else:
            models.append((name, None))
    if not models:
        raise RuntimeError(f"{qemu} -cpu help listed no x86 model")
    return models


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run_under(qemu, model, command, workdir):
    """(exit status or -signal, stdout, stderr); a run past the timeout is
    killed. The streams are taken byte for byte (as Latin-1), line ends and
    all, and standard error without the emulator's own warnings about
    features of the model it does not emulate."""
    try:
        done = subprocess.run(
            [qemu, "-cpu", model, *command],
            capture_output=True,
            timeout=RUN_TIMEOUT_SECONDS,
            cwd=workdir,
            preexec_fn=no_core_dump,
        )
        err = "".join(line for line in done.stderr.decode("latin-1").splitlines(keepends=True)
                      if not line.startswith(QEMU_WARNING))
        return done.returncode, done.stdout.decode("latin-1"), err
    except subprocess.TimeoutExpired:
        return None, "", f"no answer within {RUN_TIMEOUT_SECONDS} s (hang)"


def describe_status(status):
    if status is None:
        return "hung"
    if status < 0:
        return f"killed by {signal.Signals(-status).name}"
    return f"exit status {status}"


class Probe:
    """The raw CPUID answers of one model, as the probe printed them."""

    def __init__(self, text):
        self.leaves = {}
        for entry in json.loads(text)["leaves"]:
            # Leaf 2 may be listed once per execution; the first one is kept.
            self.leaves.setdefault(entry["leaf"], (entry["eax"], entry["ebx"], entry["ecx"], entry["edx"]))

    def register(self, leaf, index):
        return self.leaves[leaf][index] if leaf in self.leaves else 0

    @property
    def vendor(self):
        if 0 not in self.leaves:
            return ""
        _, ebx, ecx, edx = self.leaves[0]
        return struct.pack("<III", ebx, edx, ecx).split(b"\0")[0].decode("latin-1")

    @property
    def signature(self):
        return self.register(1, 0)

    @property
    def features(self):
        return self.register(1, 3)

    @property
    def extended_features(self):
        highest = self.register(EXTENDED_BASE, 0)
        return self.register(EXTENDED_BASE + 1, 3) if highest > EXTENDED_BASE else 0


def premise_errors(row, probe):
    """Where the probe contradicts what the row assumes of the model."""
    errors = []
    if probe.vendor != row.vendor:
        errors.append(f"probe: vendor {probe.vendor!r}, the row assumes {row.vendor!r}")
    if probe.signature != row.signature:
        errors.append(f"probe: signature {probe.signature:#x}, the row assumes {row.signature:#x}")
    if (probe.features & MMX_BIT) != row.mmx:
        errors.append(f"probe: MMX bit {probe.features & MMX_BIT:#x}, the row assumes {row.mmx:#x}")
    now = probe.extended_features & NOW_BIT if row.extended_leaves_read else 0
    if now != row.now:
        errors.append(f"probe: 3DNow! bit {now:#x}, the row assumes {row.now:#x}")
    return errors


def shown(key, value):
    return f"{value:#x}" if key in BIT_FIELD_KEYS else repr(value)


def answers_errors(row, probe, text):
    """Where the library's JSON differs from the row (the speed is checked apart)."""
    try:
        answers = json.loads(text)
    except json.JSONDecodeError as error:
        return None, [f"output is not JSON ({error}): {text!r}"]
    errors = []
    for key in STRING_KEYS:
        if not isinstance(answers.get(key), str):
            errors.append(f"{key} missing or not a string")
    for key in NUMBER_KEYS:
        if type(answers.get(key)) is not int:
            errors.append(f"{key} missing or not an integer")
    if errors:
        return None, errors

    signature = row.signature
    family = (signature >> 8) & 0xF
    expected = {
        "CPU_GetVendor": row.vendor,
        "CPU_GetProcessorSignature": signature,
        "CPU_GetProcessorType": (signature >> 12) & 0xF,
        "CPU_GetProcessorFamily": family,
        "CPU_GetProcessorModel": family,  # the model export returns the family field
        "CPU_GetProcessorStepping": signature & 0xF,
        "CPU_GetProcessorFeatures": probe.features,
        "CPU_GetMMXSupport": row.mmx,
        "CPU_Get3DNowSupport": row.now,
        "CPU_GetProcessorName": row.name,
        "CPU_GetProcessorNameWithSuffixes": row.name_with_suffixes,
    }
    for key, value in expected.items():
        if answers[key] != value:
            errors.append(f"{key}: {shown(key, answers[key])}, expected {shown(key, value)}")
    return answers, errors


def speed_path(row, probe):
    if not row.measured:
        return "none (vendor not measured)"
    return "time-stamp counter" if probe.features & TIME_STAMP_BIT else "timing loop"


class Result:
    def __init__(self, listed, label=None):
        self.listed = listed  # the -cpu argument
        self.label = label or listed  # as the report names it
        self.errors = []
        self.probe_text = None
        self.host_answers = None
        self.host_name = None
        self.host_speed = None
        self.loader_name = None
        self.loader_speed = {}  # by registry value: None (absent) or REGISTRY_MHZ
        self.notes = []
        self.static_name = None
        self.static_note = ""
        self.tool_runs = {}  # the freestanding tool's (status, stdout, stderr) by its arguments
        self.tool_answers = None
        self.tool_speed = None
        self.exe_name = None
        self.exe_json = None  # tarnelcpu.exe --json without a "~MHz" value: (status, stdout, stderr)
        self.exe_speed = None
        self.library_speed = None
        self.exe_agreed = 0  # EXE_COMMANDS whose output was what it must be
        self.path = ""


def check_answers(result, who, row, probe, status, out, err):
    """The checks both programs share; the answers, or None when they are not usable."""
    if status != 0:
        result.errors.append(f"{who}: {describe_status(status)}: {err.strip()}")
        return None
    if probe is None:
        return None  # nothing to compare with; the probe's failure is reported
    answers, errors = answers_errors(row, probe, out)
    result.errors += [f"{who}: {e}" for e in errors]
    return answers


def differing_keys(answers, reference, who, reference_name):
    """Where two programs' answers differ, in every key but the speed."""
    return [f"{who}: {key}: {shown(key, answers[key])}, {reference_name} {shown(key, reference[key])}"
            for key in STRING_KEYS + NUMBER_KEYS
            if key != "CPU_GetProcessorSpeed" and answers[key] != reference[key]]


def check_model(options, listed, row, workdir, label=None):
    result = Result(listed, label)

    probe = None
    status, out, err = run_under(options.qemu, listed, [options.probe], workdir)
    if status != 0:
        result.errors.append(f"probe: {describe_status(status)}: {err.strip()}")
    else:
        result.probe_text = out
        probe = Probe(out)
        result.errors += premise_errors(row, probe)
        result.path = speed_path(row, probe)

    status, out, err = run_under(options.qemu, listed, [options.freestanding_host], workdir)
    answers = check_answers(result, "freestanding host", row, probe, status, out, err)
    if answers is not None:
        result.host_answers = answers
        result.host_name = answers["CPU_GetProcessorNameWithSuffixes"]
        result.host_speed = answers["CPU_GetProcessorSpeed"]
        result.errors += [f"freestanding host: {e}" for e in host_speed_errors(row, result, result.host_speed)]

    for registry_mhz in (None, REGISTRY_MHZ):
        check_loader_run(options, listed, row, probe, registry_mhz, result, workdir)
    if options.exe:
        for registry_mhz in (None, REGISTRY_MHZ):
            check_loader_run(options, listed, row, probe, registry_mhz, result, workdir, exe=options.exe)
    if options.freestanding_tool:
        check_freestanding_tool(options, listed, row, probe, result, workdir)
    if options.static_tool:
        check_static_tool(options, listed, row, probe, result, workdir)
    if options.exe and options.freestanding_tool:
        check_exe_commands(options, listed, row, result, workdir)
    return result


def host_speed_errors(row, result, speed):
    """The freestanding programs' speed: measured for a measured vendor, 0
    for every other vendor (their registry holds no value)."""
    if row.measured and speed <= 0:
        return [f"measured speed {speed} ({result.path})"]
    if not row.measured and speed != 0:
        return [f"speed {speed} without a registry value"]
    return []


def check_static_tool(options, listed, row, probe, result, workdir):
    """The glibc-static tool, where its C library starts: the row's answers,
    and the freestanding tool's dump and answers (but the speed, which the
    static tool takes from the host's records)."""
    status, out, err = run_under(options.qemu, listed, [options.static_tool, "--json"], workdir)
    if status == -signal.SIGILL and row.model in WITHOUT_CMOV:
        result.static_note = "C library needs CMOV"
        return
    answers = check_answers(result, "static tool", row, probe, status, out, err)
    if answers is None:
        return
    result.static_name = answers["CPU_GetProcessorNameWithSuffixes"]
    if answers["CPU_GetProcessorSpeed"] < 0:
        result.errors.append(f"static tool: speed {answers['CPU_GetProcessorSpeed']}")
    if result.tool_answers is not None:
        result.errors += differing_keys(result.tool_answers, answers, "freestanding tool --json", "the static tool")
    dumped = result.tool_runs.get(("--dump",))
    if dumped is not None:
        result.errors += run_differences("freestanding tool --dump", dumped, "the static tool's",
                                         run_under(options.qemu, listed, [options.static_tool, "--dump"], workdir),
                                         comparable("dump", False))


def tool_arguments(options, arguments):
    """The arguments with the corpus and the walk put in."""
    return [a.format(corpus=options.corpus, walk=WALK, dll=options.dll) for a in arguments]


def check_freestanding_tool(options, listed, row, probe, result, workdir):
    """The tool on the freestanding runtime: its own answers first, then the
    outputs the exe's are compared with."""
    command = [options.freestanding_tool, "--json"]
    status, out, err = run_under(options.qemu, listed, command, workdir)
    if status == 0 and row.measured and json_speed(out) == 0:
        result.notes.append("freestanding tool --json: the measurement found no speed; measured once more")
        status, out, err = run_under(options.qemu, listed, command, workdir)
    result.tool_runs[("--json",)] = (status, out, err)
    answers = check_answers(result, "freestanding tool --json", row, probe, status, out, err)
    if answers is not None:
        result.tool_answers = answers
        result.tool_speed = answers["CPU_GetProcessorSpeed"]
        result.errors += [f"freestanding tool --json: {e}" for e in host_speed_errors(row, result, result.tool_speed)]
        if result.host_answers is not None:
            result.errors += differing_keys(answers, result.host_answers, "freestanding tool --json",
                                            "the freestanding host")

    status, out, err = run_under(options.qemu, listed, [options.freestanding_tool, "--dump"], workdir)
    result.tool_runs[("--dump",)] = (status, out, err)
    if status != 0 or not out.startswith("CPU 0:\n"):
        result.errors.append(f"freestanding tool --dump: {describe_status(status)}: {err.strip() or out[:40]!r}")

    if options.exe:
        for _, _, arguments, reference, _ in EXE_COMMANDS:
            key = tuple(arguments)
            if reference == "tool" and key not in result.tool_runs:
                result.tool_runs[key] = run_under(options.qemu, listed,
                                                  [options.freestanding_tool, *tool_arguments(options, arguments)],
                                                  workdir)


def json_speed(text):
    try:
        return json.loads(text).get("CPU_GetProcessorSpeed")
    except json.JSONDecodeError:
        return None


# What tarnelcpu.exe runs through the PE loader on every model, and what
# each output must equal there: the freestanding tool's for the same
# arguments, or the exe's own --json. "measured": a speed that is measured
# (a measured vendor without a "~MHz" value) is measured afresh by each process,
# so that value alone may differ; "dump": see UNSET_BY_THE_EMULATOR. {dll} is the DLL under test, by its
# path: --library takes the file named, never one beside the program. {corpus} is tests/replay/corpus, {walk} a
# directory that reaches it through links three ways and by a loop
# (make_walk), which only an exe that tells directories apart walks as the
# Linux tool does.
# fmt: off
EXE_COMMANDS = [
    # command                            loader options           arguments                                reference   speed
    ("--json",                           [],                       ["--json"],                              "tool",     "measured"),
    ("--dump",                           [],                       ["--dump"],                              "tool",     "dump"),
    ("--replay CORPUS",                  [],                       ["--replay", "{corpus}"],                "tool",     "exact"),
    ("--replay WALK",                    [],                       ["--replay", "{walk}"],                  "tool",     "exact"),
    ("--replay CORPUS, as Windows 95",   ["--refuse-directories"], ["--replay", "{corpus}"],                "tool",     "exact"),
    ("--json --diff P54C P55C",          [],                       ["--json", "--diff", "{corpus}/intel-p54c-0526.cpuid-r.txt",
                                                                "{corpus}/intel-p55c-mmx-0543.cpuid-r.txt"], "tool", "exact"),
    ("--library TarnelCpu.dll --json",   [],                       ["--library", "{dll}", "--json"],        "exe",      "measured"),
]
# fmt: on
# The leaves whose registers qemu-user leaves unset on some models, so
# that they read back whatever the emulator held, which differs from one
# program to the next (Denverton's and Snowridge's SGX leaf 0x12, every
# sub-leaf): a dump's lines of them are left out of every comparison.
UNSET_BY_THE_EMULATOR = re.compile(r"^   0x00000012 0x[0-9a-f]+: [^\n]*\n", re.MULTILINE)
REFERENCE_NAMES = {"tool": "the freestanding tool's (CR LF for each LF)", "exe": "tarnelcpu.exe --json's"}
WALK = "walk"
MEASURED_SPEED = re.compile(r'"CPU_GetProcessorSpeed": -?\d+')


def make_walk(workdir, corpus):
    """walk/: the corpus by a link, a link to walk itself, a directory with a
    link back up and another to the corpus, and a link to nothing."""
    walk = os.path.join(workdir, WALK)
    os.makedirs(os.path.join(walk, "nested"))
    os.symlink(corpus, os.path.join(walk, "corpus"))
    os.symlink(".", os.path.join(walk, "loop"))
    os.symlink("..", os.path.join(walk, "nested", "back"))
    os.symlink(corpus, os.path.join(walk, "nested", "corpus-again"))
    os.symlink("missing", os.path.join(walk, "nowhere"))


def first_difference(got, expected):
    """(line number, got, expected) where two texts first differ, line by
    line; None when they are the same."""
    if got == expected:
        return None
    got_lines, expected_lines = got.split("\n"), expected.split("\n")
    for number, (a, b) in enumerate(zip(got_lines, expected_lines), start=1):
        if a != b:
            return number, repr(a), repr(b)
    shorter = min(len(got_lines), len(expected_lines))
    return (shorter + 1, repr(got_lines[shorter]) if shorter < len(got_lines) else "no line",
            repr(expected_lines[shorter]) if shorter < len(expected_lines) else "no line")


def run_differences(who, run, reference_name, reference, transform=lambda text: text):
    """Where a run's status and streams differ from a reference run's, after
    `transform` of both streams of each."""
    (status, out, err), (expected_status, expected_out, expected_err) = run, reference
    errors = []
    if status != expected_status:
        errors.append(f"{who}: {describe_status(status)}, {reference_name} {describe_status(expected_status)}: "
                      f"{err.strip()!r}")
    for stream, got, expected in (("standard output", out, expected_out), ("standard error", err, expected_err)):
        difference = first_difference(transform(got), transform(expected))
        if difference:
            number, got_line, expected_line = difference
            errors.append(f"{who}: {stream} line {number} is {got_line}, {reference_name} {expected_line}")
    return errors


def comparable(speed, measured):
    """What of an output is compared: all of it, but a speed that was
    measured, or a dump's lines that the emulator left unset."""
    if speed == "measured" and measured:
        return lambda text: MEASURED_SPEED.sub('"CPU_GetProcessorSpeed": (measured)', text)
    if speed == "dump":
        return lambda text: UNSET_BY_THE_EMULATOR.sub("", text)
    return lambda text: text


def check_exe_commands(options, listed, row, result, workdir):
    """Each of EXE_COMMANDS, against the output it must equal."""
    measured = row.measured
    for command, loader_options, arguments, reference, speed in EXE_COMMANDS:
        if not loader_options and arguments == ["--json"] and result.exe_json is not None:
            run = result.exe_json  # made already, for the answers' checks
        else:
            run = run_under(options.qemu, listed,
                            [options.pe_loader, *loader_options, "--exe", options.exe,
                             *tool_arguments(options, arguments)], workdir)
        if arguments[0] == "--library" and run[0] == 0:
            result.library_speed = json_speed(run[1])
        if reference == "tool":
            tool_status, tool_out, tool_err = result.tool_runs[tuple(arguments)]
            expected = (tool_status, tool_out.replace("\n", "\r\n"), tool_err.replace("\n", "\r\n"))
        elif result.exe_json is not None:
            expected = result.exe_json
        else:
            continue  # the exe's --json did not run; that is reported
        errors = run_differences(f"tarnelcpu.exe {command}", run, REFERENCE_NAMES[reference], expected,
                                 comparable(speed, measured))
        result.errors += errors
        result.exe_agreed += 0 if errors else 1


def loader_speed_errors(row, result, registry_mhz, speed):
    """Where the DLL's speed through the loader is not what its path gives."""
    if registry_mhz is not None:
        return [] if speed == REGISTRY_MHZ_NORMALISED else [f"speed {speed}, expected {REGISTRY_MHZ_NORMALISED}"]
    if not row.measured:
        return [] if speed == 0 else [f"speed {speed} without a registry value, expected 0"]
    if not 0 < speed <= PLAUSIBLE_MHZ_CEILING:
        return [f"measured speed {speed} ({result.path}), expected 1 to {PLAUSIBLE_MHZ_CEILING}"]
    host = result.host_speed
    if result.path == "time-stamp counter" and host and host > 0:
        if not host / TIME_STAMP_AGREEMENT_FACTOR <= speed <= host * TIME_STAMP_AGREEMENT_FACTOR:
            return [f"measured speed {speed}, the freestanding host's {host}: more than a factor of "
                    f"{TIME_STAMP_AGREEMENT_FACTOR} apart on one counter"]
    return []


def measured_nothing(row, registry_mhz, status, out):
    """True for a run whose measurement found no speed: the library gives 0
    when its timing trials disagree, as they may on a loaded host."""
    if status != 0 or registry_mhz is not None or not row.measured:
        return False
    return json_speed(out) == 0


def check_loader_run(options, listed, row, probe, registry_mhz, result, workdir, exe=None):
    """TarnelCpu.dll through the PE loader, with or without the "~MHz" value:
    called by the loader itself, or by tarnelcpu.exe (`exe`) run through it."""
    command = [options.pe_loader]
    if registry_mhz is not None:
        command += ["--registry-mhz", str(registry_mhz)]
    command += ["--exe", exe, "--json"] if exe else [options.dll]
    who = "tarnelcpu.exe --json" if exe else "PE loader"
    if registry_mhz is not None:
        who += f" with ~MHz {registry_mhz}"
    status, out, err = run_under(options.qemu, listed, command, workdir)
    # A measurement that found nothing is made once more, as a later call of
    # the export would make it; a second 0 fails below.
    if measured_nothing(row, registry_mhz, status, out):
        result.notes.append(f"{who}: the measurement found no speed; measured once more")
        status, out, err = run_under(options.qemu, listed, command, workdir)
    if exe and registry_mhz is None:
        result.exe_json = (status, out, err)
    answers = check_answers(result, who, row, probe, status, out, err)
    if answers is None:
        return
    if result.host_answers is not None:
        result.errors += differing_keys(answers, result.host_answers, who, "the freestanding host")
    speed = answers["CPU_GetProcessorSpeed"]
    result.errors += [f"{who}: {e}" for e in loader_speed_errors(row, result, registry_mhz, speed)]
    if exe:
        result.exe_name = answers["CPU_GetProcessorNameWithSuffixes"]
        if registry_mhz is None:
            result.exe_speed = speed
        return
    result.loader_name = answers["CPU_GetProcessorNameWithSuffixes"]
    result.loader_speed[registry_mhz] = speed


def match_rows(listed, rows, qemu):
    """(name, alias_of, row) for each listed model, and the table's mismatches with the list."""
    work, problems = [], []
    for name, alias_of in listed:
        row = rows.get(alias_of or name)
        if row is None:
            problems.append(f"{name}: listed by {qemu} but has no row in model_table.py")
        else:
            work.append((name, alias_of, row))
    for model in sorted(set(rows) - {alias_of or name for name, alias_of in listed}):
        problems.append(f"{model}: has a row but {qemu} does not list it")
    return work, problems


def check_aliases(work, results):
    """An alias must give the very probe answers of the model it stands for."""
    probe_of = {result.listed: result.probe_text for result in results}
    for (_, alias_of, _), result in zip(work, results):
        if alias_of and result.probe_text is not None and result.probe_text != probe_of.get(alias_of):
            result.errors.append(f"the probe answers differently from {alias_of}, of which it is an alias")


def print_report(results, options):
    """One line a model: the DLL's name through the loader (every other
    program's must be the same), the speeds of the freestanding host, of
    the DLL without a "~MHz" value and with one, of the freestanding tool,
    of tarnelcpu.exe and of the DLL through tarnelcpu.exe --library, the
    path the measurement took, how the static tool did and how many of
    tarnelcpu.exe's outputs were what they must be."""
    def speed(value):
        return "-" if value is None else str(value)

    print("Speeds in MHz: host, the freestanding host; DLL, TarnelCpu.dll through the loader, and ~MHz with the "
          f"registry's {REGISTRY_MHZ}; tool, the freestanding tool's --json; exe, tarnelcpu.exe --json; lib, "
          "tarnelcpu.exe --library TarnelCpu.dll --json.")
    if options.exe and options.freestanding_tool:
        print("tarnelcpu.exe's outputs: " + "; ".join(command for command, *_ in EXE_COMMANDS) + ".")
    print(f"{'model':27} {'TarnelCpu.dll name (with suffixes)':47} {'host':>6} {'DLL':>6} {'~MHz':>6} "
          f"{'tool':>6} {'exe':>6} {'lib':>6}  speed path; static tool" + ("; tarnelcpu.exe" if options.exe else ""))
    for result in results:
        name = next((n for n in (result.loader_name, result.host_name) if n is not None), "-")
        if not options.static_tool:
            static = "not built"
        elif result.static_note:
            static = result.static_note
        elif result.static_name is None:
            static = "-"
        else:
            static = "same name" if result.static_name == result.host_name else repr(result.static_name)
        exe = ""
        if options.exe:
            if result.exe_name is None:
                exe = "; tarnelcpu.exe: -"
            else:
                exe = "; tarnelcpu.exe: " + ("same name" if result.exe_name == name else repr(result.exe_name))
            if options.freestanding_tool:
                exe += f", {result.exe_agreed} of {len(EXE_COMMANDS)} outputs as they must be"
        print(f"{result.label:27} {name:47} {speed(result.host_speed):>6} {speed(result.loader_speed.get(None)):>6} "
              f"{speed(result.loader_speed.get(REGISTRY_MHZ)):>6} {speed(result.tool_speed):>6} "
              f"{speed(result.exe_speed):>6} {speed(result.library_speed):>6}  {result.path}; static tool: {static}{exe}")


def read_imports(image):
    """[(DLL, [function, ...])] of a PE image's import table."""
    with open(image, "rb") as file:
        return [(dll, [name for name, _, _ in functions]) for dll, _, functions in Image(file.read()).imports()]


def print_exe_imports(imports):
    """The functions tarnelcpu.exe imports: the loader bound every one of
    them to a stand-in, or it would have refused the program."""
    print("\ntarnelcpu.exe's imports, each bound to the loader's stand-in:")
    for dll, functions in imports:
        print(f"  {dll}: {', '.join(functions)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qemu", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--freestanding-host", required=True)
    parser.add_argument("--pe-loader", required=True)
    parser.add_argument("--dll", required=True, help="TarnelCpu.dll, run through the PE loader")
    parser.add_argument("--static-tool")
    parser.add_argument("--exe", help="tarnelcpu.exe, run through the PE loader; skipped when not given")
    parser.add_argument("--freestanding-tool", help="tarnelcpu built on the freestanding runtime")
    parser.add_argument("--corpus", help="the dumps tarnelcpu.exe and the freestanding tool replay")
    parser.add_argument("--vendor-table", required=True, help="tarnel_print_table, which prints the vendor table")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    options = parser.parse_args()
    if options.exe and options.freestanding_tool and not options.corpus:
        parser.error("--exe with --freestanding-tool needs --corpus, the dumps both replay")
    # The programs run in a scratch directory, so their paths must not be relative.
    for attribute in ("probe", "freestanding_host", "pe_loader", "dll", "static_tool", "exe", "freestanding_tool",
                      "corpus"):
        if getattr(options, attribute):
            setattr(options, attribute, os.path.abspath(getattr(options, attribute)))

    try:
        listed = listed_models(options.qemu)
    except (OSError, RuntimeError) as error:
        print(f"cannot list the emulator's models ({error}); scripts/setup installs qemu-user")
        return 1
    vendors = {row["vendor"].lower(): row for row in tables.read(options.vendor_table, "vendors")}
    work, problems = match_rows(listed, {fields[0]: Row(*fields, vendors) for fields in MODELS}, options.qemu)

    exe_imports = read_imports(options.exe) if options.exe else []
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as workdir, concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        if options.exe:
            # The program loads TarnelCpu.dll from its own directory: the
            # DLL under test is put beside a copy of it.
            folder = os.path.join(workdir, "exe")
            os.mkdir(folder)
            shutil.copy(options.dll, os.path.join(folder, "TarnelCpu.dll"))
            options.exe = shutil.copy(options.exe, folder)
            if options.freestanding_tool:
                make_walk(workdir, options.corpus)
        results = list(pool.map(lambda item: check_model(options, item[0], item[2], workdir), work))
        variants = [(label, Row(cpu, *fields, vendors)) for label, cpu, *fields in VARIANTS]
        variant_results = list(pool.map(lambda item: check_model(options, item[1].model, item[1], workdir,
                                                                 label=item[0]), variants))
    elapsed = time.monotonic() - started
    check_aliases(work, results)
    results += variant_results

    print_report(results, options)
    failed = [result for result in results if result.errors]
    if problems or failed:
        print("\nFailures:")
        for problem in problems:
            print("  " + problem)
        for result in failed:
            for error in result.errors:
                print(f"  {result.label}: {error}")
    notes = [f"  {result.label}: {note}" for result in results for note in result.notes]
    if notes:
        print("\nNotes:\n" + "\n".join(notes))
    if not options.static_tool:
        print("\nThe statically linked tool was not built: only the freestanding host ran.")
    if not options.exe:
        print("\ntarnelcpu.exe was not given (--exe): only the DLL ran through the PE loader.")
    elif any(result.exe_name is not None for result in results):
        print_exe_imports(exe_imports)
    if not options.freestanding_tool:
        print("\nThe freestanding tool was not given (--freestanding-tool): tarnelcpu.exe's outputs were not compared.")
    print(f"\n{len(results)} models and variants in {elapsed:.1f} s, {options.jobs} at a time; "
          f"the DLL ran without a \"~MHz\" value and with {REGISTRY_MHZ}")
    print(f"\n{len(results) - len(failed)} passed, {len(failed) + len(problems)} failed")
    return 1 if problems or failed else 0


if __name__ == "__main__":
    sys.exit(main())
