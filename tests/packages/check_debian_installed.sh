#!/usr/bin/env bash
# The Debian packages as dpkg installs them: libtarnelcpu1 and
# libtarnelcpu-dev of amd64 and of i386, and the amd64 tool, installed
# together into a throwaway root with a dpkg database of its own. dpkg
# refuses a file that differs between two architectures' copies of a
# package, and keeps only one architecture of a package that is not
# Multi-Arch: same. Then, for each architecture, the C consumer of
# tests/hosts/consumer (which calls every export) built against that root:
#   - against the shared library, with pkg-config and with find_package;
#   - against libtarnelcpu.a, with find_package's TarnelCpu::tarnelcpu_static
#     (also beside a program's own definitions of the library's internal
#     names), and linked statically throughout with pkg-config --static;
# each checked to be of its architecture and linked as asked, and run. And:
# the static library defines the eleven functions and nothing else, in no
# section group; the functions' manual page opens by each name, without a
# warning; each package's changelog.gz is CHANGELOG.md; the Python binding's
# wheel, installed with Debian's Python and another, given only the runtime
# package, reports what the packaged tool does.
#   check_debian_installed.sh PACKAGE-DIR WORK-DIR
set -euo pipefail
packages=$(realpath "$1")
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
consumer=$source_dir/tests/hosts/consumer
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

# --- installed side by side ---------------------------------------------------
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
dpkg_here() { dpkg --root="$root" --force-not-root --force-script-chrootless "$@"; }
dpkg_here --add-architecture i386
debs=()
for arch in amd64 i386; do
  for package in libtarnelcpu1 libtarnelcpu-dev; do debs+=("$(ls "$packages"/${package}_*_$arch.deb)"); done
done
debs+=("$(ls "$packages"/tarnelcpu_*_amd64.deb)")
# libc6 and the compilers are the machine's, not the root's.
if ! output=$(dpkg_here --force-depends --install "${debs[@]}" 2>&1); then
  printf '%s\n' "$output"
  fail "dpkg does not install both architectures' libtarnelcpu1 and libtarnelcpu-dev together"
fi
installed=$(dpkg_here --list 2>/dev/null | awk '$1 == "ii" {print $2}' | sort | tr '\n' ' ')
echo "      installed: $installed"
for package in libtarnelcpu1:amd64 libtarnelcpu1:i386 libtarnelcpu-dev:amd64 libtarnelcpu-dev:i386 tarnelcpu; do
  [[ " $installed " == *" $package "* ]] || fail "$package is not installed beside the others"
done
ok "dpkg installs libtarnelcpu1 and libtarnelcpu-dev of amd64 and i386 together, with the tool"

