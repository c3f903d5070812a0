#!/usr/bin/env python3
"""Checks the Windows kit (the .zip, or an install of the Windows build laid
out the same way) as Windows developers take it:

- its files: the DLL with its link map, both import libraries, the .def,
  the header, the CMake package, tarnelcpu.exe, README-Windows.txt with
  Windows line ends, LICENSE;
- a host without a C runtime (windows_kit/kit_host.c) linked against it with
  each toolchain's default settings: clang-cl and lld-link (with its
  default /SAFESEH) against lib/TarnelCpu.lib; mingw-w64 against
  lib/TarnelCpu.lib and, by -lTarnelCpu, lib/libTarnelCpu.dll.a; and built
  by CMake with find_package(TarnelCpu 1.0 REQUIRED) under a clang-cl
  toolchain (which must be given TarnelCpu.lib) and a mingw-w64 one (which
  must be given libTarnelCpu.dll.a);
- each of them run under Wine beside the kit's DLL, and what the exports
  returned compared with what a host that loads the DLL by LoadLibrary
  reports (tarnel_wine_host --json), as is the kit's tarnelcpu.exe --json.

    check_windows_kit.py --source SOURCE-DIR --cmake CMAKE --work DIR
                         --reference tarnel_wine_host.exe [--wine WORD]...
                         (--zip FILE | --kit DIR | --install-from BUILD-DIR [--config CONFIG])
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
import check_link_map  # noqa: E402
from checks import Checks  # noqa: E402
import pe_image  # noqa: E402
import report_keys  # noqa: E402

TIME_LIMIT_SECONDS = 120
HOST_SOURCE = os.path.join(HERE, "windows_kit")  # kit_host.c, kernel32.def and its CMake project
LLVM_DIRS = ["/usr/lib/llvm-14/bin"]  # where Debian keeps LLVM 14's programs without a suffix
MINGW_CC = "i686-w64-mingw32-gcc"

# What the kit holds, relative to its top folder.
KIT_FILES = [
    "bin/TarnelCpu.dll",
    "bin/TarnelCpu.map",
    "bin/tarnelcpu.exe",
    "include/tarnelcpu.h",
    "lib/TarnelCpu.lib",
    "lib/libTarnelCpu.dll.a",
    "lib/TarnelCpu.def",
    "lib/cmake/TarnelCpu/TarnelCpuConfig.cmake",
    "README-Windows.txt",
    "LICENSE",
]



def program(*names):
    """The first of `names` found on PATH or in LLVM's own folder."""
    for name in names:
        found = shutil.which(name) or shutil.which(name, path=os.pathsep.join(LLVM_DIRS))
        if found:
            return found
    raise RuntimeError("none of %s is installed (scripts/setup test)" % ", ".join(names))


def run(command, cwd=None):
    """Runs a build step; (whether it succeeded, its output)."""
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=TIME_LIMIT_SECONDS)
    return result.returncode == 0, result.stdout.decode(errors="replace")


def tail(text, lines=15):
    return "\n      " + "\n      ".join(text.strip().splitlines()[-lines:])


# --- the kit's files -------------------------------------------------------------------
def check_files(kit, c):
    missing = [f for f in KIT_FILES if not os.path.isfile(os.path.join(kit, f))]
    c.check(not missing, "the kit holds " + ", ".join(KIT_FILES), "missing " + ", ".join(missing))
    c.check(not os.path.exists(os.path.join(kit, "README.md")),
            "the kit's readme is README-Windows.txt, not the repository's README.md")

    readme_path = os.path.join(kit, "README-Windows.txt")
    if os.path.isfile(readme_path):
        with open(readme_path, "rb") as f:
            readme = f.read()
        bare = readme.replace(b"\r\n", b"").count(b"\n")
        c.check(readme.endswith(b"\r\n") and bare == 0 and b"\r\n" in readme,
                "README-Windows.txt ends every line in CR LF", "%d lines end in LF alone" % bare)
        c.check(all(b < 0x80 for b in readme), "README-Windows.txt is ASCII")
        text = readme.decode("latin-1")
        told = ["TarnelCpu.lib", "-lTarnelCpu", "find_package(TarnelCpu 1.0 REQUIRED)", "cdecl", "Visual Basic",
                "tarnelcpu --dump > mycpu.txt", "tarnelcpu --json"]
        untold = [needle for needle in told if needle not in text]
        c.check(not untold, "README-Windows.txt tells of " + ", ".join(told), "not of " + ", ".join(untold))
        c.check("@PROJECT_VERSION@" not in text, "README-Windows.txt has its version filled in")

    # The link maps name the images' code at the images' addresses.
    for image, link_map in (("bin/TarnelCpu.dll", "bin/TarnelCpu.map"), ("bin/tarnelcpu.exe", "bin/tarnelcpu.map")):
        image_path, map_path = os.path.join(kit, image), os.path.join(kit, link_map)
        if not os.path.isfile(map_path) or not os.path.isfile(image_path):
            if image == "bin/tarnelcpu.exe":
                print("      %s: no link map in this kit" % image)
            continue
        with open(map_path, encoding="latin-1") as f:
            found = list(check_link_map.problems(pe_image.read(image_path), check_link_map.symbols_of(f.read())))
        c.check(not found, "%s names the code of %s at its addresses" % (link_map, image), "; ".join(found[:4]))


