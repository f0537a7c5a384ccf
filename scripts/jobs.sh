# Sourced by test.sh, run.sh and scripts/fuzz.sh: the cap on parallel jobs
# they take from JOBS (every processor when it is unset) goes into $jobs; a
# value that is no whole number of 1 or more stops the calling command
# before it does anything.
jobs=${JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number of parallel jobs, 1 or more (JOBS=3 $0); it is \"$jobs\"." >&2
  exit 2
fi
