#!/usr/bin/env bash
# Checks the packages scripts/package made, the way their users take them:
# - the .deb files, of amd64 and of i386 alike: their synopses and long
#   descriptions as dpkg shows them, the modes of their files and folders
#   (and that scripts/package's lintian check fails a package with a folder
#   only its owner reads), Multi-Arch and Homepage, the ldconfig trigger in
#   place of maintainer scripts, the symbols file against the library's
#   exports;
#   unpacked into a throwaway root (dpkg-deb -x): the files each holds, the
#   CMake package's include directory, stripped binaries, dependencies, the
#   tool run from it; then, by check_debian_installed.sh, the packages as
#   dpkg installs them, both architectures together, with 64-bit and 32-bit
#   consumers built against them and run;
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
# Each package for each architecture; the checks of one package's own data
# run for each architecture in turn ($arch).
architectures=(amd64 i386)
root=$work/root
for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$root"; done
deb_of() { ls "$packages"/"$1"_*_"${2:-$arch}".deb 2>/dev/null | head -n 1; }
for arch in "${architectures[@]}"; do
  for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
    [ -n "$(deb_of $package)" ] || fail "no $package package for $arch"
  done
done
for arch in "${architectures[@]}"; do
echo "      $arch:"

# What each package holds.
expect_in() {
  local package=$1 pattern=$2
  dpkg-deb -c "$(deb_of "$package")" | awk '{print $6}' | grep -qE "$pattern" || fail "$package:$arch holds no $pattern"
}
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
expect_in libtarnelcpu1 "^\./usr/lib/$multiarch/libtarnelcpu\.so\.1\.[0-9.]+\$"
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  for document in copyright changelog.Debian.gz changelog.gz; do
    expect_in $package "^\./usr/share/doc/$package/$document\$"
  done
done
expect_in libtarnelcpu-dev '^\./usr/include/tarnelcpu\.h$'
expect_in libtarnelcpu-dev "^\./usr/lib/$multiarch/libtarnelcpu\.a\$"
expect_in libtarnelcpu-dev "^\./usr/lib/$multiarch/pkgconfig/tarnelcpu\.pc\$"
expect_in libtarnelcpu-dev "^\./usr/lib/$multiarch/cmake/TarnelCpu/TarnelCpuConfig\.cmake\$"
expect_in libtarnelcpu-dev '^\./usr/share/man/man3/tarnelcpu\.3\.gz$'
expect_in libtarnelcpu-dev '^\./usr/share/man/man3/CPU_GetVendor\.3\.gz$'
expect_in tarnelcpu '^\./usr/bin/tarnelcpu$'
expect_in tarnelcpu '^\./usr/share/man/man1/tarnelcpu\.1\.gz$'
expect_in tarnelcpu '^\./usr/share/bash-completion/completions/tarnelcpu$'
if dpkg-deb -c "$(deb_of libtarnelcpu1)" | grep -q 'include/'; then fail "libtarnelcpu1 holds development files"; fi
ok "each package holds its files, its libraries in /usr/lib/$multiarch"

# The library and its development files install beside those of another
# architecture (check_debian_installed.sh installs both); the tool does not.
# No package names a homepage: the project has none to name.
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  field=$(dpkg-deb -f "$(deb_of $package)" Multi-Arch)
  want=same
  [ $package = tarnelcpu ] && want=no  # what dpkg reads where the field is absent
  [ "$field" = "$want" ] || fail "$package:$arch has Multi-Arch '$field', not '$want'"
  [ -z "$(dpkg-deb -f "$(deb_of $package)" Homepage)" ] || fail "$package:$arch names a Homepage"
done
ok "libtarnelcpu1 and libtarnelcpu-dev are Multi-Arch: same; no package names a Homepage"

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

done  # each architecture's own data; the modes, and the rest, for all of them

