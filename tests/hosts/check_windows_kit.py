#!/usr/bin/env python3
"""Checks the Windows kit of one architecture (--arch i686 or x86_64: the
-win32 or the -win64 .zip, or an install of that Windows build laid out the
same way) as Windows developers take it:

- its files: the DLL with its link map, both import libraries, the static
  library, the .def, the header, the CMake package, tarnelcpu.exe, the
  toolchain files, the clang-cl example, the Python wheel,
  README-Windows.txt, LICENSE.txt and CHANGELOG.txt with Windows line ends,
  the .bas and .def the repository's bytes; the static library's imports
  (llvm-nm) as README-Windows.txt lists them;
- the static library: the exports its only global symbols, no COMDAT section;
- a host without a C runtime (windows_kit/kit_host.c) linked against it with
  each toolchain's default settings: clang-cl and lld-link (with its
  defaults, /SAFESEH on 32-bit) against lib/TarnelCpu.lib and the static
  lib/TarnelCpuStatic.lib; mingw-w64 against lib/TarnelCpu.lib, by
  -lTarnelCpu lib/libTarnelCpu.dll.a, and by -lTarnelCpuStatic the static
  library, each of the static links also with a program's own definitions
  of the library's internal names (static_names: in C++ for mingw-w64, in C
  by the names' symbols for clang-cl); and built by CMake with find_package(TarnelCpu 1.0 REQUIRED)
  under the kit's clang-cl toolchain (which must be given TarnelCpu.lib) and
  its mingw-w64 one (which must be given libTarnelCpu.dll.a, or with
  KIT_STATIC the static library);
- each of them run under Wine beside the kit's DLL, and what the exports
  returned compared with what a host that loads the DLL by LoadLibrary
  reports (tarnel_wine_host --json), as is the kit's tarnelcpu.exe --json;
- README-Windows.txt's commands as written, clang-cl-14's for the example
  (examples/clang-cl, no Windows SDK) with the DLL, the static library and
  the toolchain file among them, each program run under Wine;
- find_package from a program of the other architecture fails, naming the
  kit that program needs, and under clang-cl without TarnelCpu.lib, saying
  how to make it: each reason one string.

    check_windows_kit.py --source SOURCE-DIR --cmake CMAKE --work DIR --arch i686|x86_64
                         --reference tarnel_wine_host.exe [--wine WORD]...
                         (--zip FILE | --kit DIR | --install-from BUILD-DIR [--config CONFIG])
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing may be written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from programs import program  # noqa: E402
sys.path.insert(0, HERE)
import check_link_map  # noqa: E402
import check_so_symbols  # noqa: E402
from checks import Checks  # noqa: E402
import pe_image  # noqa: E402
import report_keys  # noqa: E402

TIME_LIMIT_SECONDS = 120
HOST_SOURCE = os.path.join(HERE, "windows_kit")  # kit_host.c, kernel32.def and its CMake project
NAMES_SOURCE = os.path.join(HERE, "static_names")  # a program's own definitions of the library's internal names

# What differs between the two kits, one row per architecture:
#   arch      bits  clang-cl target          llvm-dlltool machine  the other architecture
ARCHITECTURES = {
    "i686":   (32,  "i686-pc-windows-msvc",   "i386",               "x86_64"),
    "x86_64": (64,  "x86_64-pc-windows-msvc", "i386:x86-64",        "i686"),
}

# What the kit holds, relative to its top folder; ARCH is the architecture's.
KIT_FILES = [
    "bin/TarnelCpu.dll",
    "bin/TarnelCpu.map",
    "bin/tarnelcpu.exe",
    "include/tarnelcpu.h",
    "lib/TarnelCpu.lib",
    "lib/libTarnelCpu.dll.a",
    "lib/TarnelCpuStatic.lib",
    "lib/TarnelCpu.def",
    "lib/cmake/TarnelCpu/TarnelCpuConfig.cmake",
    "toolchains/ARCH-w64-mingw32.cmake",
    "toolchains/ARCH-pc-windows-msvc-clang-cl.cmake",
    "README-Windows.txt",
    "LICENSE.txt",
    "CHANGELOG.txt",
    "examples/clang-cl/first.c",
    "examples/clang-cl/memory.c",
    "examples/clang-cl/kernel32.def",
    "examples/clang-cl/advapi32.def",
    "examples/clang-cl/CMakeLists.txt",
]
# The Python binding's wheel, of any version: tarnelcpu-VERSION-py3-none-any.whl.
KIT_WHEEL = re.compile(r"^tarnelcpu-\d+\.\d+\.\d+-py3-none-any\.whl$")
# Visual Basic 6 is 32-bit only: its shim and module are in the 32-bit kit.
KIT_FILES_32_BIT = ["bin/TarnelCpuVB.dll", "bindings/vb6/TarnelCpu.bas"]
# The kit's texts, which Notepad shows as lines only with CR LF (the
# development environment of Visual Basic 6 reads no module without them).
WINDOWS_TEXTS = ["README-Windows.txt", "LICENSE.txt", "CHANGELOG.txt", "lib/TarnelCpu.def",
                 "examples/clang-cl/kernel32.def", "examples/clang-cl/advapi32.def"]
# The kit's files that are the repository's own bytes, CR LF and all
# (.gitattributes keeps them so): kit file, repository file.
REPOSITORY_COPIES_32_BIT = [("bindings/vb6/TarnelCpu.bas", "bindings/vb6/TarnelCpu.bas")]




def run(command, cwd=None):
    """Runs a build step; (whether it succeeded, its output)."""
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=TIME_LIMIT_SECONDS)
    return result.returncode == 0, result.stdout.decode(errors="replace")


def tail(text, lines=15):
    return "\n      " + "\n      ".join(text.strip().splitlines()[-lines:])


# --- the kit's files -------------------------------------------------------------------
def check_files(kit, arch, source, c):
    files = [f.replace("ARCH", arch) for f in KIT_FILES] + (KIT_FILES_32_BIT if arch == "i686" else [])
    missing = [f for f in files if not os.path.isfile(os.path.join(kit, f))]
    c.check(not missing, "the kit holds " + ", ".join(files), "missing " + ", ".join(missing))
    wheels = sorted(os.listdir(os.path.join(kit, "bindings", "python"))) \
        if os.path.isdir(os.path.join(kit, "bindings", "python")) else []
    c.check(len(wheels) == 1 and KIT_WHEEL.match(wheels[0]), "the kit holds the Python binding's wheel, "
            "bindings/python/tarnelcpu-VERSION-py3-none-any.whl, alone", "bindings/python holds %s" % wheels)
    for stray in ("README.md", "LICENSE", "CHANGELOG.md"):
        c.check(not os.path.exists(os.path.join(kit, stray)),
                "the kit holds no %s: its texts are the .txt files Windows opens" % stray)

    for name in WINDOWS_TEXTS + (["bindings/vb6/TarnelCpu.bas"] if arch == "i686" else []):
        path = os.path.join(kit, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        bare = data.replace(b"\r\n", b"").count(b"\n")
        c.check(data.endswith(b"\r\n") and bare == 0 and b"\r\n" in data,
                "%s ends every line in CR LF" % name, "%d lines end in LF alone" % bare)
    for name, original in REPOSITORY_COPIES_32_BIT if arch == "i686" else []:
        path = os.path.join(kit, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f, open(os.path.join(source, original), "rb") as g:
            c.check(f.read() == g.read(), "%s is the repository's %s, byte for byte" % (name, original))

    readme_path = os.path.join(kit, "README-Windows.txt")
    if os.path.isfile(readme_path):
        with open(readme_path, "rb") as f:
            readme = f.read()
        c.check(all(b < 0x80 for b in readme), "README-Windows.txt is ASCII")
        text = readme.decode("latin-1")
        told = ["TarnelCpu.lib", "-lTarnelCpu", "find_package(TarnelCpu 1.0 REQUIRED)", "cdecl", "Visual Basic",
                "tarnelcpu --dump > mycpu.txt", "tarnelcpu --json", "TarnelCpuStatic.lib", "TARNELCPU_STATIC",
                "MAKEINTRESOURCEA", "TARGET_RUNTIME_DLLS", "-DTarnelCpu_DIR=", "win64", "win32", "pkg-config"]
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


def check_static_library(kit, arch, c):
    """lib/TarnelCpuStatic.lib defines the exports alone and holds no COMDAT
    section: a program's linker meets none of the library's own names (what
    it imports is check_readme_imports')."""
    path = os.path.join(kit, "lib", "TarnelCpuStatic.lib")
    if not os.path.isfile(path):
        return
    tools = arch + "-w64-mingw32-"
    prefix = "_" if ARCHITECTURES[arch][0] == 32 else ""  # 32-bit Windows's C prefix
    symbols = check_so_symbols.archive_globals(tools + "nm", path)
    grouped = check_so_symbols.grouped_sections(tools + "objdump", path)
    found = list(check_so_symbols.static_problems(symbols, grouped, prefix))
    c.check(not found, "lib/TarnelCpuStatic.lib defines the %d exports and no other global symbol, in no COMDAT "
            "section" % len(check_so_symbols.EXPORT_NAMES), "; ".join(found))


# --- the hosts -----------------------------------------------------------------------------
class Builds:
    """Builds kit_host.exe against the kit in each way a developer would."""

    def __init__(self, kit, work, cmake, arch):
        self.kit, self.work, self.cmake, self.arch = kit, work, cmake, arch
        self.bits, self.msvc_target, self.dlltool_machine, _ = ARCHITECTURES[arch]
        self.include = os.path.join(kit, "include")
        self.lib = os.path.join(kit, "lib")
        self.host_c = os.path.join(HOST_SOURCE, "kit_host.c")
        self.memory_c = os.path.join(HOST_SOURCE, "memory.c")
        self.mingw_cc = arch + "-w64-mingw32-gcc"
        self.entry = "KitHostStart" if self.bits == 64 else "_KitHostStart"  # as the linker names it

    def folder(self, name):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def import_library(self, out, dll):
        """An import library of the functions of windows_kit/DLL.def, made
        without a Windows SDK; 64-bit Windows decorates no names."""
        with open(os.path.join(HOST_SOURCE, dll + ".def")) as f:
            definitions = f.read()
        if self.bits == 64:
            definitions = re.sub(r"@\d+", "", definitions)
        def_path, lib_path = os.path.join(out, dll + ".def"), os.path.join(out, dll + ".lib")
        with open(def_path, "w") as f:
            f.write(definitions)
        return [program("llvm-dlltool", "llvm-dlltool-14"), "-k", "-m", self.dlltool_machine, "-d", def_path,
                "-l", lib_path], lib_path

    def lld_link(self, out, library, static=False, names=False):
        """clang-cl and lld-link with their defaults, against lib/LIBRARY;
        KERNEL32's and ADVAPI32's import libraries made from small .def files.
        With `names`, the host is linked with the program's own definitions
        of the static library's internal names."""
        clang_cl, lld_link = program("clang-cl", "clang-cl-14"), program("lld-link", "lld-link-14")
        defines = (["/DTARNELCPU_STATIC"] if static else []) + (["/DKIT_INTERNAL_NAMES"] if names else [])
        sources = [self.host_c] + ([self.memory_c] if static else []) + (
            [os.path.join(NAMES_SOURCE, "internal_names_msvc.c")] if names else [])
        steps, objects, libraries = [], [], []
        for source in sources:
            obj = os.path.join(out, os.path.splitext(os.path.basename(source))[0] + ".obj")
            # "--" ends the options: clang-cl reads an argument that starts with / as one.
            steps.append([clang_cl, "--target=" + self.msvc_target, "/nologo", "/c", "/O2", "/W4", "/WX", "/GS-",
                          "/Zl"] + defines + ["-I", self.include, "/Fo" + obj, "--", source])
            objects.append(obj)
        for dll in ("kernel32", "advapi32"):
            step, lib_path = self.import_library(out, dll)
            steps.append(step)
            libraries.append(lib_path)
        steps.append([lld_link, "/nologo", "/NODEFAULTLIB", "/ENTRY:KitHostStart", "/SUBSYSTEM:CONSOLE",
                      "/OUT:" + os.path.join(out, "kit_host.exe")] + objects +
                     [os.path.join(self.lib, library)] + libraries)
        return self._steps(out, steps)

    def mingw(self, out, libraries, used, static=False, names=False):
        """mingw-w64's gcc without its start-up files or C library; `used` is
        the library ld must have read (its --trace names it). With `names`,
        the host is linked with a C++ object of the program's own
        definitions of the static library's internal names."""
        extra = ["-DTARNELCPU_STATIC", self.memory_c] if static else []
        steps = []
        if names:
            names_object = os.path.join(out, "internal_names.o")
            steps.append([self.arch + "-w64-mingw32-g++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Wpedantic",
                          "-Werror", "-fno-rtti", "-fno-exceptions", "-c",
                          os.path.join(NAMES_SOURCE, "internal_names.cpp"), "-o", names_object])
            extra += ["-DKIT_INTERNAL_NAMES", names_object]
        command = [self.mingw_cc, "-std=c99", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-nostdlib",
                   "-Wl,-e," + self.entry, "-Wl,--trace", "-I", self.include, self.host_c] + extra + libraries + [
                   "-lkernel32", "-ladvapi32", "-o", os.path.join(out, "kit_host.exe")]
        built, output = self._steps(out, steps + [command])
        if built and used not in output:
            return False, "ld did not read %s:%s" % (used, tail(output))
        return built, output

    def cmake_consumer(self, out, toolchain, expected_library, static=False):
        """The windows_kit CMake project: find_package(TarnelCpu 1.0 REQUIRED)
        under the kit's own toolchain file; the library the package gave it
        must be `expected_library`."""
        package_dir = os.path.join(self.kit, "lib", "cmake", "TarnelCpu")
        built, output = self._steps(out, [self.configure(out, toolchain, static), [self.cmake, "--build", out]])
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
        if not static and not os.path.isfile(os.path.join(out, "TarnelCpu.dll")):
            return False, "the $<TARGET_RUNTIME_DLLS:kit_host> step put no TarnelCpu.dll beside kit_host.exe"
        return True, output

    def configure(self, out, toolchain, static=False, toolchain_dir=None):
        """The configure step, as README-Windows.txt tells it: the mingw-w64
        toolchain looks for packages only below its own root, so there the
        package's folder is named (TarnelCpu_DIR); elsewhere the kit's."""
        package_dir = os.path.join(self.kit, "lib", "cmake", "TarnelCpu")
        where = ("-DTarnelCpu_DIR=" + package_dir) if "mingw" in toolchain else ("-DCMAKE_PREFIX_PATH=" + self.kit)
        return [self.cmake, "-S", HOST_SOURCE, "-B", out, "-DCMAKE_BUILD_TYPE=Release",
                "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(toolchain_dir or os.path.join(self.kit, "toolchains"),
                                                          toolchain),
                "-DKIT_STATIC=" + ("ON" if static else "OFF"), where]

    def _steps(self, out, steps):
        output = ""
        for step in steps:
            ok, text = run(step, cwd=out)
            output += text
            if not ok:
                return False, "%s failed:%s" % (os.path.basename(step[0]), tail(text))
        if not os.path.isfile(os.path.join(out, "TarnelCpu.dll")):
            shutil.copy(os.path.join(self.kit, "bin", "TarnelCpu.dll"), out)
        return True, output


