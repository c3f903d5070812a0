#!/usr/bin/env bash
# Checks the packages scripts/package made, the way their users take them:
# - the .deb files: their synopses and long descriptions as dpkg shows them,
#   lintian (informational and pedantic tags too), the ldconfig trigger in place of
#   maintainer scripts, the symbols file against the library's exports;
#   unpacked into a throwaway root (dpkg-deb -x): the files each holds, the
#   CMake package's include directory, stripped binaries, dependencies, and a
#   C consumer built with pkg-config and with find_package against that root,
#   then run; the tool run from it;
# - the Windows .zip: its files, its CMake package's include directory, and C
#   consumers linked with its import library and with one made from its .def
#   by dlltool, run under Wine.
#   check_packages.sh PACKAGE-DIR
set -euo pipefail
packages=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
consumer=$here/../hosts/consumer
work=$packages/check
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

# --- Debian packages ----------------------------------------------------------
root=$work/root
for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$root"; done
deb_of() { ls "$packages"/"$1"_*.deb 2>/dev/null | head -n 1; }
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  [ -n "$(deb_of $package)" ] || fail "no $package package"
done

# What each package holds.
expect_in() {
  local package=$1 pattern=$2
  dpkg-deb -c "$(deb_of "$package")" | awk '{print $6}' | grep -qE "$pattern" || fail "$package holds no $pattern"
}
expect_in libtarnelcpu1 '^\./usr/lib/.*libtarnelcpu\.so\.1\.[0-9.]+$'
expect_in libtarnelcpu1 '^\./usr/share/doc/libtarnelcpu1/copyright$'
expect_in libtarnelcpu-dev '^\./usr/include/tarnelcpu\.h$'
expect_in libtarnelcpu-dev '^\./usr/lib/.*pkgconfig/tarnelcpu\.pc$'
expect_in libtarnelcpu-dev '^\./usr/lib/.*cmake/TarnelCpu/TarnelCpuConfig\.cmake$'
expect_in tarnelcpu '^\./usr/bin/tarnelcpu$'
expect_in tarnelcpu '^\./usr/share/man/man1/tarnelcpu\.1\.gz$'
expect_in tarnelcpu '^\./usr/share/bash-completion/completions/tarnelcpu$'
if dpkg-deb -c "$(deb_of libtarnelcpu1)" | grep -q 'include/'; then fail "libtarnelcpu1 holds development files"; fi
ok "each package holds its files"

# The control fields as dpkg shows them: each package its own synopsis (the
# line `dpkg -l` shows, ${binary:Summary}), and a long description of Debian
# paragraphs: lines with one leading space, " ." between paragraphs. A line
# with two leading spaces is shown verbatim, as preformatted text.
synopses=()
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  deb=$(deb_of $package)
  synopsis=$(dpkg-deb --show --showformat='${binary:Summary}' "$deb")
  echo "      $package: $synopsis"
  synopses+=("$synopsis")
  long=$(dpkg-deb -f "$deb" Description | tail -n +2)
  [ -n "$long" ] || fail "$package has no long description"
  malformed=$(printf '%s\n' "$long" | grep -vE '^ ([^ ].*|\.)$' || true)
  [ -z "$malformed" ] || fail "$package's long description has lines that are not paragraph text: $malformed"
  [ "$(printf '%s\n' "$long" | head -n 1)" != " ." ] || fail "$package's long description begins with an empty line"
  [ "$(printf '%s\n' "$long" | tail -n 1)" != " ." ] || fail "$package's long description ends with an empty line"
done
[ "$(printf '%s\n' "${synopses[@]}" | sort -u | wc -l)" -eq 3 ] || fail "the packages share a synopsis"
for synopsis in "${synopses[@]}"; do
  if dpkg-deb -f "$packages"/*.deb Description 2>/dev/null | grep -qxF " $synopsis"; then
    fail "a long description repeats the synopsis '$synopsis'"
  fi
done
ok "each package has its own synopsis and a long description of Debian paragraphs"

# lintian, its informational and pedantic tags too, reports nothing beyond
# the tags accepted here, each for its reason.
accepted_tags=(
  initial-upload-closes-no-bugs  # not uploaded to Debian's archive: there is no bug asking for the package to close
)
lintian_report=$(lintian --display-info --pedantic --tag-display-limit 0 "$packages"/*.deb 2>/dev/null || true)
printf '%s\n' "$lintian_report" | sed -n 's/^/      /p'
accepted=$(IFS='|'; echo "${accepted_tags[*]}")
unexpected=$(printf '%s\n' "$lintian_report" | grep -E '^[EWIPX]: ' | grep -vE "^[EWIPX]: [^ ]+: ($accepted)( |$)" || true)
[ -z "$unexpected" ] || fail "lintian reports tags not accepted here:
$unexpected"
ok "lintian: nothing beyond ${accepted_tags[*]}, informational and pedantic tags included"

# ldconfig runs from the trigger alone: libtarnelcpu1 activates it and has
# no maintainer scripts (which would run it a second time); no other package
# has any.
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  dpkg-deb -e "$(deb_of $package)" "$work/control-$package"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control-$package/$script" ] || fail "$package has a $script script"
  done
done
grep -qx 'activate-noawait ldconfig' "$work/control-libtarnelcpu1/triggers" 2>/dev/null ||
  fail "libtarnelcpu1 does not activate the ldconfig trigger"
ok "ldconfig runs from libtarnelcpu1's trigger; no package has maintainer scripts"

# The symbols file lists exactly what the packaged library exports:
# dpkg-gensymbols fails at level 4 on a symbol added, lost or changed.
symbols=$work/control-libtarnelcpu1/symbols
[ -f "$symbols" ] || fail "libtarnelcpu1 has no symbols file"
library=$(find "$root" -type f -name 'libtarnelcpu.so.1.*' | head -n 1)
version=$(dpkg-deb -f "$(deb_of libtarnelcpu1)" Version)
if ! gensymbols=$(cd "$work" && dpkg-gensymbols -c4 -plibtarnelcpu1 -v"$version" -e"$library" -I"$symbols" \
                    -O"$work/symbols.generated" 2>&1); then
  printf '%s\n' "$gensymbols"
  fail "libtarnelcpu1's symbols file does not match the library's exports"
fi
ok "libtarnelcpu1's symbols file matches the library's exports (dpkg-gensymbols -c4)"

# The installed CMake package names the include directory once in each of
# its targets (the library, and on Windows its static one too).
check_include_directories() {
  local targets=$1 value
  value=$(sed -n 's/^ *INTERFACE_INCLUDE_DIRECTORIES "\(.*\)"$/\1/p' "$targets")
  echo "      ${targets#"$work"/}: INTERFACE_INCLUDE_DIRECTORIES \"$value\""
  [ -n "$value" ] && [ -z "$(printf '%s\n' "$value" | grep -vxF '${_IMPORT_PREFIX}/include')" ] ||
    fail "$targets does not name the include directory once"
}
check_include_directories "$(find "$root" -name TarnelCpuTargets.cmake | head -n 1)"
ok "the packages' CMake package names the include directory once"

# Installed binaries are stripped; dependencies come from dpkg-shlibdeps.
for binary in "$root"/usr/lib/*/libtarnelcpu.so.1.* "$root"/usr/lib/libtarnelcpu.so.1.* "$root"/usr/bin/tarnelcpu; do
  [ -e "$binary" ] || continue
  file -L "$binary" | grep -q ', stripped' || fail "$binary is not stripped: $(file -L "$binary")"
