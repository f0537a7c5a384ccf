#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each of them
# for SECONDS (default 60) over its seed corpus in fuzz/corpus/<target>, all
# at once, or JOBS at a time when JOBS is set (it caps the build's jobs too).
# What a run finds new is kept in build-fuzz/corpus/<target>, so a later run
# starts from there; a crash leaves its input in build-fuzz/crashes.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMETER_FUZZ=ON -DMETER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$build/fuzz/targets.txt"; fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/crashes"
pids=()
for t in "${targets[@]}"; do
  if [ -n "${JOBS:-}" ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fi
  mkdir -p "$build/corpus/$t"
  # Inputs of up to 8 kB: longer frames and files add nothing the parsers
  # have not seen at that size, and cost time.
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 -print_funcs=0 \
    "$build/corpus/$t" "fuzz/corpus/$t" > "$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz $t FAILED (log $build/$t.log):"
    tail -n 40 "$build/$t.log"
    failed=1
  fi
done
exit $failed