def package_reason(output):
    """The reason a package gave find_package for not being found, as one
    line (CMake wraps and indents it), or None where it gave none."""
    found = re.search(r"Reason given by package:\s*\n(.*?)(?:\nCall Stack|\n-- Configuring incomplete|\Z)", output, re.S)
    return " ".join(found.group(1).split()) if found else None


def check_package_refusals(builds, source, c):
    """Where the kit's CMake package refuses a program, its reason is one
    sentence that names what to do, with no ";" between list items:
    - from a program of the other architecture: the kit that program needs;
    - from a Microsoft-style toolchain, in a copy of the kit without
      TarnelCpu.lib: how to make it from the .def."""
    bits, _, _, other = ARCHITECTURES[builds.arch]
    other_bits = ARCHITECTURES[other][0]
    out = builds.folder("other-architecture")
    configure = builds.configure(out, "%s-w64-mingw32.cmake" % other, toolchain_dir=os.path.join(source, "cmake"))
    refused, output = run(configure, cwd=out)
    refused, reason = not refused, package_reason(output)
    wanted = "win%d.zip" % other_bits
    c.check(refused and reason and ("for %d-bit Windows programs" % bits) in reason and wanted in reason
            and ";" not in reason,
            "find_package from a %d-bit program refuses the %d-bit kit, naming the %s kit, in one string"
            % (other_bits, bits, wanted), "reason %r%s" % (reason, tail(output)))

    kit = os.path.join(builds.folder("kit-without-msvc-import-library"), "kit")
    shutil.copytree(builds.kit, kit)
    os.remove(os.path.join(kit, "lib", "TarnelCpu.lib"))
    without = Builds(kit, builds.work, builds.cmake, builds.arch)
    out = without.folder("no-msvc-import-library")
    refused, output = run(without.configure(out, builds.arch + "-pc-windows-msvc-clang-cl.cmake"), cwd=out)
    refused, reason = not refused, package_reason(output)
    c.check(refused and reason and "TarnelCpu.lib is missing" in reason and "lib /def:TarnelCpu.def" in reason
            and ";" not in reason,
            "find_package under clang-cl without lib/TarnelCpu.lib says how to make it, in one string",
            "reason %r%s" % (reason, tail(output)))