# --- the hosts -----------------------------------------------------------------------------
class Builds:
    """Builds kit_host.exe against the kit in each way a developer would."""

    def __init__(self, kit, work, source, cmake):
        self.kit, self.work, self.source, self.cmake = kit, work, source, cmake
        self.include = os.path.join(kit, "include")
        self.lib = os.path.join(kit, "lib")
        self.host_c = os.path.join(HOST_SOURCE, "kit_host.c")

    def folder(self, name):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def lld_link(self, out):
        """clang-cl and lld-link with their defaults, against lib/TarnelCpu.lib;
        KERNEL32's import library made from the host's small .def."""
        clang_cl, lld_link = program("clang-cl", "clang-cl-14"), program("lld-link", "lld-link-14")
        dlltool = program("llvm-dlltool", "llvm-dlltool-14")
        steps = [
            # "--" ends the options: clang-cl reads an argument that starts with / as one.
            [clang_cl, "--target=i686-pc-windows-msvc", "/nologo", "/c", "/O2", "/W4", "/WX", "/GS-", "/Zl",
             "-I", self.include, "/Fo" + os.path.join(out, "kit_host.obj"), "--", self.host_c],
            [dlltool, "-k", "-m", "i386", "-d", os.path.join(HOST_SOURCE, "kernel32.def"),
             "-l", os.path.join(out, "kernel32.lib")],
            [lld_link, "/nologo", "/NODEFAULTLIB", "/ENTRY:KitHostStart", "/SUBSYSTEM:CONSOLE",
             "/OUT:" + os.path.join(out, "kit_host.exe"), os.path.join(out, "kit_host.obj"),
             os.path.join(self.lib, "TarnelCpu.lib"), os.path.join(out, "kernel32.lib")],
        ]
        return self._steps(out, steps)

    def mingw(self, out, libraries, used):
        """mingw-w64's gcc without its start-up files or C library; `used` is
        the import library ld must have read (its --trace names it)."""
        command = [MINGW_CC, "-std=c99", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-nostdlib",
                   "-Wl,-e,_KitHostStart", "-Wl,--trace", "-I", self.include, self.host_c] + libraries + [
                   "-lkernel32", "-o", os.path.join(out, "kit_host.exe")]
        built, output = self._steps(out, [command])
        if built and used not in output:
            return False, "ld did not read %s:%s" % (used, tail(output))
        return built, output

    def cmake_consumer(self, out, toolchain, expected_library):
        """The windows_kit CMake project: find_package(TarnelCpu 1.0 REQUIRED)
        under `toolchain`; the import library the package gave it must be
        `expected_library`."""
        package_dir = os.path.join(self.kit, "lib", "cmake", "TarnelCpu")
        # The package is found from the kit's folder, as README-Windows.txt
        # tells; the mingw-w64 toolchain looks for packages only below its own
        # root, so there the package's folder is named.
        where = ("-DTarnelCpu_DIR=" + package_dir) if "mingw" in toolchain else ("-DCMAKE_PREFIX_PATH=" + self.kit)
        configure = [self.cmake, "-S", HOST_SOURCE, "-B", out, "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(self.source, "cmake", toolchain), where]
        built, output = self._steps(out, [configure, [self.cmake, "--build", out]])
        if not built:
            return built, output
        with open(os.path.join(out, "CMakeCache.txt")) as f:
            found = [line.split("=", 1)[1].strip() for line in f if line.startswith("TarnelCpu_DIR:")]
        if [os.path.realpath(d) for d in found] != [os.path.realpath(package_dir)]:
            return False, "find_package found TarnelCpu in %s, not in the kit" % found
        with open(os.path.join(out, "import-library.txt")) as f:
            given = f.read().strip()
        if os.path.realpath(given) != os.path.realpath(os.path.join(self.lib, expected_library)):
            return False, "find_package gave %s, not the kit's lib/%s" % (given, expected_library)
        return True, output

    def _steps(self, out, steps):
        output = ""
        for step in steps:
            ok, text = run(step, cwd=out)
            output += text
            if not ok:
                return False, "%s failed:%s" % (os.path.basename(step[0]), tail(text))
        shutil.copy(os.path.join(self.kit, "bin", "TarnelCpu.dll"), out)
        return True, output


def report_of(wine, exe, arguments=()):
    """What a program printed as JSON under Wine, or an error text."""
    result = subprocess.run(list(wine) + [exe] + list(arguments), cwd=os.path.dirname(exe), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIME_LIMIT_SECONDS,
                            env=dict(os.environ, WINEDEBUG="-all"))
    errors = result.stderr.decode("latin-1").strip()
    if result.returncode != 0:
        return None, "exit status %d%s" % (result.returncode, tail(errors) if errors else "")
    try:
        return json.loads(result.stdout.decode("ascii")), errors
    except (UnicodeDecodeError, ValueError) as error:
        return None, "not one JSON object: %s: %r" % (error, result.stdout[:200])


def differences(reference, report):
    found = []
    for key in report_keys.DLL_EXPORT_KEYS:
        if key not in report:
            found.append("no %s" % key)
        elif report[key] != reference.get(key) or type(report[key]) is not type(reference.get(key)):
            found.append("%s %r, the LoadLibrary host's %r" % (key, report[key], reference.get(key)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--wine", action="append", default=[])
    parser.add_argument("--zip")
    parser.add_argument("--kit")
    parser.add_argument("--install-from")
    parser.add_argument("--config", default="")
    arguments = parser.parse_args()
    wine = arguments.wine or ["wine"]
    work = os.path.abspath(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    c = Checks()

    kit = arguments.kit
    if arguments.zip:
        # One folder named as the archive, so that unpacking it puts nothing loose.
        with zipfile.ZipFile(arguments.zip) as archive:
            tops = sorted({name.split("/")[0] for name in archive.namelist()})
            expected = os.path.splitext(os.path.basename(arguments.zip))[0]
            if not c.check(tops == [expected], "the .zip holds one folder, %s" % expected, "it holds %s" % tops):
                return 1
            archive.extractall(os.path.join(work, "zip"))
        kit = os.path.join(work, "zip", expected)
    elif arguments.install_from:
        # The components the .zip holds, installed one by one as cpack does.
        kit = os.path.join(work, "kit")
        for component in ("runtime", "development", "tool"):
            command = [arguments.cmake, "--install", arguments.install_from, "--prefix", kit, "--component",
                       component] + (["--config", arguments.config] if arguments.config else [])
            installed, output = run(command)
            if not c.check(installed, "cmake --install of the %s component" % component, tail(output)):
                return 1
    kit = os.path.abspath(kit)
    print("      the kit: %s" % kit)
    check_files(kit, c)

    # The reference: the LoadLibrary host beside the kit's DLL.
    reference_dir = os.path.join(work, "reference")
    os.makedirs(reference_dir)
    shutil.copy(arguments.reference, reference_dir)
    shutil.copy(os.path.join(kit, "bin", "TarnelCpu.dll"), reference_dir)
    reference, detail = report_of(wine, os.path.join(reference_dir, os.path.basename(arguments.reference)), ["--json"])
    if not c.check(reference is not None, "the LoadLibrary host reports on the kit's DLL", detail):
        return 1
    print("      the LoadLibrary host: %s" % json.dumps(reference))

    builds = Builds(kit, work, os.path.abspath(arguments.source), arguments.cmake)
    lib = os.path.join(kit, "lib")
    # how the host is built                                   its folder      the build
    cases = [
        ("clang-cl and lld-link, lib/TarnelCpu.lib",          "lld-link",      lambda out: builds.lld_link(out)),
        ("mingw-w64, lib/TarnelCpu.lib",                      "mingw-lib",     lambda out: builds.mingw(
            out, [os.path.join(lib, "TarnelCpu.lib")], "TarnelCpu.lib")),
        ("mingw-w64, -lTarnelCpu (lib/libTarnelCpu.dll.a)",   "mingw-dll-a",   lambda out: builds.mingw(
            out, ["-L", lib, "-lTarnelCpu"], "libTarnelCpu.dll.a")),
        ("CMake, clang-cl toolchain, given TarnelCpu.lib",    "cmake-clang-cl", lambda out: builds.cmake_consumer(
            out, "i686-pc-windows-msvc-clang-cl.cmake", "TarnelCpu.lib")),
        ("CMake, mingw-w64 toolchain, given libTarnelCpu.dll.a", "cmake-mingw", lambda out: builds.cmake_consumer(
            out, "i686-w64-mingw32.cmake", "libTarnelCpu.dll.a")),
    ]
    for what, folder, build in cases:
        out = builds.folder(folder)
        built, detail = build(out)
        if not c.check(built, "%s: builds with the toolchain's defaults" % what, detail):
            continue
        report, detail = report_of(wine, os.path.join(out, "kit_host.exe"))
        if c.check(report is not None, "%s: runs under Wine" % what, detail):
            found = differences(reference, report)
            c.check(not found, "%s: the exports give what the LoadLibrary host reports" % what, "; ".join(found))

    # The kit's tool reports what the DLL does.
    tool, detail = report_of(wine, os.path.join(kit, "bin", "tarnelcpu.exe"), ["--json"])
    if c.check(tool is not None, "the kit's tarnelcpu.exe --json runs under Wine", detail):
        found = differences(reference, tool)
        c.check(not found, "the kit's tarnelcpu.exe reports what the LoadLibrary host does", "; ".join(found))

    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
