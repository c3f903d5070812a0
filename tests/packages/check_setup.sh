#!/usr/bin/env bash
# Runs scripts/setup with stand-ins for id, sudo, dpkg, dpkg-query and apt-get
# first on PATH, so that nothing is installed: it stays silent when nothing
# is missing, says in one line what it installs while apt-get's output goes to
# its log, and on a failure shows the log's tail and its path and fails.
#   check_setup.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=$here/../../scripts/setup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL  $*"; exit 1; }
ok() { echo "ok    $*"; }

# The stand-ins. dpkg-query finds the packages named in STUB_INSTALLED;
# apt-get writes as much as a real first install does and fails where
# STUB_FAIL names its command; each call is recorded in calls.
stubs=$work/bin
mkdir -p "$stubs"
cat >"$stubs/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
EOF
cat >"$stubs/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >>"$STUB_CALLS"
exec "$@"
EOF
cat >"$stubs/dpkg" <<'EOF'
#!/bin/sh
echo "dpkg $*" >>"$STUB_CALLS"
[ "$1" = --print-foreign-architectures ] && echo i386
exit 0
EOF
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
case " $STUB_INSTALLED " in
  *" $package "*) printf 'install ok installed' ;;
  *) echo "dpkg-query: no packages found matching $package" >&2; exit 1 ;;
esac
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$STUB_CALLS"
command=$1
for arg; do case $arg in update|install) command=$arg ;; esac; done
for line in $(seq 1 2000); do
  echo "Get:$line http://deb.debian.org/debian bookworm/main amd64 package-$line [$line kB]"
  echo "Setting up package-$line ..."
done
if [ "$command" = "$STUB_FAIL" ]; then
  echo "E: Unable to locate package g++"
  exit 100
fi
EOF
chmod +x "$stubs"/*

# Runs scripts/setup main (cmake, make, g++) in a fresh build root.
run_setup() {
  local installed=$1 failing=$2
  rm -rf "$work/build" "$work/calls"
  touch "$work/calls"
  set +e
  PATH=$stubs:$PATH TARNELCPU_BUILD_ROOT=$work/build STUB_CALLS=$work/calls STUB_INSTALLED=$installed \
    STUB_FAIL=$failing "$setup" main >"$work/stdout" 2>"$work/stderr"
  status=$?
  set -e
}
log=$work/build/logs/setup.log
show() { sed 's/^/      | /' "$1"; }

# case                 installed         apt-get fails at
cases=(
  "nothing-missing     |cmake g++ make   |"
  "installs-quietly    |cmake            |"
  "update-fails        |                 |update"
  "install-fails       |make             |install"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name installed failing <<<"$row"
  name=$(echo $name) installed=$(echo $installed) failing=$(echo $failing)
  run_setup "$installed" "$failing"
  [ ! -s "$work/stdout" ] || { show "$work/stdout"; fail "$name: scripts/setup wrote to its standard output"; }
  case $name in
    nothing-missing)
      [ $status -eq 0 ] || fail "$name: exit status $status"
      [ ! -s "$work/stderr" ] || { show "$work/stderr"; fail "$name: scripts/setup printed something"; }
      ! grep -q apt-get "$work/calls" || fail "$name: apt-get ran"
      ;;
    installs-quietly)
      [ $status -eq 0 ] || { show "$work/stderr"; fail "$name: exit status $status"; }
      [ "$(wc -l <"$work/stderr")" -eq 1 ] ||
        { head -n 5 "$work/stderr" | show /dev/stdin; fail "$name: $(wc -l <"$work/stderr") lines, not one"; }
      grep -q 'g++ make' "$work/stderr" || fail "$name: the line does not name the packages: $(cat "$work/stderr")"
      grep -qF "$log" "$work/stderr" || fail "$name: the line does not name the log: $(cat "$work/stderr")"
      grep -qE '^apt-get .*install .* g\+\+ make$' "$work/calls" ||
        { show "$work/calls"; fail "$name: apt-get did not install exactly the missing packages"; }
      grep -q 'Setting up package-2000' "$log" 2>/dev/null || fail "$name: apt-get's output is not in $log"
      echo "      $(cat "$work/stderr")"
      ;;
    *-fails)
      [ $status -ne 0 ] || fail "$name: exit status 0"
      grep -q 'E: Unable to locate package' "$work/stderr" || { show "$work/stderr"; fail "$name: no tail of the log"; }
      grep -qF "$log" "$work/stderr" || { show "$work/stderr"; fail "$name: the log's path is not printed"; }
      [ "$(wc -l <"$work/stderr")" -le 40 ] || fail "$name: $(wc -l <"$work/stderr") lines: more than the log's tail"
      grep -q 'Setting up package-1 ' "$log" 2>/dev/null || fail "$name: apt-get's output is not in $log"
      ;;
  esac
done
ok "scripts/setup: silent with nothing missing, one line while installing, the log's tail and path on a failure"

PATH=$stubs:$PATH STUB_CALLS=$work/calls "$setup" nonsense >/dev/null 2>"$work/stderr" && fail "an unknown set succeeds"
grep -q "unknown set 'nonsense'" "$work/stderr" || fail "an unknown set is not named: $(cat "$work/stderr")"
ok "scripts/setup: an unknown set is an error"
