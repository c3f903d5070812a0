#!/usr/bin/env bash
# Runs a program under valgrind's memcheck and fails only on what memcheck
# finds (an invalid read or write, a use of uninitialised memory, a definite
# leak); whether the program's own checks pass is the business of the test
# that runs it without valgrind. Usage: memcheck.sh VALGRIND PROGRAM [ARGS...]
set -uo pipefail
valgrind=$1
shift
readonly memcheck_errors=97
"$valgrind" --tool=memcheck --quiet --error-exitcode=$memcheck_errors --leak-check=full \
  --errors-for-leak-kinds=definite --track-origins=yes "$@"
status=$?
if [ $status -eq $memcheck_errors ]; then
  echo "memcheck: errors in $*" >&2
  exit 1
fi
echo "memcheck: clean (the program exited with $status)"
