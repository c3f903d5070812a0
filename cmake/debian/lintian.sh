#!/usr/bin/env bash
# lintian over the .deb files given, as scripts/package runs it: its
# informational and pedantic tags too. Prints lintian's report, then fails
# on any line of it but the tags known here, each for its reason: a warning,
# an informational or a pedantic tag fails as an error does.
#   cmake/debian/lintian.sh DEB...
set -uo pipefail

# The tags accepted, one a line with its reason; none today. (The first
# release's initial-upload-closes-no-bugs went with its changelog's second
# entry.)
known_tags=()

# --fail-on none: the status says only whether lintian could check them.
report=$(lintian --fail-on none --display-info --pedantic --tag-display-limit 0 "$@" 2>&1)
status=$?
# As root lintian says so first; that is no finding.
report=$(printf '%s\n' "$report" | grep -v '^running with root privileges is not recommended!$')
printf '%s\n' "$report" | sed -n 's/./      &/p'
if [ $status -ne 0 ]; then
  echo "FAIL  lintian could not check $* (exit status $status)"
  exit 1
fi
unexpected=$(printf '%s\n' "$report" | grep -v '^$')
if [ ${#known_tags[@]} -gt 0 ]; then
  known=$(IFS='|'; echo "${known_tags[*]}")
  unexpected=$(printf '%s\n' "$unexpected" | grep -vE "^[A-Z]: [^ ]+: ($known)( |\$)")
fi
if [ -n "$unexpected" ]; then
  echo "FAIL  lintian reports what is not known here:"
  printf '%s\n' "$unexpected" | sed 's/^/        /'
  exit 1
fi
echo "ok    lintian: nothing${known_tags[*]:+ but ${known_tags[*]}}, informational and pedantic tags included"