# --- consumers of each architecture -------------------------------------------------
exports=$(sed -n 's/^export  *\(CPU_[A-Za-z0-9]*\) .*/\1/p' "$source_dir/src/interface/export_table.txt" | sort)
for arch in amd64 i386; do
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  libdir=$root/usr/lib/$multiarch
  if [ "$arch" = i386 ]; then
    machine=(-m32) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux.cmake") class="ELF 32-bit"
  else
    machine=(-m64) toolchain=() class="ELF 64-bit"
  fi
  out=$work/$arch
  mkdir -p "$out"
  # Runs PROGRAM, which must be of this architecture; LINKED says how it
  # must be linked: "shared" (it needs libtarnelcpu.so.1, found in the
  # root), "static library" (libc shared, not libtarnelcpu) or "static".
  run_consumer() {
    local program=$1 linked=$2 description needed
    description=$(file -L "$program")
    [[ $description == *"$class"* ]] || fail "$program is not a $class program: $description"
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    case $linked in
      shared) [[ " $needed" == *" libtarnelcpu.so.1 "* ]] || fail "$program does not need libtarnelcpu.so.1: $needed" ;;
      "static library") [[ $needed != *libtarnelcpu* && $needed == *libc.so.6* ]] ||
                          fail "$program is not linked with libtarnelcpu.a and the shared libc: $needed" ;;
      static) [ -z "$needed" ] || fail "$program needs shared libraries: $needed" ;;
    esac
    if [ "$linked" = shared ]; then
      LD_LIBRARY_PATH=$libdir "$program" >/dev/null || fail "$program fails"
    else
      env -u LD_LIBRARY_PATH "$program" >/dev/null || fail "$program fails"
    fi
  }

  # pkg-config: the root's file alone, for this architecture. It names the
  # folders dpkg installs into, /usr/include and /usr/lib/$multiarch, which
  # pkg-config knows as the system's and so leaves out of the flags.
  export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=
  flags=$(pkg-config --cflags --libs tarnelcpu | sed 's/ *$//')
  echo "      $arch: pkg-config --cflags --libs tarnelcpu: $flags"
  [ "$flags" = -ltarnelcpu ] || fail "$arch: pkg-config --cflags --libs gives '$flags', not -ltarnelcpu alone"
  flags=$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --cflags --libs tarnelcpu |
            sed 's/ *$//')
  echo "      $arch: the same with the system's folders: $flags"
  [ "$flags" = "-I/usr/include -L/usr/lib/$multiarch -ltarnelcpu" ] ||
    fail "$arch: tarnelcpu.pc names '$flags', not /usr/include and /usr/lib/$multiarch"
  ok "$arch: tarnelcpu.pc names /usr/include and /usr/lib/$multiarch, which pkg-config leaves out"
  # The consumers are built against the root, as against a system root of
  # another machine (PKG_CONFIG_SYSROOT_DIR), with the folders in the flags.
  export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
  flags=$(pkg-config --cflags --libs tarnelcpu)
  case $flags in
    *"-I$root/usr/include "*"-L$libdir "*) ;;
    *) fail "$arch: pkg-config's flags do not point into the root: $flags" ;;
  esac
  # shellcheck disable=SC2086  # the flags are words
  cc "${machine[@]}" -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/main.c" $flags -o "$out/pkg-config-consumer"
  run_consumer "$out/pkg-config-consumer" shared
  # shellcheck disable=SC2046
  cc "${machine[@]}" -static -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/main.c" \
    $(pkg-config --static --cflags --libs tarnelcpu) -o "$out/static-consumer"
  run_consumer "$out/static-consumer" static
  unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_ALLOW_SYSTEM_CFLAGS
  unset PKG_CONFIG_ALLOW_SYSTEM_LIBS
  ok "$arch: consumers built with pkg-config run, with the shared library and linked statically (-static, --static)"

  # find_package, the shared and the static target.
  for project in "$consumer" "$here/static_consumer"; do
    name=$(basename "$project")
    build=$out/cmake-$name
    if ! cmake -S "$project" -B "$build" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$root/usr" >"$build.log" 2>&1 ||
       ! cmake --build "$build" >>"$build.log" 2>&1; then
      cat "$build.log"
      fail "$arch: the find_package consumer $name"
    fi
    grep -q "^TarnelCpu_DIR:PATH=$libdir/cmake/TarnelCpu$" "$build/CMakeCache.txt" ||
      fail "$arch: find_package found $(grep '^TarnelCpu_DIR' "$build/CMakeCache.txt"), not the root's $multiarch package"
  done
  run_consumer "$out/cmake-consumer/tarnel_consumer" shared
  run_consumer "$out/cmake-static_consumer/tarnel_static_consumer" "static library"
  run_consumer "$out/cmake-static_consumer/tarnel_static_internal_names" "static library"
  ok "$arch: consumers built with find_package run, with TarnelCpu::tarnelcpu and TarnelCpu::tarnelcpu_static"

  # libtarnelcpu.a defines the eleven functions and nothing else, and no
  # section of it is in a group, whose key a program's linker would match.
  if ! output=$(python3 -B "$source_dir/tests/hosts/check_so_symbols.py" --static nm objdump "$libdir/libtarnelcpu.a"); then
    printf '%s\n' "$output"
    fail "$arch: libtarnelcpu.a defines more than the eleven exports, or keeps section groups"
  fi
  ok "$arch: libtarnelcpu.a defines the eleven exports and nothing else, in no section group"
done

