#!/usr/bin/env bash
# Installs what is missing, builds the plain build (build/, RelWithDebInfo)
# and runs its tests: every one, the tests of one label, or those whose name
# matches a pattern. The build comes first, so a test never runs on binaries
# older than the sources; a build that fails runs no test. No sanitizer,
# ThreadSanitizer or fuzz stage: ./test.sh runs those. JOBS caps the parallel
# compile and test jobs (default: every processor).
#   scripts/check.sh              every test of the plain build
#   scripts/check.sh LABEL        the tests labelled LABEL (cycle, collector, scripts)
#   scripts/check.sh -L LABEL     the same
#   scripts/check.sh -R PATTERN   the tests whose name matches PATTERN
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 [LABEL | -L LABEL | -R PATTERN]" >&2; }

select=()
case "$#:${1:-}" in
  0:) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  2:-L | 2:-R) [ -n "$2" ] || { usage; exit 2; }; select=("$1" "$2") ;;
  1:-*) usage; exit 2 ;;
  1:?*) select=(-L "$1") ;;
  *) usage; exit 2 ;;
esac

source scripts/jobs.sh
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
dir=build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j"$jobs"
# A label or pattern that selects no test fails rather than passing empty.
status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 --no-tests=error "${select[@]}" || status=$?
bash scripts/notrun.sh "$dir"
exit "$status"
