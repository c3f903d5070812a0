#!/usr/bin/env bash
# The install commands of README.md, as a user copies them: each
# `apt-get install` of its install block, with its globs, must resolve
# against the packages just made (apt-get --simulate: nothing is installed)
# and install every package it names; the architecture it adds must be one
# dpkg knows, or the simulation would not see the i386 packages. So a
# command that names the wrong files, or packages that conflict, fails here.
#   check_readme_install.sh PACKAGE-DIR [README]
set -euo pipefail
packages=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
readme=${2:-$here/../../README.md}

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

# The block's shell lines, continuations joined, comments dropped.
block=$(sed -n '/^<!-- install -->$/,/^<!-- end of install -->$/p' "$readme" | sed '/^```/d; /^<!--/d; /^ *#/d' |
        sed -e ':a' -e '/\\$/N; s/\\\n */ /; ta')
[ -n "$block" ] || fail "README.md: no install block between <!-- install --> and <!-- end of install -->"

installs=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  # Commands joined by && are checked one by one.
  mapfile -t parts < <(printf '%s\n' "${line//&& /$'\n'}")
  for part in "${parts[@]}"; do
    part=${part#sudo }
    read -r -a words <<<"$part"
    case "${words[0]} ${words[1]:-}" in
      "scripts/package ") ;;  # what made $packages
      "apt-get update") ;;
      "dpkg --add-architecture")
        arch=${words[2]}
        [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$arch" ||
          fail "README.md adds architecture $arch, which this machine's dpkg lacks, so its packages cannot be checked"
        ;;
      "apt-get install")
        files=()
        for word in "${words[@]:2}"; do
          pattern=${word/#.\/build\/packages/$packages}
          [ "$pattern" != "$word" ] || fail "README.md: '$word' is not a package of ./build/packages"
          # shellcheck disable=SC2206  # the glob is the user's, expanded as their shell would
          matched=($pattern)
          [ ${#matched[@]} -eq 1 ] && [ -e "${matched[0]}" ] || fail "README.md: '$word' matches ${#matched[@]} files"
          files+=("${matched[0]}")
        done
        if ! report=$(apt-get install --simulate "${files[@]}" 2>&1); then
          printf '%s\n' "$report" | tail -n 8
          fail "README.md: 'apt-get install ${words[*]:2}' does not install"
        fi
        for file in "${files[@]}"; do
          name=$(dpkg-deb -f "$file" Package) arch=$(dpkg-deb -f "$file" Architecture)
          printf '%s\n' "$report" | grep -Eq "^Inst $name(:$arch)? " ||
            fail "README.md: 'apt-get install' would not install $name:$arch"
        done
        installs=$((installs + 1))
        ;;
      *) fail "README.md's install block holds a command this check does not know: $part" ;;
    esac
  done
done <<<"$block"
[ $installs -gt 0 ] || fail "README.md's install block installs nothing"
ok "README.md's install commands: each resolves and installs what it names"
