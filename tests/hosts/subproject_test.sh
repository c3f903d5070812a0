#!/usr/bin/env bash
# Builds tests/hosts/parent, a project that takes TarnelCpu in with
# add_subdirectory and then with FetchContent from a local path, and runs
# the consumer each one linked.
#   subproject_test.sh CMAKE SOURCE-DIR WORK-DIR [TOOLCHAIN-FILE]
set -euo pipefail
cmake=$1 source=$2 work=$3 toolchain=${4:-}

rm -rf "$work"
mkdir -p "$work"
for how in subdirectory fetchcontent; do
  echo "--- $how"
  args=(-S "$source/tests/hosts/parent" -B "$work/$how" -DTARNELCPU_SOURCE="$source" -DHOW=$how
        -DCMAKE_BUILD_TYPE=Debug)
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  if ! "$cmake" "${args[@]}" >"$work/$how.log" 2>&1 || ! "$cmake" --build "$work/$how" -j 4 >>"$work/$how.log" 2>&1; then
    cat "$work/$how.log"
    echo "FAIL  the parent project with $how did not build"
    exit 1
  fi
  # The parent's build type stays its own.
  grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$work/$how/CMakeCache.txt" || { echo "FAIL  build type changed"; exit 1; }
  "$work/$how/parent_consumer"
  echo "ok    $how"
done