# --- the manual page and the changelogs -------------------------------------------
for name in tarnelcpu $exports; do
  page=$(man -M "$root/usr/share/man" -w 3 "$name" 2>&1) || fail "man 3 $name finds no page: $page"
  [ "$(readlink -f "$page")" = "$root/usr/share/man/man3/tarnelcpu.3.gz" ] ||
    fail "man 3 $name opens $page, not tarnelcpu.3.gz"
  warnings=$(MANWIDTH=80 man -M "$root/usr/share/man" --warnings 3 "$name" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man 3 $name warns: $warnings"
done
for name in $exports; do
  man -M "$root/usr/share/man" 3 "$name" 2>/dev/null | grep -q "^ *$name(" || fail "tarnelcpu(3) does not describe $name"
done
ok "man 3 tarnelcpu and man 3 of each export's name open the functions' page, without a warning"

for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  zcat "$root/usr/share/doc/$package/changelog.gz" | cmp -s - "$source_dir/CHANGELOG.md" ||
    fail "$package's changelog.gz is not CHANGELOG.md"
done
ok "each package's changelog.gz is CHANGELOG.md"

# The packaging's changelog opens with this release, dated as CHANGELOG.md
# dates it once it has a heading for it ("## 1.1.0 — 2027-01-04").
version=$(dpkg-deb -f "$(ls "$packages"/libtarnelcpu1_*_amd64.deb)" Version)
debian_changelog=$root/usr/share/doc/libtarnelcpu1/changelog.Debian.gz
newest=$(zcat "$debian_changelog" | dpkg-parsechangelog -l- -SVersion)
[ "$newest" = "$version" ] || fail "changelog.Debian.gz opens with $newest, not the packages' $version"
released=$(date -u -d "$(zcat "$debian_changelog" | dpkg-parsechangelog -l- -SDate)" +%F)
dated=$(sed -n "s/^## ${version%-*} — \([0-9-]*\)\$/\1/p" "$source_dir/CHANGELOG.md")
if [ -n "$dated" ]; then
  [ "$dated" = "$released" ] || fail "changelog.Debian.gz dates ${version%-*} $released, CHANGELOG.md $dated"
  ok "changelog.Debian.gz opens with $version, of $released as in CHANGELOG.md"
else
  ok "changelog.Debian.gz opens with $version, of $released (CHANGELOG.md has no dated heading for ${version%-*} yet)"
fi

# --- a binding with the runtime package alone ---------------------------------------
# The wheel beside the packages, installed by pip offline into a virtual
# environment of Debian's Python and of the first other python3 on PATH,
# reports what the packaged tool does through libtarnelcpu1 alone.
runtime=$work/runtime-only
dpkg-deb -x "$(ls "$packages"/libtarnelcpu1_*_amd64.deb)" "$runtime"
library=$runtime/usr/lib/x86_64-linux-gnu/libtarnelcpu.so.1
expected=$("$root/usr/bin/tarnelcpu" --json --library "$library") || fail "the packaged tool does not report through $library"
wheel=$(ls "$packages"/tarnelcpu-*-py3-none-any.whl)
real_python() { "$1" -c 'import os, sys; print(os.path.realpath(sys.executable))' 2>/dev/null; }
pythons=(/usr/bin/python3)
other=$(IFS=:; for folder in $PATH; do
          [ -x "$folder/python3" ] && [ "$(real_python "$folder/python3")" != "$(real_python /usr/bin/python3)" ] &&
            { echo "$folder/python3"; break; }
        done || true)
if [ -n "$other" ]; then
  pythons+=("$other")
else
  echo "      SKIPPED the wheel with another Python: no python3 on PATH but Debian's"
fi
for number in "${!pythons[@]}"; do
  python=${pythons[$number]} venv=$work/venv-$number
  "$python" -m venv "$venv" || fail "$python makes no virtual environment"
  install=$(PIP_CONFIG_FILE=/dev/null "$venv/bin/python" -m pip install --no-index "$wheel" 2>&1) ||
    fail "pip of $python does not install $(basename "$wheel") offline: $install"
  got=$(cd "$work" && LD_LIBRARY_PATH=$(dirname "$library") "$venv/bin/python" -c '
import json, tarnelcpu
print(json.dumps(tarnelcpu.report(), indent=2))') || fail "the Python binding of $python fails: $got"
  # The tool's own keys (the host, which the tool finds by asking the
  # processor itself) are not the exports': report() has none of them.
  [ "$(printf '%s' "$got" | python3 -c 'import json,sys; print(json.load(sys.stdin))')" = \
    "$(printf '%s' "$expected" | PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$source_dir/tests/support python3 -c '
import json, sys, report_keys
print({k: v for k, v in json.load(sys.stdin).items() if k not in report_keys.TOOL_OWN_KEYS})')" ] ||
    fail "the Python binding of $python over libtarnelcpu1 alone reports $got, the tool $expected"
  ok "$(basename "$wheel"), installed by pip of $python ($("$python" -V 2>&1)), reports what the packaged tool does" \
     "with libtarnelcpu1 alone"
done
