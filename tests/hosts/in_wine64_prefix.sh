#!/bin/sh
# Runs a command (wine and a 64-bit Windows program) in a 64-bit Wine
# prefix: the default one may be 32-bit (WINEARCH=win32), and such a prefix
# runs no 64-bit program. A WINEPREFIX the caller gives is kept; else the
# prefix is PREFIX, made on first use, once, however many tests start at once.
#   in_wine64_prefix.sh PREFIX COMMAND [ARGUMENT...]
set -eu
prefix=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$prefix" WINEARCH=win64
  # Wine writes system.reg early in wineboot, so the prefix counts as made
  # only once a mark beside it says that wineboot has finished: a test that
  # starts meanwhile waits on the lock instead of running in half a prefix.
  if [ ! -f "$prefix.made" ]; then
    mkdir -p "$(dirname "$prefix")"
    # No Mono or Gecko installer, no window: a prefix for console programs.
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX.made" ] ||
      { { WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i && wineserver -w; } >/dev/null 2>&1 &&
        touch "$WINEPREFIX.made"; }'
  fi
fi
exec "$@"
