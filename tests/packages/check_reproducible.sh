#!/usr/bin/env bash
# The packages of one commit are the same bytes whatever the folder they are
# built in, the time, the umask, the locale and the time zone: makes them
# once more with scripts/package, now, in a folder of another name and depth
# (without the tests of the configurations, which no package holds), under
# umask 077, in a German locale whose collation is not C's and in a time zone
# 14 hours east of UTC, and compares SHA256SUMS and every package with those
# in PACKAGE-DIR. A package that differs is named, with the members that
# differ in it (diffoscope, where it is installed, shows how).
#   check_reproducible.sh PACKAGE-DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
first=$(realpath "$1")

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

second_root=$(mktemp -d "${TMPDIR:-/tmp}/tarnelcpu-packages-built-elsewhere.XXXXXX")
trap 'rm -rf "$second_root"' EXIT
# The locale, made from the locales package's sources into a folder of its
# own (LOCPATH), so that nothing of the machine's changes.
locales=$second_root/locales
mkdir -p "$locales"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>/dev/null ||
  fail "localedef cannot make de_DE.UTF-8 (the locales package: scripts/setup package)"
[ "$(printf 'b\nA\na\nB\n' | LOCPATH=$locales LC_ALL=de_DE.UTF-8 sort | tr -d '\n')" = aAbB ] ||
  fail "the de_DE.UTF-8 made here does not sort as German does"
started=$(date +%s)
(umask 077 && export LOCPATH=$locales LC_ALL=de_DE.UTF-8 TZ=EAST-14 &&
 TARNELCPU_BUILD_ROOT="$second_root/a/deeper/build" TARNELCPU_PACKAGE_TESTS=OFF ./scripts/package >/dev/null)
second="$second_root/a/deeper/build/packages"
seconds=$(($(date +%s) - started))

# The members of an archive with their sums, one a line: a .deb's control and
# data members unpacked, a .zip's files.
members() (
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  case $1 in
    *.deb) dpkg-deb --raw-extract "$1" "$scratch/tree" ;;
    *.zip) (cd "$scratch" && mkdir tree && cd tree && python3 -m zipfile -e "$1" .) ;;
  esac
  (cd "$scratch/tree" && find . -type f -exec sha256sum {} + | sort -k2)
)

differing=()
for package in "$first"/*.deb "$first"/*.zip; do
  name=$(basename "$package")
  [ -f "$second/$name" ] || fail "the second build made no $name"
  if ! cmp -s "$package" "$second/$name"; then
    differing+=("$name")
    echo "      $name differs; its members that differ:"
    diff <(members "$package") <(members "$second/$name") | sed 's/^/        /' || true
  fi
done
[ ${#differing[@]} -eq 0 ] || fail "packages built twice differ: ${differing[*]}"
cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS" || fail "SHA256SUMS of the two builds differ"
ok "every package and SHA256SUMS the same bytes when made again in another folder, later, under umask 077, LC_ALL=de_DE.UTF-8 and TZ=EAST-14 (${seconds} s)"
