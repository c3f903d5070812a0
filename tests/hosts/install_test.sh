#!/usr/bin/env bash
# Installs the library from a build tree into a scratch prefix, then builds a
# small C program against the installed copy twice, once found with
# find_package(TarnelCpu) and once with pkg-config, and runs both.
#
#   install_test.sh CMAKE BUILD-DIR CONSUMER-SOURCE WORK-DIR PKG-CONFIG C-COMPILER C-FLAGS [TOOLCHAIN-FILE]
set -euo pipefail

cmake=$1 build=$2 consumer=$3 work=$4 pkg_config=$5 cc=$6 cflags=$7 toolchain=${8:-}
prefix=$work/prefix

# Runs a command with its output in a log that is shown only when it fails.
logged() {
  local log=$work/$1.log
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAIL  $*"
    exit 1
  fi
}

# Fails unless every path given lies inside the scratch prefix: a copy found
# elsewhere (an older install, the build tree) would prove nothing.
inside_prefix() {
  local what=$1 path
  shift
  for path in "$@"; do
    case $(realpath -m "$path") in
      "$(realpath -m "$prefix")"/*) ;;
      *) echo "FAIL  $what points at $path, outside $prefix"; exit 1 ;;
    esac
  done
}

rm -rf "$work"
mkdir -p "$work"
logged install "$cmake" --install "$build" --prefix "$prefix"

echo "--- find_package(TarnelCpu)"
configure=(-S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc")
[ -n "$toolchain" ] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
logged cmake-configure "$cmake" "${configure[@]}"
inside_prefix TarnelCpu_DIR "$(sed -n 's/^TarnelCpu_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")"
logged cmake-build "$cmake" --build "$work/cmake"
"$work/cmake/tarnel_consumer"

echo "--- pkg-config tarnelcpu"
pc_file=$(find "$prefix" -name tarnelcpu.pc)
[ -n "$pc_file" ] || { echo "FAIL  no tarnelcpu.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$("$pkg_config" --cflags --libs tarnelcpu)
echo "pkg-config --cflags --libs tarnelcpu: $flags"
include_dirs=() lib_dirs=()
for flag in $flags; do
  case $flag in
    -I*) include_dirs+=("${flag#-I}") ;;
    -L*) lib_dirs+=("${flag#-L}") ;;
  esac
done
[ ${#include_dirs[@]} -gt 0 ] && [ ${#lib_dirs[@]} -gt 0 ] || { echo "FAIL  no -I or no -L from pkg-config"; exit 1; }
inside_prefix "pkg-config's -I" "${include_dirs[@]}"
inside_prefix "pkg-config's -L" "${lib_dirs[@]}"
# shellcheck disable=SC2086  # the flags are words
logged pkg-config-build "$cc" $cflags -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumer/main.c" $flags \
  -o "$work/pkg-config-consumer"
LD_LIBRARY_PATH=$(IFS=:; echo "${lib_dirs[*]}") "$work/pkg-config-consumer"
