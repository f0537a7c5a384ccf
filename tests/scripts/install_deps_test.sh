#!/usr/bin/env bash
# scripts/install-deps.sh on a machine where every package is missing, with
# id, sudo, dpkg-query and apt-get replaced by fakes on PATH: as root it runs
# apt-get itself; as a user it goes through sudo only when sudo may be used
# (without a question, or at a terminal after the password), and otherwise
# prints the apt-get line to run as root and installs nothing.
set -uo pipefail

script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/install-deps-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Only the fakes and the few real tools the script needs are on PATH, so a
# machine's own sudo never answers.
bin=$scratch/bin
mkdir "$bin"
for tool in bash env grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
calls=$scratch/calls
cat >"$bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
cat >"$bin/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
cat >"$bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_CALLS"
FAKE
# FAKE_SUDO: "nopasswd" (may run anything without a question), "password"
# (may run anything once the password is taken), "refused" (not in sudoers).
cat >"$bin/sudo" <<'FAKE'
#!/bin/sh
case "$1" in
  -n) [ "$FAKE_SUDO" = nopasswd ] && exit 0
      echo "sudo: a password is required" >&2; exit 1 ;;
  -v) [ "$FAKE_SUDO" = password ] && exit 0
      echo "Sorry, user may not run sudo." >&2; exit 1 ;;
esac
echo "sudo $*" >>"$FAKE_CALLS"
exec "$@"
FAKE
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get "$bin"/sudo

failures=0
fail() {
  echo "FAIL [$1]: $2" >&2
  failures=$((failures + 1))
}

# run NAME UID SUDO TERMINAL: runs the script with --programs; leaves its
# exit status in $status and what it printed in $output.
run() {
  local name=$1 uid=$2 sudo=$3 terminal=$4
  : >"$calls"
  local command="env -i PATH='$bin' FAKE_UID=$uid FAKE_SUDO=$sudo FAKE_CALLS='$calls' bash '$script' --programs"
  if [ "$terminal" = yes ]; then
    # script(1) gives the command a terminal; its input stays closed.
    output=$(script -qec "$command" /dev/null </dev/null 2>&1)
  else
    output=$(eval "$command" </dev/null 2>&1)
  fi
  status=$?
  current=$name
}

expect_installed_through() {
  local via=$1
  [ "$status" -eq 0 ] || fail "$current" "exit status $status: $output"
  grep -q '^Installing: build-essential ' <<<"$output" || fail "$current" "no Installing line: $output"
  grep -q 'apt-get install -y -qq --no-install-recommends build-essential ' "$calls" ||
    fail "$current" "apt-get install not run: $(cat "$calls")"
  if [ "$via" = sudo ]; then
    [ "$(grep -c '^sudo env DEBIAN_FRONTEND=noninteractive apt-get' "$calls")" -eq 2 ] ||
      fail "$current" "apt-get not run through sudo: $(cat "$calls")"
  elif grep -q '^sudo' "$calls"; then
    fail "$current" "sudo used as root: $(cat "$calls")"
  fi
}

expect_line_printed() {
  [ "$status" -eq 1 ] || fail "$current" "exit status $status: $output"
  [ ! -s "$calls" ] || fail "$current" "something ran: $(cat "$calls")"
  grep -q 'Installing' <<<"$output" && fail "$current" "claims to install: $output"
  grep -q '^Missing Debian packages: build-essential ' <<<"$output" || fail "$current" "no package list: $output"
  grep -q '^  apt-get update && apt-get install -y --no-install-recommends build-essential ' <<<"$output" ||
    fail "$current" "no apt-get line: $output"
}

run "root" 0 refused no
expect_installed_through apt-get
run "sudo without a question" 1000 nopasswd no
expect_installed_through sudo
run "sudo refused" 1000 refused no
expect_line_printed
run "sudo asks a password, no terminal to type it at" 1000 password no
expect_line_printed
run "sudo refused at a terminal" 1000 refused yes
expect_line_printed
run "sudo after the password at a terminal" 1000 password yes
expect_installed_through sudo
rm "$bin/sudo"
run "no sudo" 1000 nopasswd no
expect_line_printed

[ "$failures" -eq 0 ] && echo "install-deps: all cases passed"
exit $((failures > 0))