# --- README-Windows.txt, followed as written -----------------------------------------
def readme_blocks(text):
    """The indented blocks of the readme (4 spaces), dedented, each with the
    line that leads into it: [(lead-in, [lines])]."""
    blocks, lead, current = [], "", None
    for line in text.replace("\r\n", "\n").split("\n"):
        if line.startswith("    "):
            if current is None:
                current = []
                blocks.append((lead, current))
            current.append(line[4:])
        elif not line.strip() and current is not None:
            current.append("")
        else:
            current = None
            if line.strip():
                lead = line.strip()
    return [(lead, "\n".join(lines).strip("\n").split("\n")) for lead, lines in blocks]


def file_after(blocks, name):
    """The block that the line ending in "NAME:" leads into, as a file's text."""
    found = [lines for lead, lines in blocks if lead.endswith(name + ":")]
    return "\n".join(found[0]) + "\n" if found else None


def commands_among(blocks, first_words):
    """Each block's lines that begin with one of first_words (the blocks of
    the kit's own architecture, runnable here), as (block index, lines)."""
    found = []
    for index, (_, lines) in enumerate(blocks):
        # A Windows path (C:\\...) belongs to a command for Windows itself.
        runnable = [line for line in lines if line.split(" ", 1)[0] in first_words and ":\\" not in line]
        if runnable:
            found.append((index, runnable))
    return found


