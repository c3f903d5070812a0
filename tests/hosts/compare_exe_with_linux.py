#!/usr/bin/env python3
"""tarnelcpu.exe under Wine against the Linux tool built from the same
sources: for the same input, given the same way (paths relative to the
working folder, with '/'), both print the same bytes on standard output and
on standard error, once the exe's CR LF line ends are made LF, and end with
the same status. The exe ends every line with CR LF. Compared:

- the whole corpus folder, with and without --json, and both with
  --explain (the .json files in it are no dumps, so both also name each of
  them on standard error): the Host line and the reasons included;
- --replay DUMP --dump of each dump of the corpus;
- dumps whose names hold characters outside ASCII (é, CJK), a space, and a
  folder of such names, with and without --json: the same names in UTF-8.
- --diff, with and without --json: a Pentium against a Pentium MMX, the
  hybrid Raptor Lake's processor 0 against 16, two dumps named outside
  ASCII, and a file that is no dump.

The Linux tool is --linux-tool, or built here: the tool alone, configured
with CMAKE and the machine's own compiler into WORK.

    compare_exe_with_linux.py [--wine WORD]... --exe tarnelcpu.exe --corpus DIR
                              (--linux-tool TOOL | --source DIR --cmake CMAKE --work DIR [--generator G])
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

TIME_LIMIT_SECONDS = 120
BUILD_TIME_LIMIT_SECONDS = 900
NAMED_DUMPS = ["é.txt", "处理器.txt", "dumps é/é.txt", "dumps é/中.txt", "my dump.txt"]
NAMED_ARGUMENTS = ["é.txt", "处理器.txt", "dumps é", "my dump.txt"]


def build_linux_tool(arguments):
    """The Linux tool of these sources, built into WORK (again only where
    the sources changed)."""
    build = os.path.join(arguments.work, "linux-tool")
    configure = [arguments.cmake, "-S", arguments.source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 "-DTARNELCPU_TESTS=OFF", "-DTARNELCPU_TOOLS=ON"]
    if arguments.generator and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        configure += ["-G", arguments.generator]
    # The machine's own compilers, whatever the cross build around this test uses.
    env = {k: v for k, v in os.environ.items() if k not in ("CC", "CXX", "CMAKE_TOOLCHAIN_FILE")}
    for command in (configure, [arguments.cmake, "--build", build, "--target", "tarnelcpu-tool", "-j",
                                str(os.cpu_count() or 2)]):
        result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=BUILD_TIME_LIMIT_SECONDS)
        if result.returncode != 0:
            sys.exit("FAIL  %s: exit status %d\n%s" % (" ".join(command), result.returncode,
                                                      result.stdout.decode(errors="replace")[-3000:]))
    return os.path.join(build, "tools", "tarnelcpu", "tarnelcpu")


def run(command, cwd, wine=None):
    env = dict(os.environ, WINEDEBUG="-all")
    if wine:
        # Wine reads the Unix command line and file names in the locale's
        # character set: UTF-8, as the names are written.
        env["LC_ALL"] = "C.UTF-8"
        command = list(wine) + command
    return subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIME_LIMIT_SECONDS)


def compare(c, what, exe_result, linux_result):
    """Both results the same but for the exe's CR LF line ends, which it must have."""
    problems = []
    for stream in ("stdout", "stderr"):
        exe_bytes, linux_bytes = getattr(exe_result, stream), getattr(linux_result, stream)
        if exe_bytes.replace(b"\r\n", b"").count(b"\n"):
            problems.append("the exe's %s has lines ending in LF alone" % stream)
        plain = exe_bytes.replace(b"\r\n", b"\n")
        if plain != linux_bytes:
            at = next((i for i, (a, b) in enumerate(zip(plain, linux_bytes)) if a != b),
                      min(len(plain), len(linux_bytes)))
            problems.append("%s differs from byte %d: exe %r, Linux %r" % (
                stream, at, plain[max(0, at - 40):at + 40], linux_bytes[max(0, at - 40):at + 40]))
    if exe_result.returncode != linux_result.returncode:
        problems.append("exit status %d from the exe, %d from the Linux tool" % (exe_result.returncode,
                                                                                 linux_result.returncode))
    return c.check(not problems, what, "; ".join(problems))


