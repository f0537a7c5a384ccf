# Sourced by the script tests: a scratch folder, removed on exit, holding
# $tree (where a test copies the scripts it runs), $bin (its fakes, put
# first on PATH) and $calls (where each fake notes how it was called).
#   fake PATH [COMMANDS]  an executable that notes "NAME ARGS" in $calls,
#                         then runs COMMANDS (sh)
#   fail CASE TEXT        counts a failed case and says why
source_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/script-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
calls=$scratch/calls
bin=$scratch/bin
tree=$scratch/tree
mkdir -p "$bin" "$tree/scripts"

fake() {
  {
    echo '#!/bin/sh'
    echo "printf '%s\\n' \"$(basename "$1") \$*\" >>\"$calls\""
    if [ -n "${2:-}" ]; then printf '%s\n' "$2"; fi
  } >"$1"
  chmod +x "$1"
}

failures=0
fail() {
  echo "FAIL [$1]: $2" >&2
  failures=$((failures + 1))
}
