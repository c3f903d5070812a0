#!/usr/bin/env python3
"""One binding (bindings/) against libraries, as its users take it: the
binding installed or built as its readme says, then run against each
library given, each alone in a folder as libtarnelcpu.so.1 (what the runtime
package holds) and found by the dynamic loader. What it reports must be what
`tarnelcpu --json --library` reports through the same library, key for key.

    check_bindings.py --tool TOOL --work DIR --library NAME=FILE... LANGUAGE [OPTIONS]

    python  --python PYTHON --source bindings/python --wheel WHEEL
            [--lacking-library FILE] [--other-python PYTHON]
            installed with pip, offline, each into a new virtual environment:
            from the source by Debian's PYTHON, its build backend from
            Debian's wheels; the wheel by Debian's PYTHON and by the first
            other python3 on PATH (skipped, saying so, where there is none);
            for each, report() against the tool's whole report, and each
            function against its key; a library without an export, and an
            empty path, refused
    csharp  --mcs MCS --mono MONO --source bindings/csharp/TarnelCpu.cs --program report.cs
    pascal  --fpc FPC --source bindings/pascal --program report.pas --link-dir DIR
            (the folder of the libtarnelcpu.so that Free Pascal links by name)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing may be written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402
import report_keys  # noqa: E402

# Where Debian keeps the wheels of pip, setuptools and wheel
# (python3-pip-whl, python3-setuptools-whl, python3-wheel-whl).
DEBIAN_WHEELS = "/usr/share/python-wheels"

# Prints the binding's report, then each module function's result by its
# key: the functions whose docstrings begin with an export's name ("CPU_GetVendor:
# ..."), a text with suffixes' once without them and once with them
# (add_suffixes=True, under its name + "WithSuffixes").
PYTHON_REPORT = r"""
import inspect, json, sys, tarnelcpu
functions = {}
for _, function in inspect.getmembers(tarnelcpu, inspect.isfunction):
    export = (function.__doc__ or "").split(":")[0]
    if not export.startswith("CPU_"):
        continue
    functions[export] = function()
    if "add_suffixes" in inspect.signature(function).parameters:
        functions[export + "WithSuffixes"] = function(add_suffixes=True)
explicit = tarnelcpu.Library(sys.argv[1]).report() if len(sys.argv) > 1 else None
print(json.dumps({"report": list(tarnelcpu.report().items()), "functions": functions,
                  "explicit": list(explicit.items()) if explicit else None}))
"""

# Prints what a call raises: "LibraryNotFound: ..." is the one answer wanted.
PYTHON_REFUSED = r"""
import tarnelcpu
try:
    %s
    print("no error")
except Exception as problem:
    print("%%s: %%s" %% (type(problem).__name__, problem))
"""

# Whether the system's dynamic loader finds a TarnelCpu library by itself.
PYTHON_LOADER_FINDS = r"""
import ctypes, sys
try:
    ctypes.CDLL("libtarnelcpu.so.1")
except OSError:
    sys.exit(1)
"""


def run(command, environment=None, cwd=None):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment, cwd=cwd)
    return result.returncode, result.stdout.decode("utf-8", "backslashreplace")


def loader_environment(folder):
    environment = dict(os.environ)
    environment["LD_LIBRARY_PATH"] = folder
    return environment


def lines_to_values(output):
    """A report program's "key=value" lines: numbers in decimal, texts as
    "x:" and two hexadecimal digits a byte."""
    values = {}
    for line in output.splitlines():
        key, _, value = line.partition("=")
        values[key] = bytes.fromhex(value[2:]).decode("latin-1") if value.startswith("x:") else int(value)
    return values


def differences(expected, actual, keys):
    return ["%s: %r, the tool %r" % (key, actual.get(key), expected.get(key))
            for key in keys if actual.get(key) != expected.get(key)]


# --- each binding: prepares it once, then gives a function that reports through
# the library in a folder --------------------------------------------------------

def real_executable(python):
    """The interpreter a command runs, with its links resolved (a pyenv shim
    runs another file), or None where it does not run."""
    status, output = run([python, "-c", "import os, sys; print(os.path.realpath(sys.executable))"])
    return output.strip() if status == 0 else None


def other_python(debian_python):
    """The first python3 on PATH that is not Debian's interpreter."""
    debian = real_executable(debian_python)
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(folder, "python3")
        if folder and os.access(candidate, os.X_OK):
            found = real_executable(candidate)
            if found and found != debian:
                return candidate
    return None


def python_version(python):
    status, output = run([python, "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3])"])
    return output.strip() if status == 0 else "?"