def static_library_imports(library):
    """What the static library takes from elsewhere: the symbols its members
    leave undefined that none of them defines, as a program's linker must
    find them; imports (__imp_) by their functions' plain names."""
    nm = program("llvm-nm", "llvm-nm-14")
    undefined, defined = set(), set()
    for options, names in ((["-u"], undefined), (["--defined-only"], defined)):
        output = subprocess.run([nm] + options + [library], stdout=subprocess.PIPE, check=True).stdout.decode()
        names.update(line.split()[-1] for line in output.splitlines() if line.strip() and not line.endswith(":"))
    plain = set()
    for symbol in undefined - defined:
        name = re.sub(r"@\d+$", "", symbol)      # a 32-bit __stdcall name's argument bytes
        name = re.sub(r"^__imp_", "", name)
        plain.add(name[1:] if name.startswith("_") else name)  # the 32-bit C names' underscore
    return plain


def readme_imports(blocks):
    """The table of README-Windows.txt that lists the static library's
    imports: {where: [names]}, a row's names continued on the lines below."""
    for _, lines in blocks:
        if not any(line.startswith("KERNEL32.dll ") for line in lines):
            continue
        table, where = {}, None
        for line in lines:
            if not line.startswith(" "):
                where, _, line = line.partition("  ")
                table[where] = []
            table[where] += line.split()
        return table
    return None