# The modes every user can read by: in each package, folders 755 and files
# 644 (755 for programs), owned by root; a .zip's the same.
for deb in "$packages"/*.deb; do
  wrong=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - |
            awk '$2 != "root/root" || ($1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx)$/) {print $1, $2, $6}')
  [ -z "$wrong" ] || fail "$(basename "$deb") holds what not every user can read, or not root's:
$wrong"
done
python3 - "$packages"/*.zip <<'PY' || exit 1
import stat, sys, zipfile
for path in sys.argv[1:]:
    wrong = []
    for entry in zipfile.ZipFile(path).infolist():
        mode = entry.external_attr >> 16
        wanted = (stat.S_IFDIR | 0o755,) if entry.is_dir() else (stat.S_IFREG | 0o644, stat.S_IFREG | 0o755)
        if mode not in wanted:
            wrong.append("%s %s" % (oct(mode), entry.filename))
    if wrong:
        print("FAIL  %s holds what not every user can read:\n%s" % (path, "\n".join(wrong)))
        sys.exit(1)
PY
ok "every package's folders are 755 and its files 644 or 755 (root's in the .deb files)"

# scripts/package's lintian check (cmake/debian/lintian.sh) passes these
# packages, and fails a copy of one with a folder only its owner can read,
# naming lintian's tag.
broken=$work/broken-modes
mkdir -p "$broken"
dpkg-deb --raw-extract "$(ls "$packages"/libtarnelcpu1_*_amd64.deb)" "$broken/tree"
chmod 700 "$broken/tree/usr/share/doc/libtarnelcpu1"
dpkg-deb --root-owner-group -Zgzip --build "$broken/tree" "$broken/libtarnelcpu1_broken_amd64.deb" >/dev/null
if gate=$("$here/../../cmake/debian/lintian.sh" "$broken/libtarnelcpu1_broken_amd64.deb"); then
  fail "the lintian check passes a package with a folder of mode 700: $gate"
fi
printf '%s\n' "$gate" | grep -q '^FAIL .*' && printf '%s\n' "$gate" | grep -q 'non-standard-dir-perm' ||
  fail "the lintian check of a package with a folder of mode 700 does not name non-standard-dir-perm: $gate"
ok "the lintian check fails a package with a folder of mode 700, naming non-standard-dir-perm"

# ldconfig runs from the trigger alone: libtarnelcpu1 activates it and has
# no maintainer scripts (which would run it a second time); no other package
# has any.
for arch in "${architectures[@]}"; do
control=$work/control-$arch
for package in libtarnelcpu1 libtarnelcpu-dev tarnelcpu; do
  dpkg-deb -e "$(deb_of $package)" "$control-$package"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$control-$package/$script" ] || fail "$package:$arch has a $script script"
  done
done
grep -qx 'activate-noawait ldconfig' "$control-libtarnelcpu1/triggers" 2>/dev/null ||
  fail "libtarnelcpu1:$arch does not activate the ldconfig trigger"
ok "$arch: ldconfig runs from libtarnelcpu1's trigger; no package has maintainer scripts"

# The symbols file lists exactly what the packaged library exports:
# dpkg-gensymbols fails at level 4 on a symbol added, lost or changed.
symbols=$control-libtarnelcpu1/symbols
[ -f "$symbols" ] || fail "libtarnelcpu1:$arch has no symbols file"
library=$(find "$root/usr/lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)" -type f \
            -name 'libtarnelcpu.so.1.*' | head -n 1)
version=$(dpkg-deb -f "$(deb_of libtarnelcpu1)" Version)
if ! gensymbols=$(cd "$work" && dpkg-gensymbols -a"$arch" -c4 -plibtarnelcpu1 -v"$version" -e"$library" \
                    -I"$symbols" -O"$work/symbols-$arch.generated" 2>&1); then
  printf '%s\n' "$gensymbols"
  fail "libtarnelcpu1:$arch's symbols file does not match the library's exports"
fi
ok "$arch: libtarnelcpu1's symbols file matches the library's exports (dpkg-gensymbols -c4)"
done

# The installed CMake package names the include directory once, in each of
# its targets.
check_include_directories() {
  local targets=$1 values
  values=$(sed -n 's/^ *INTERFACE_INCLUDE_DIRECTORIES "\(.*\)"$/\1/p' "$targets" | sort | uniq -c)
  echo "      ${targets#"$work"/}: INTERFACE_INCLUDE_DIRECTORIES" $values
  [ -n "$values" ] && ! printf '%s\n' "$values" | grep -qvE '^ *[0-9]+ \$\{_IMPORT_PREFIX\}/include$' ||
    fail "$targets does not name the include directory once in each target"
}
for targets in $(find "$root" -name TarnelCpuTargets.cmake | sort); do check_include_directories "$targets"; done
ok "the packages' CMake package names the include directory once"

# Installed binaries are stripped; dependencies come from dpkg-shlibdeps.
for binary in "$root"/usr/lib/*/libtarnelcpu.so.1.* "$root"/usr/bin/tarnelcpu; do
  [ -e "$binary" ] || continue
  file -L "$binary" | grep -q ', stripped' || fail "$binary is not stripped: $(file -L "$binary")"
done
ok "installed binaries are stripped"
for arch in "${architectures[@]}"; do
  depends=$(dpkg-deb -f "$(deb_of libtarnelcpu1)" Depends)
  echo "      libtarnelcpu1:$arch Depends: $depends"
  [[ $depends == *libc6* ]] || fail "libtarnelcpu1:$arch does not depend on libc6"
  [[ $(dpkg-deb -f "$(deb_of libtarnelcpu-dev)" Depends) == *"libtarnelcpu1 (="* ]] ||
    fail "libtarnelcpu-dev:$arch does not depend on libtarnelcpu1"
done
ok "dependencies"

# The packages installed by dpkg, both architectures side by side, and
# programs of both built against them and run.
"$here/check_debian_installed.sh" "$packages" "$work/installed"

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

# Each kit's Python wheel is the one beside the packages, byte for byte.
python3 - "$packages"/tarnelcpu-*-py3-none-any.whl "$packages"/*.zip <<'PY' || exit 1
import os, sys, zipfile
wheel = open(sys.argv[1], "rb").read()
for kit in sys.argv[2:]:
    archive = zipfile.ZipFile(kit)
    names = [n for n in archive.namelist() if n.endswith("/bindings/python/" + os.path.basename(sys.argv[1]))]
    if len(names) != 1 or archive.read(names[0]) != wheel:
        print("FAIL  %s does not hold %s as it is beside the packages" % (os.path.basename(kit), os.path.basename(sys.argv[1])))
        sys.exit(1)
PY
ok "each .zip holds the Python wheel that lies beside the packages, the same bytes"