done
ok "installed binaries are stripped"
depends=$(dpkg-deb -f "$(deb_of libtarnelcpu1)" Depends)
echo "      libtarnelcpu1 Depends: $depends"
[[ $depends == *libc6* ]] || fail "libtarnelcpu1 does not depend on libc6"
[[ $(dpkg-deb -f "$(deb_of libtarnelcpu-dev)" Depends) == *"libtarnelcpu1 (="* ]] || fail "libtarnelcpu-dev does not depend on libtarnelcpu1"
ok "dependencies"

# A consumer built with pkg-config against the unpacked root, and run.
pc=$(find "$root" -name tarnelcpu.pc | head -n 1)
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs tarnelcpu)
echo "      pkg-config --cflags --libs tarnelcpu: $flags"
case $flags in *"$root"*) ;; *) fail "pkg-config's flags do not point into the unpacked root" ;; esac
# shellcheck disable=SC2086  # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/main.c" $flags -o "$work/pkg-config-consumer"
libdir=$(dirname "$(find "$root" -name 'libtarnelcpu.so.1' | head -n 1)")
LD_LIBRARY_PATH=$libdir "$work/pkg-config-consumer"
ok "a consumer built with pkg-config against the packages runs"

# The same with find_package.
cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake-consumer.log" 2>&1 &&
  cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "find_package consumer"; }
grep -q "^TarnelCpu_DIR:PATH=$root" "$work/cmake-consumer/CMakeCache.txt" || fail "find_package found a TarnelCpu outside the root"
LD_LIBRARY_PATH=$libdir "$work/cmake-consumer/tarnel_consumer"
ok "a consumer built with find_package against the packages runs"

"$root/usr/bin/tarnelcpu" --json >/dev/null || fail "the packaged tool does not run"
ok "the packaged tool runs"

# --- the Windows .zip ------------------------------------------------------------
zip=$(ls "$packages"/TarnelCpu-*-win32.zip | head -n 1)
[ -n "$zip" ] || fail "no Windows .zip"
python3 - "$zip" "$work/zip" <<'PY' || exit 1
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = archive.namelist()
top = names[0].split("/")[0]
wanted = ["bin/TarnelCpu.dll", "lib/libTarnelCpu.dll.a", "lib/TarnelCpu.def", "include/tarnelcpu.h", "README-Windows.txt", "LICENSE.txt"]
missing = [w for w in wanted if f"{top}/{w}" not in names]
if missing:
    print("FAIL  the .zip lacks " + ", ".join(missing))
    sys.exit(1)
archive.extractall(sys.argv[2])
print(f"ok    the .zip holds {', '.join(wanted)} under {top}/")
PY
unpacked=$(ls -d "$work"/zip/*/ | head -n 1)
check_include_directories "$unpacked/lib/cmake/TarnelCpu/TarnelCpuTargets.cmake"
ok "the .zip's CMake package names the include directory once"
mingw=i686-w64-mingw32-gcc
cp "$unpacked/bin/TarnelCpu.dll" "$work/"
$mingw -std=c99 -Wall -Werror -I"$unpacked/include" "$consumer/main.c" -L"$unpacked/lib" -lTarnelCpu \
  -o "$work/import-library-consumer.exe"
i686-w64-mingw32-dlltool -d "$unpacked/lib/TarnelCpu.def" -l "$work/libFromDef.a"
$mingw -std=c99 -Wall -Werror -I"$unpacked/include" "$consumer/main.c" "$work/libFromDef.a" -o "$work/def-consumer.exe"
for program in import-library-consumer def-consumer; do
  (cd "$work" && WINEDEBUG=-all wine "./$program.exe") || fail "$program.exe under Wine"
done
ok "consumers linked with the .zip's import library and with one made from its .def run under Wine"