def check_readme_imports(kit, c):
    """README-Windows.txt names what the static library imports, and which
    DLL each comes from: the library's own undefined symbols (llvm-nm), and
    the example's .def file of that DLL lists it."""
    with open(os.path.join(kit, "README-Windows.txt"), encoding="ascii") as f:
        table = readme_imports(readme_blocks(f.read()))
    if not c.check(table is not None, "README-Windows.txt lists the static library's imports"):
        return
    actual = static_library_imports(os.path.join(kit, "lib", "TarnelCpuStatic.lib"))
    listed = set(name for names in table.values() for name in names)
    c.check(listed == actual, "README-Windows.txt lists what lib/TarnelCpuStatic.lib imports: %s" % ", ".join(
        sorted(actual)), "it lists %s too many, %s missing" % (sorted(listed - actual), sorted(actual - listed)))
    for where, names in sorted(table.items()):
        if not where.endswith(".dll"):
            continue
        with open(os.path.join(kit, "examples", "clang-cl", where[:-4].lower() + ".def"), encoding="ascii") as f:
            exported = set(re.sub(r"@\d+$", "", line.strip()) for line in f if line.startswith(" "))
        c.check(set(names) <= exported, "examples/clang-cl/%s.def has the %s functions the readme lists" % (
            where[:-4].lower(), where), "it lacks %s" % sorted(set(names) - exported))