def python_install(venv, label, interpreter, requirement, pip_options, work, checks):
    """A new virtual environment of interpreter in venv with the binding
    installed by pip from requirement, offline and with no configuration of
    this machine's; its python, or None."""
    status, output = run([interpreter, "-m", "venv", venv])
    if not checks.check(status == 0, "python, %s: a virtual environment" % label, output):
        return None
    python = os.path.join(venv, "bin", "python")
    environment = dict(os.environ, PIP_CONFIG_FILE=os.devnull)
    for variable in ("PIP_FIND_LINKS", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PYTHONPATH"):
        environment.pop(variable, None)
    status, output = run([python, "-m", "pip", "install", "--no-index"] + pip_options + [requirement], environment)
    if not checks.check(status == 0, "python, %s: pip installs it offline" % label, output):
        return None
    status, output = run([python, "-c", "import tarnelcpu, sys; print(tarnelcpu.__file__)"], cwd=work)
    checks.check(status == 0 and output.startswith(venv),
                 "python, %s: the virtual environment imports the installed package" % label, output)
    return python


def check_python_refusals(label, python, arguments, work, checks):
    """Without a library the loader can find, the first call names what it
    looked for, and importing still works; a library by the name that lacks
    an export, found by the loader and given by path, and an empty path:
    each LibraryNotFound, saying why."""
    empty = os.path.join(work, "no-library")
    os.makedirs(empty, exist_ok=True)
    if run([python, "-c", PYTHON_LOADER_FINDS], loader_environment(empty))[0] != 0:
        status, output = run([python, "-c", PYTHON_REFUSED % "tarnelcpu.get_vendor()"], loader_environment(empty),
                             cwd=work)
        checks.check(status == 0 and output.startswith("LibraryNotFound: ") and "libtarnelcpu.so.1" in output,
                     "python, %s: without a library, the first call raises LibraryNotFound naming "
                     "libtarnelcpu.so.1" % label, output)
    else:
        print("      (the system's loader finds a libtarnelcpu.so.1 of its own: the case of none is not tried)")
    if not arguments.lacking_library:
        return
    lacking = os.path.join(work, "lacking-library")
    os.makedirs(lacking, exist_ok=True)
    shutil.copyfile(arguments.lacking_library, os.path.join(lacking, "libtarnelcpu.so.1"))
    for what, call, holds in (
        ("a library found by the loader without CPU_GetVendor", "tarnelcpu.get_vendor()", ["CPU_GetVendor"]),
        ("a library given by path without CPU_GetVendor",
         "tarnelcpu.Library(%r)" % os.path.join(lacking, "libtarnelcpu.so.1"),
         ["CPU_GetVendor", "not a TarnelCpu library"]),
        ("Library('')", "tarnelcpu.Library('')", ["empty"]),
    ):
        status, output = run([python, "-c", PYTHON_REFUSED % call], loader_environment(lacking), cwd=work)
        checks.check(status == 0 and output.startswith("LibraryNotFound: ") and all(w in output for w in holds),
                     "python, %s: %s raises LibraryNotFound saying %s" % (label, what, ", ".join(holds)), output)


def prepare_python(arguments, work, checks):
    """The binding installed each way its readme gives: from the repository
    with Debian's interpreter (the build backend from Debian's wheels, which
    are made for that interpreter), and the wheel with Debian's and with the
    other python3 on PATH."""
    # pip builds in the tree it is given: a copy, so that the source stays clean.
    source = os.path.join(work, "python-source")
    shutil.copytree(arguments.source, source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    ways = [("source, Debian's Python %s" % python_version(arguments.python), arguments.python, source,
             ["--find-links", DEBIAN_WHEELS])]
    if checks.check(arguments.wheel and os.path.isfile(arguments.wheel), "python: the wheel was made",
                    "no wheel %r (make_wheel.py: Python 3.11 or later)" % arguments.wheel):
        ways.append(("wheel, Debian's Python %s" % python_version(arguments.python), arguments.python,
                     arguments.wheel, []))
        other = arguments.other_python or other_python(arguments.python)
        if other:
            ways.append(("wheel, %s %s" % (other, python_version(other)), other, arguments.wheel, []))
        else:
            print("      SKIPPED the wheel with another Python: no python3 on PATH but Debian's %s" % arguments.python)
    installs = []
    for number, (label, interpreter, requirement, pip_options) in enumerate(ways):
        venv = os.path.join(work, "venv-%d" % number)
        python = python_install(venv, label, interpreter, requirement, pip_options, work, checks)
        if python:
            check_python_refusals(label, python, arguments, work, checks)
            installs.append((label, python))
    if not installs:
        return None

    def report(folder, library):
        """Each install's report through the library: [(label, result, output)]."""
        results = []
        for label, python in installs:
            status, output = run([python, "-c", PYTHON_REPORT, library], loader_environment(folder), cwd=work)
            results.append((label, json.loads(output) if status == 0 else None, output))
        return results
    return report


def compare_python(name, expected, results, checks):
    # The tool's own keys (the host, which it finds by asking the processor
    # itself) are not the exports': report() has none of them.
    expected = {key: value for key, value in expected.items() if key not in report_keys.TOOL_OWN_KEYS}
    # JSON gives the (key, value) pairs back as lists.
    pairs = list(map(list, expected.items()))
    for label, result, output in results:
        what = "python (%s), %s" % (label, name)
        if not checks.check(result is not None, "%s: the binding reports" % what, output):
            continue
        checks.check(result["report"] == pairs, "%s: report() is the tool's --json report, keys in its order" % what,
                     "\n".join(differences(expected, dict(result["report"]), report_keys.KEYS)) or "the keys' order")
        checks.check(result["explicit"] == pairs, "%s: Library(path).report() the same" % what)
        missing = differences(expected, result["functions"], report_keys.EXPORT_KEYS)
        checks.check(not missing and sorted(result["functions"]) == sorted(report_keys.EXPORT_KEYS),
                     "%s: each function gives its key's value" % what,
                     "\n".join(missing) or "keys %s" % sorted(result["functions"]))


def prepare_csharp(arguments, work, checks):
    if not checks.check(arguments.mcs and os.path.exists(arguments.mcs) and arguments.mono,
                        "csharp: mcs and mono are there", "install mono-mcs (scripts/setup test)"):
        return None
    program = os.path.join(work, "report.exe")
    status, output = run([arguments.mcs, "-warnaserror+", "-out:" + program, arguments.source, arguments.program])
    if not checks.check(status == 0, "csharp: mcs compiles TarnelCpu.cs with a program, warnings as errors", output):
        return None
    return lambda folder, library: run_program([arguments.mono, program], folder)


def prepare_pascal(arguments, work, checks):
    if not checks.check(arguments.fpc and os.path.exists(arguments.fpc), "pascal: fpc is there",
                        "install fp-compiler (scripts/setup test)"):
        return None
    out = os.path.join(work, "pascal")
    os.makedirs(out, exist_ok=True)
    status, output = run([arguments.fpc, "-vewn", "-Sew", "-Fu" + arguments.source, "-FU" + out, "-FE" + out,
                          "-Fl" + arguments.link_dir, arguments.program])
    if not checks.check(status == 0, "pascal: fpc compiles the TarnelCpu unit with a program, warnings as errors",
                        output):
        return None
    program = os.path.join(out, os.path.splitext(os.path.basename(arguments.program))[0])
    status, output = run(["readelf", "-d", program])
    checks.check("Shared library: [libtarnelcpu.so.1]" in output, "pascal: the program needs libtarnelcpu.so.1",
                 output)
    return lambda folder, library: run_program([program], folder)


def run_program(command, folder):
    status, output = run(command, loader_environment(folder))
    if status != 0:
        return None, output
    return lines_to_values(output), output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("language", choices=["python", "csharp", "pascal"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--library", action="append", required=True, help="NAME=FILE")
    parser.add_argument("--source", required=True)
    parser.add_argument("--program")
    parser.add_argument("--python")
    parser.add_argument("--lacking-library", help="a library by the name without CPU_GetVendor (python)")
    parser.add_argument("--wheel", help="the binding's wheel (python)")
    parser.add_argument("--other-python", help="a python3 other than --python (python; else the first on PATH)")
    parser.add_argument("--mcs")
    parser.add_argument("--mono")
    parser.add_argument("--fpc")
    parser.add_argument("--link-dir")
    arguments = parser.parse_args()

    checks = Checks()
    work = os.path.abspath(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prepare = {"python": prepare_python, "csharp": prepare_csharp, "pascal": prepare_pascal}[arguments.language]
    report = prepare(arguments, work, checks)
    if report is None:
        return checks.finish()

    for pair in arguments.library:
        name, _, file = pair.partition("=")
        # The library alone in its folder, by the name the runtime package gives it.
        folder = os.path.join(work, "library-" + name)
        os.makedirs(folder)
        library = os.path.join(folder, "libtarnelcpu.so.1")
        shutil.copyfile(file, library)
        status, output = run([arguments.tool, "--json", "--library", library])
        if not checks.check(status == 0, "%s: the tool reports through it" % name, output):
            continue
        expected = json.loads(output)
        if arguments.language == "python":
            compare_python(name, expected, report(folder, library), checks)
        else:
            actual, output = report(folder, library)
            if not checks.check(actual is not None, "%s, %s: the binding reports" % (arguments.language, name),
                                output):
                continue
            missing = differences(expected, actual, report_keys.EXPORT_KEYS)
            checks.check(not missing and sorted(actual) == sorted(report_keys.EXPORT_KEYS),
                         "%s, %s: every export's result is the tool's" % (arguments.language, name),
                         "\n".join(missing) or "keys %s" % sorted(actual))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
