#!/usr/bin/env bash
# The packages of one commit are the same bytes whatever the folder they are
# built in and the time: makes them once more with scripts/package, now, in
# a folder of another name and depth (without the tests of the configurations,
# which no package holds), and compares SHA256SUMS and every package with
# those in PACKAGE-DIR. A package that differs is named, with the members that
# differ in it (diffoscope, where it is installed, shows how).
#   check_reproducible.sh PACKAGE-DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
first=$(realpath "$1")

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

second_root=$(mktemp -d "${TMPDIR:-/tmp}/tarnelcpu-packages-built-elsewhere.XXXXXX")
trap 'rm -rf "$second_root"' EXIT
started=$(date +%s)
TARNELCPU_BUILD_ROOT="$second_root/a/deeper/build" TARNELCPU_PACKAGE_TESTS=OFF ./scripts/package >/dev/null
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
    *) mkdir "$scratch/tree" && cp "$1" "$scratch/tree/" ;;
  esac
  (cd "$scratch/tree" && find . -type f -exec sha256sum {} + | sort -k2)
)

differing=()
for package in "$first"/*.deb "$first"/*.zip "$first"/*.html; do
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
ok "every package and SHA256SUMS the same bytes when made again in another folder, later (${seconds} s)"