def follow_readme(kit, arch, wine, reference, work, c):
    """Builds the readme's programs with the readme's commands, in a fresh
    copy of the kit each (its commands run from the kit's folder), and runs
    them under Wine: each must print what the exports report. The cl lines
    need a Windows SDK and are left out; the mingw-w64 and cross-build CMake
    ones are run as written."""
    with open(os.path.join(kit, "README-Windows.txt"), encoding="ascii") as f:
        blocks = readme_blocks(f.read())
    sources = {name: file_after(blocks, name) for name in ("host.c", "load.cpp", "CMakeLists.txt")}
    for name, text in sources.items():
        c.check(text is not None, "README-Windows.txt gives %s" % name)
    if None in sources.values():
        return
    mingw = arch + "-w64-mingw32-"
    # Debian's names of LLVM's programs, as the readme gives them.
    first_words = {mingw + "gcc", mingw + "g++", "cp", "export", "cmake", "clang-cl-14", "lld-link-14",
                   "llvm-dlltool-14"}
    recipes = commands_among(blocks, first_words)
    c.check(len(recipes) >= 8, "README-Windows.txt gives %s commands for a first program, pkg-config, the DLL, "
            "the static library, CMake and LoadLibrary, and clang-cl's for the example, with the DLL, the static "
            "library and CMake" % mingw[:-1], "%d blocks of them" % len(recipes))
    expected_host = "%s, %s, family %d, %d MHz" % (reference["CPU_GetVendor"],
                                                   reference["CPU_GetProcessorNameWithSuffixes"],
                                                   reference["CPU_GetProcessorFamily"],
                                                   reference["CPU_GetProcessorSpeed"])
    expected_load = "%s, family %d" % (reference["CPU_GetVendor"], reference["CPU_GetProcessorFamily"])
    for index, lines in recipes:
        folder = os.path.join(work, "readme-%d" % index)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(kit, folder)
        for name, text in sources.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        what = "README-Windows.txt: " + " && ".join(line.split(" -I ")[0][:60] for line in lines)
        # One shell for the block, as a reader types it: its export holds for the lines after it.
        result = subprocess.run(["bash", "-e", "-x", "-c", "\n".join(lines)], cwd=folder, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=TIME_LIMIT_SECONDS,
                                env=dict(os.environ, KIT=folder))
        if c.check(result.returncode == 0, "%s: the commands run" % what, tail(result.stdout.decode(errors="replace"))):
            run_readme_programs(kit, folder, lines, wine, reference, expected_host, expected_load, what, c)


def programs_made(kit, folder):
    """The .exe files in folder that the kit's copy did not hold: what the
    readme's commands made, wherever they put them (CMake's own probes of
    the compiler aside)."""
    held = set(os.path.relpath(os.path.join(d, f), kit) for d, _, files in os.walk(kit) for f in files)
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files
                  if f.endswith(".exe") and os.path.relpath(os.path.join(d, f), folder) not in held
                  and "CMakeFiles" not in d.split(os.sep))  # CMake's own probes


# The example's labels for the keys of the other hosts' reports.
FIRST_LABELS = {"CPU_GetProcessorName, suffixes": "CPU_GetProcessorNameWithSuffixes"}


