#!/usr/bin/env bash
# scripts/check.sh in a copy of the checkout where cmake, ctest and the
# package installer are fakes that note how they were called: no argument
# runs every test of the plain build, a label or -L LABEL the tests of that
# label, -R PATTERN the tests whose name matches; the build always comes
# before the tests and a failed build runs none; any other arguments stop the
# script with its usage before it installs or builds anything; the tests a
# run skipped are listed with the reason each gave.
set -uo pipefail
source "$(dirname "$0")/scratchtree.sh"

cp "$source_tree/scripts/check.sh" "$source_tree/scripts/jobs.sh" "$source_tree/scripts/notrun.sh" "$tree/scripts/"
fake "$tree/scripts/install-deps.sh"
# cmake --build ends with FAKE_BUILD_STATUS; ctest with FAKE_CTEST_STATUS,
# after leaving FAKE_LOG as the build folder's log of the last run.
fake "$bin/cmake" '[ "$1" = --build ] && exit "${FAKE_BUILD_STATUS:-0}"; exit 0'
fake "$bin/ctest" 'if [ -n "${FAKE_LOG:-}" ]; then
  mkdir -p build/Testing/Temporary && cp "$FAKE_LOG" build/Testing/Temporary/LastTest.log
fi
exit "${FAKE_CTEST_STATUS:-0}"'

# run NAME [VAR=VALUE...] -- ARGS...: runs the copy's check.sh with ARGS and
# the fakes' settings; leaves its exit status in $status, what it printed in
# $output.
run() {
  current=$1; shift
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  : >"$calls"
  rm -rf "$tree/build"
  output=$(cd "$scratch" && env -i PATH="$bin:/usr/bin:/bin" JOBS=3 "${settings[@]}" bash "$tree/scripts/check.sh" "$@" 2>&1)
  status=$?
}

# The build, then the tests of the plain build with exactly the selection
# given (none: every test).
expect_built_then_tested() {
  local selection=$1
  [ "$status" -eq 0 ] || fail "$current" "exit status $status: $output"
  local expected
  expected=$(printf '%s\n' \
    "install-deps.sh " \
    "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo" \
    "cmake --build build -j3" \
    "ctest --test-dir build --output-on-failure -j3 --timeout 300 --no-tests=error${selection:+ $selection}")
  [ "$(cat "$calls")" = "$expected" ] || fail "$current" "called, in order: $(cat "$calls")"
}

expect_refused() {
  [ "$status" -eq 2 ] || fail "$current" "exit status $status: $output"
  grep -q "^usage: .*check.sh \[LABEL | -L LABEL | -R PATTERN\]$" <<<"$output" || fail "$current" "no usage: $output"
  [ ! -s "$calls" ] || fail "$current" "something ran: $(cat "$calls")"
}

run "no argument" -- ; expect_built_then_tested ""
run "a label" -- cycle; expect_built_then_tested "-L cycle"
run "-L and a label" -- -L collector; expect_built_then_tested "-L collector"
run "-R and a name" -- -R FluvenorWindow; expect_built_then_tested "-R FluvenorWindow"
run "-R and a pattern" -- -R 'SerialCycle\..*'; expect_built_then_tested "-R SerialCycle\..*"

run "-R without a name" -- -R; expect_refused
run "-L without a label" -- -L; expect_refused
run "-R with an empty name" -- -R ""; expect_refused
run "an empty label" -- ""; expect_refused
run "two labels" -- cycle collector; expect_refused
run "a label and -R" -- cycle -R x; expect_refused
run "an unknown option" -- --all; expect_refused

run "--help" -- --help
[ "$status" -eq 0 ] || fail "$current" "exit status $status: $output"
grep -q "^usage: " <<<"$output" || fail "$current" "no usage: $output"
[ ! -s "$calls" ] || fail "$current" "something ran: $(cat "$calls")"

run "a failed build" FAKE_BUILD_STATUS=1 -- cycle
[ "$status" -ne 0 ] || fail "$current" "exit status 0: $output"
grep -q "^cmake --build build " "$calls" || fail "$current" "not built: $(cat "$calls")"
! grep -q "^ctest" "$calls" || fail "$current" "tests ran on an old build: $(cat "$calls")"

# entry N NAME LINES...: test N's part of a log of the shape ctest writes,
# with Google Test's LINES; a "[  SKIPPED ]" line among them makes it skipped.
entry() {
  local n=$1 name=$2 rule=----------------------------------------------------------
  shift 2
  printf '%s\n' "$n/4 Testing: $name" "Output:" "$rule" "[ RUN      ] ${name%%  #*}" "$@" \
    "<end of output>" "Test time =   0.01 sec" "$rule"
  if printf '%s\n' "$@" | grep -q '^\[  SKIPPED \]'; then
    printf '%s\n' "Test Pass Reason:" 'Skip regular expression found in output. Regex=[\[  SKIPPED \]]'
  else
    echo "Test Passed."
  fi
}
# One test passed, two skipped (a parameterised one, and one whose reason has
# two lines and a trace after them), one skipped without a reason.
log=$scratch/LastTest.log
passed_log=$scratch/passed.log
entry 1 Suite.Runs "[       OK ] Suite.Runs (0 ms)" >"$passed_log"
{
  cat "$passed_log"
  entry 2 "Table/Suite.NeedsRoot/Second  # GetParam() = 4-byte object <01-00 00-00>" \
    "../tests/x_test.cpp:12: Skipped" "needs a file of another user: run as root" \
    "[  SKIPPED ] Table/Suite.NeedsRoot/Second (1 ms)"
  entry 3 Suite.NeedsAServer "../tests/y_test.cpp:40: Skipped" "needs the network database," \
    "which another run has" "Google Test trace:" "../tests/y_test.cpp:38: the server" \
    "[  SKIPPED ] Suite.NeedsAServer (0 ms)"
  entry 4 Suite.Silent "../tests/z_test.cpp:7: Skipped" "" "[  SKIPPED ] Suite.Silent (0 ms)"
} >"$log"
expected_list=$(printf '%s\n' "Not run, and why:" \
  "  Suite.NeedsAServer: needs the network database, which another run has" \
  "  Suite.Silent: (no reason given)" \
  "  Table/Suite.NeedsRoot/Second: needs a file of another user: run as root")

run "skips listed with their reasons" FAKE_LOG="$log" -- -L collector
expect_built_then_tested "-L collector"
[ "$(sed -n '/^Not run, and why:$/,$p' <<<"$output")" = "$expected_list" ] || fail "$current" "skips not listed: $output"

run "skips listed after failures too" FAKE_LOG="$log" FAKE_CTEST_STATUS=8 --
[ "$status" -eq 8 ] || fail "$current" "exit status $status, not ctest's: $output"
[ "$(sed -n '/^Not run, and why:$/,$p' <<<"$output")" = "$expected_list" ] || fail "$current" "skips not listed: $output"

run "nothing listed when every test ran" FAKE_LOG="$passed_log" -- cycle
expect_built_then_tested "-L cycle"
! grep -q "Not run" <<<"$output" || fail "$current" "listed: $output"

[ "$failures" -eq 0 ] && echo "check: all cases passed"
exit $((failures > 0))
