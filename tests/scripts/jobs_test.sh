#!/usr/bin/env bash
# JOBS in test.sh, run.sh, scripts/check.sh and scripts/fuzz.sh, each run in
# a copy of the checkout where cmake, ctest, the package installer and the
# program are fakes that note how they were called: a whole number of 1 or
# more caps every build and test command, no JOBS means every processor, and
# any other value stops the command with a message before it installs or
# builds anything.
set -uo pipefail
source "$(dirname "$0")/scratchtree.sh"

mkdir -p "$tree/build-fuzz/fuzz" "$tree/build-release/bin"
cp "$source_tree/test.sh" "$source_tree/run.sh" "$tree/"
cp "$source_tree/scripts/fuzz.sh" "$source_tree/scripts/jobs.sh" "$source_tree/scripts/check.sh" \
  "$source_tree/scripts/notrun.sh" "$tree/scripts/"
: >"$tree/build-fuzz/fuzz/targets.txt"  # no fuzz target to start
for program in "$bin/cmake" "$bin/ctest" "$tree/scripts/install-deps.sh" "$tree/build-release/bin/Velmora"; do
  fake "$program"
done

# check NAME SCRIPT JOBS: runs the copy's SCRIPT with JOBS set to the value
# ("unset": not set at all). A whole number (or none) must reach every
# cmake --build and ctest as -j<n>; any other value must stop the script
# with status 2 and the message, nothing called.
check() {
  local name=$1 script=$2 value=$3
  : >"$calls"
  local jobs_env=(JOBS="$value")
  [ "$value" = unset ] && jobs_env=()
  local output status
  output=$(env -i PATH="$bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen "${jobs_env[@]}" bash "$tree/$script" 2>&1)
  status=$?
  local expected=$value
  [ "$value" = unset ] && expected=$(nproc)
  if [[ "$expected" =~ ^[1-9][0-9]*$ ]]; then
    [ "$status" -eq 0 ] || fail "$name" "exit status $status: $output"
    local capped
    capped=$(grep -cE "^(cmake --build|ctest) " "$calls")
    [ "$capped" -gt 0 ] || fail "$name" "nothing built: $(cat "$calls")"
    [ "$(grep -E "^(cmake --build|ctest) " "$calls" | grep -c -- " -j$expected\( \|$\)")" -eq "$capped" ] ||
      fail "$name" "not every build and test command runs -j$expected: $(cat "$calls")"
  else
    [ "$status" -eq 2 ] || fail "$name" "exit status $status: $output"
    grep -q "^JOBS must be a whole number of parallel jobs, 1 or more (JOBS=3 .*); it is \"$value\"\.$" <<<"$output" ||
      fail "$name" "no message: $output"
    [ ! -s "$calls" ] || fail "$name" "something ran: $(cat "$calls")"
  fi
}

for script in test.sh run.sh scripts/check.sh scripts/fuzz.sh; do
  check "$script, JOBS=3" "$script" 3
  check "$script, JOBS=12" "$script" 12
  check "$script, no JOBS" "$script" unset
  check "$script, JOBS=0" "$script" 0
  check "$script, JOBS=-2" "$script" -2
  check "$script, JOBS=two" "$script" two
  check "$script, JOBS=1.5" "$script" 1.5
done

[ "$failures" -eq 0 ] && echo "jobs: all cases passed"
exit $((failures > 0))