def first_program_problems(printed, reference):
    """How examples/clang-cl/first.c's lines ("label   value", numbers in
    decimal or as 0x and eight digits) differ from the reference's values."""
    values = {}
    for line in printed.splitlines():
        parts = re.split(r" {2,}", line.rstrip(), maxsplit=1)
        label, value = parts[0], parts[1] if len(parts) > 1 else ""
        values[FIRST_LABELS.get(label, label)] = value
    problems = []
    for key in report_keys.DLL_EXPORT_KEYS:
        expected = reference.get(key)
        value = values.get(key)
        if isinstance(expected, str):
            got = value
        elif key in ("CPU_GetProcessorSignature", "CPU_GetProcessorFeatures", "CPU_GetMMXSupport",
                     "CPU_Get3DNowSupport"):
            got = int(value, 16) if value and re.match(r"^0x[0-9A-F]{8}$", value) else value
        else:
            got = int(value) if value and re.match(r"^-?\d+$", value) else value
        if got != expected:
            problems.append("%s %r, the LoadLibrary host's %r" % (key, value, expected))
    return problems


def run_readme_programs(kit, folder, lines, wine, reference, expected_host, expected_load, what, c):
    """Runs each program the commands made, where they made it; the static
    ones without TarnelCpu.dll beside them, the others with the DLL where the
    readme puts it: its cp line (or the first block's, for the blocks after
    it), or for CMake the build's own copy step, which must have put it
    there. The example of examples/clang-cl prints each function's value."""
    made = programs_made(kit, folder)
    if not c.check(made, "%s: the commands make a program" % what):
        return
    cmake_built = any(line.startswith("cmake --build ") for line in lines)
    for program_path in made:
        exe = os.path.join(folder, program_path)
        beside = os.path.join(os.path.dirname(exe), "TarnelCpu.dll")
        static = "static" in program_path
        if static:
            if os.path.exists(beside):
                os.remove(beside)
        elif cmake_built:
            c.check(os.path.exists(beside), "%s: the $<TARGET_RUNTIME_DLLS:...> step put TarnelCpu.dll beside "
                    "%s" % (what, program_path))
        elif not os.path.exists(beside):
            shutil.copy(os.path.join(folder, "bin", "TarnelCpu.dll"), beside)  # the first block's cp
        result = run_under_wine(wine, exe)
        printed = result.stdout.decode("latin-1").strip()
        without = ", without TarnelCpu.dll" if static else ""
        if os.path.basename(program_path).startswith("first"):
            problems = first_program_problems(printed, reference)
            c.check(result.returncode == 0 and not problems,
                    "%s: %s prints each function's value, as the LoadLibrary host reports, under Wine%s"
                    % (what, program_path, without),
                    "exit status %d, %s; printed:\n%s" % (result.returncode, "; ".join(problems), printed))
            continue
        expected = expected_load if os.path.basename(program_path).startswith("load") else expected_host
        c.check(result.returncode == 0 and printed == expected,
                "%s: %s prints %r under Wine%s" % (what, program_path, expected, without),
                "exit status %d, printed %r" % (result.returncode, printed))


# What Wine's launcher prints when it could not start a program at all: the
# process was never made, so nothing of the program or the kit ran. Seen now
# and then when the prefix's wineserver is ending as the program starts.
WINE_LAUNCH_FAILED = b"ShellExecuteEx failed"


def run_under_wine(wine, exe, arguments=()):
    """Runs exe under Wine in its own folder, its output captured; once more
    if Wine could not start it, with a note of the first failure."""
    for attempt in (1, 2):
        result = subprocess.run(list(wine) + [exe] + list(arguments), cwd=os.path.dirname(exe),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIME_LIMIT_SECONDS,
                                env=dict(os.environ, WINEDEBUG="-all"))
        if attempt == 2 or WINE_LAUNCH_FAILED not in result.stderr:
            return result
        print("note  Wine could not start %s (%s); run once more"
              % (os.path.basename(exe), result.stderr.decode("latin-1").strip().splitlines()[-1]))


