#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test; builds
# the programs as ./run.sh does (Release), where a warning fails; runs the
# collector's and the communication cycle's suites under ThreadSanitizer; and
# runs every fuzz target for a few seconds over its seed corpus. JOBS caps
# the parallel compile and test jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")"

source scripts/jobs.sh
# Installs what is missing, then the plain build and every test of it.
bash scripts/check.sh

# The programs as ./run.sh builds them (Release, -O3, in its folder, so that
# run.sh finds them built): only what changed is built again, and a warning
# fails the build, so the newcomer's first build stays silent.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETER_BUILD_TESTS=OFF -DMETER_BUILD_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-release -j"$jobs" --target Velmora Fluvenor Trellan

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMETER_SANITIZE=ON -DMETER_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 300
bash scripts/notrun.sh build-sanitize

# ThreadSanitizer: only what the threaded suites need is built. Every test of
# tests/collector carries the label "collector", the cycle's suites "cycle".
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETER_TSAN=ON -DMETER_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target tests/collector/all commcycle_tests flowcycle_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan -L 'collector|cycle' --output-on-failure -j"$jobs" --timeout 300
bash scripts/notrun.sh build-tsan

# Fuzzing: seconds per target here; scripts/fuzz.sh SECONDS runs them longer.
bash scripts/fuzz.sh 5
