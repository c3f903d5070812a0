#!/usr/bin/env bash
# Checks SHA256SUMS beside the packages: it lists each package there (every
# .deb, .zip and .whl) and nothing else, one line each in sha256sum's format,
# and every sum is that of the package's bytes now. Then shows that the check
# fails where it must, on copies: a package with one byte changed, a package
# the list lacks, a listed package that is gone.
#   check_sums.sh PACKAGE-DIR
set -euo pipefail
packages=$(realpath "$1")

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

# Prints what is wrong with DIR/SHA256SUMS, if anything; fails then.
verify() (
  cd "$1"
  [ -f SHA256SUMS ] || { echo "there is no SHA256SUMS"; return 1; }
  local bad
  bad=$(grep -nvE '^[0-9a-f]{64}  [^/ ]+\.(deb|zip|whl)$' SHA256SUMS || true)
  [ -z "$bad" ] || { echo "lines not in sha256sum's format: $bad"; return 1; }
  local listed present
  listed=$(cut -c67- SHA256SUMS | sort)
  present=$(find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name '*.whl' \) -printf '%f\n' | sort)
  [ "$listed" = "$present" ] || { echo "lists $(echo $listed), the folder holds $(echo $present)"; return 1; }
  sha256sum --check --strict --quiet SHA256SUMS 2>&1 || return 1
)

problem=$(verify "$packages") || fail "SHA256SUMS in $packages: $problem"
ok "SHA256SUMS holds the sum of each of the $(wc -l <"$packages/SHA256SUMS") packages beside it, and only theirs"

# The same check on copies that are wrong, each in one way.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fresh_copy() {
  rm -rf "$scratch/copy"
  mkdir "$scratch/copy"
  cp "$packages"/SHA256SUMS "$packages"/*.deb "$packages"/*.zip "$packages"/*.whl "$scratch/copy/"
}
first=$(cut -c67- "$packages/SHA256SUMS" | head -n 1)

fresh_copy
python3 - "$scratch/copy/$first" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:  # one byte in the middle, changed
    f.seek(f.seek(0, 2) // 2)
    byte = f.read(1)
    f.seek(-1, 1)
    f.write(bytes([byte[0] ^ 0x01]))
PY
if verify "$scratch/copy" >/dev/null; then fail "the check passes $first with one byte changed"; fi
fresh_copy
cp "$scratch/copy/$first" "$scratch/copy/unlisted-$first"
if verify "$scratch/copy" >/dev/null; then fail "the check passes a package SHA256SUMS does not list"; fi
fresh_copy
rm "$scratch/copy/$first"
if verify "$scratch/copy" >/dev/null; then fail "the check passes with a listed package gone"; fi
ok "the check fails for a changed byte, an unlisted package and a missing one"