def lay_out_named_dumps(work, dump):
    folder = os.path.join(work, "names")
    shutil.rmtree(folder, ignore_errors=True)
    for name in NAMED_DUMPS:
        target = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(dump, target)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="append", default=[])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--linux-tool")
    parser.add_argument("--source")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator")
    parser.add_argument("--work")
    arguments = parser.parse_args()
    if not arguments.linux_tool and not (arguments.source and arguments.work):
        parser.error("give --linux-tool, or --source and --work to build it")
    wine = arguments.wine or ["wine"]
    exe = os.path.abspath(arguments.exe)
    linux = os.path.abspath(arguments.linux_tool or build_linux_tool(arguments))
    corpus = os.path.abspath(arguments.corpus)
    above, corpus_name = os.path.dirname(corpus), os.path.basename(corpus)
    dumps = sorted(glob.glob(os.path.join(corpus, "*.txt")))
    names = lay_out_named_dumps(arguments.work or os.path.dirname(exe), dumps[0])

    # (what, arguments, working folder)
    cases = [
        ("--replay %s/" % corpus_name, ["--replay", corpus_name], above),
        ("--json --replay %s/" % corpus_name, ["--json", "--replay", corpus_name], above),
        ("--explain --replay %s/" % corpus_name, ["--explain", "--replay", corpus_name], above),
        ("--json --explain --replay %s/" % corpus_name, ["--json", "--explain", "--replay", corpus_name], above),
    ]
    for dump in dumps:
        relative = "%s/%s" % (corpus_name, os.path.basename(dump))
        cases.append(("--replay %s --dump" % relative, ["--replay", relative, "--dump"], above))
    cases += [
        ("--replay %s" % ", ".join(NAMED_ARGUMENTS), ["--replay"] + NAMED_ARGUMENTS, names),
        ("--json --replay %s" % ", ".join(NAMED_ARGUMENTS), ["--json", "--replay"] + NAMED_ARGUMENTS, names),
    ]
    p54c, p55c = "%s/intel-p54c-0526.cpuid-r.txt" % corpus_name, "%s/intel-p55c-mmx-0543.cpuid-r.txt" % corpus_name
    hybrid = "archive/GenuineIntel00B0671_RaptorLake_01_CPUID.txt"
    not_a_dump = "%s/intel-p54c-0526.cpuid-r.json" % corpus_name
    for json_option in ([], ["--json"]):
        cases += [
            (" ".join(json_option + ["--diff P54C P55C"]), json_option + ["--diff", p54c, p55c], above),
            (" ".join(json_option + ["--diff", hybrid, hybrid, "--cpu 0,16"]),
             json_option + ["--diff", hybrid, hybrid, "--cpu", "0,16"], above),
            (" ".join(json_option + ["--diff é.txt 处理器.txt"]), json_option + ["--diff", "é.txt", "处理器.txt"], names),
        ]
    cases.append(("--diff of a file that is no dump", ["--diff", not_a_dump, p55c], above))

    c = Checks()
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        exe_results = list(pool.map(lambda case: run([exe] + case[1], case[2], wine), cases))
    for (what, words, folder), exe_result in zip(cases, exe_results):
        compare(c, "tarnelcpu.exe %s as the Linux tool" % what, exe_result, run([linux] + words, folder))
    # The comparison means something only where both replayed: the corpus
    # folder gives reports, and errors for its .json files alone.
    whole = exe_results[0].stdout.replace(b"\r\n", b"\n")
    c.check(whole.count(b"\nSource ") + whole.startswith(b"Source ") == len(dumps),
            "the corpus folder gives %d reports" % len(dumps))
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
