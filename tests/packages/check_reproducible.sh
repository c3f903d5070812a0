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
(umask 077 && env LOCPATH="$locales" LC_ALL=de_DE.UTF-8 TZ=EAST-14 TARNELCPU_BUILD_ROOT="$second_root/a/deeper/build" \
                TARNELCPU_PACKAGE_TESTS=OFF ./scripts/package >/dev/null)
second="$second_root/a/deeper/build/packages"
seconds=$(($(date +%s) - started))

# What an archive holds, one member a line with its mode, owner, time and
# sum: a .deb's own members (ar), its control and data members; a .zip's
# (and a wheel's) entries.
members() (
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  case $1 in
    *.deb)
      LC_ALL=C ar tv "$1" | sed 's/^/ar /'
      dpkg-deb --ctrl-tarfile "$1" | tar -tvf - | sed 's/^/control /'
      dpkg-deb --fsys-tarfile "$1" | tar -tvf - | sed 's/^/data /'
      dpkg-deb --raw-extract "$1" "$scratch/tree"
      (cd "$scratch/tree" && find . -type f -exec sha256sum {} + | sort -k2) ;;
    *)
      python3 - "$1" <<'PY' ;;
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for entry in archive.infolist():
        print("%o %s %s %s" % (entry.external_attr >> 16, "%04d-%02d-%02d %02d:%02d:%02d" % entry.date_time,
                               hashlib.sha256(archive.read(entry)).hexdigest()[:16], entry.filename))
PY
  esac
)

differing=()
for package in "$first"/*.deb "$first"/*.zip "$first"/*.whl; do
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