def report_of(wine, exe, arguments=()):
    """What a program printed as JSON under Wine, or an error text."""
    result = run_under_wine(wine, exe, arguments)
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
    parser.add_argument("--arch", choices=sorted(ARCHITECTURES), required=True)
    parser.add_argument("--wine", action="append", default=[])
    parser.add_argument("--zip")
    parser.add_argument("--kit")
    parser.add_argument("--install-from")
    parser.add_argument("--config", default="")
    # The page the packages hold, which the kit must hold as it is.
    parser.add_argument("--page")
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
    check_files(kit, arguments.arch, os.path.abspath(arguments.source), c)
    check_static_library(kit, arguments.arch, c)
    if arguments.page:
        held = os.path.join(kit, "tarnelcpu.html")
        with open(arguments.page, "rb") as page:
            c.check(os.path.isfile(held) and open(held, "rb").read() == page.read(),
                    "the kit holds tarnelcpu.html, the page beside the packages")

    # The reference: the LoadLibrary host beside the kit's DLL.
    reference_dir = os.path.join(work, "reference")
    os.makedirs(reference_dir)
    shutil.copy(arguments.reference, reference_dir)
    shutil.copy(os.path.join(kit, "bin", "TarnelCpu.dll"), reference_dir)
    reference, detail = report_of(wine, os.path.join(reference_dir, os.path.basename(arguments.reference)), ["--json"])
    if not c.check(reference is not None, "the LoadLibrary host reports on the kit's DLL", detail):
        return 1
    print("      the LoadLibrary host: %s" % json.dumps(reference))

    builds = Builds(kit, work, arguments.cmake, arguments.arch)
    lib = os.path.join(kit, "lib")
    arch = arguments.arch
    clang_cl_toolchain, mingw_toolchain = arch + "-pc-windows-msvc-clang-cl.cmake", arch + "-w64-mingw32.cmake"
    # how the host is built                                       its folder         the build
    cases = [
        ("clang-cl and lld-link, lib/TarnelCpu.lib",              "lld-link",         lambda out: builds.lld_link(
            out, "TarnelCpu.lib")),
        ("clang-cl and lld-link, static lib/TarnelCpuStatic.lib", "lld-link-static",  lambda out: builds.lld_link(
            out, "TarnelCpuStatic.lib", static=True)),
        ("mingw-w64, lib/TarnelCpu.lib",                          "mingw-lib",        lambda out: builds.mingw(
            out, [os.path.join(lib, "TarnelCpu.lib")], "TarnelCpu.lib")),
        ("mingw-w64, -lTarnelCpu (lib/libTarnelCpu.dll.a)",       "mingw-dll-a",      lambda out: builds.mingw(
            out, ["-L", lib, "-lTarnelCpu"], "libTarnelCpu.dll.a")),
        ("mingw-w64, static -lTarnelCpuStatic",                   "mingw-static",     lambda out: builds.mingw(
            out, ["-L", lib, "-lTarnelCpuStatic"], "TarnelCpuStatic.lib", static=True)),
        # A program of its own with the names the static library has inside.
        ("clang-cl and lld-link, static, the library's names",    "lld-link-names",   lambda out: builds.lld_link(
            out, "TarnelCpuStatic.lib", static=True, names=True)),
        ("mingw-w64, static, the library's names in C++",         "mingw-names",      lambda out: builds.mingw(
            out, ["-L", lib, "-lTarnelCpuStatic"], "TarnelCpuStatic.lib", static=True, names=True)),
        ("CMake, clang-cl toolchain, given TarnelCpu.lib",        "cmake-clang-cl",   lambda out: builds.cmake_consumer(
            out, clang_cl_toolchain, "TarnelCpu.lib")),
        ("CMake, mingw-w64 toolchain, given libTarnelCpu.dll.a",  "cmake-mingw",      lambda out: builds.cmake_consumer(
            out, mingw_toolchain, "libTarnelCpu.dll.a")),
        ("CMake, mingw-w64 toolchain, static library",            "cmake-static",     lambda out: builds.cmake_consumer(
            out, mingw_toolchain, "TarnelCpuStatic.lib", static=True)),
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

    check_package_refusals(builds, os.path.abspath(arguments.source), c)
    check_readme_imports(kit, c)
    follow_readme(kit, arguments.arch, wine, reference, work, c)

    # The kit's tool reports what the DLL does.
    tool, detail = report_of(wine, os.path.join(kit, "bin", "tarnelcpu.exe"), ["--json"])
    if c.check(tool is not None, "the kit's tarnelcpu.exe --json runs under Wine", detail):
        found = differences(reference, tool)
        c.check(not found, "the kit's tarnelcpu.exe reports what the LoadLibrary host does", "; ".join(found))

    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
