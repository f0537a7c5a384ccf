#!/usr/bin/env bash
# Lists the tests that the last ctest run in build folder DIR skipped, each
# with the reason it gave (the text after GTEST_SKIP()), which ctest's own
# summary leaves out. Prints nothing when every test ran.
#   scripts/notrun.sh DIR
set -euo pipefail

log=${1:?usage: $0 BUILD_DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0

# A test's part of the log starts with "n/m Testing: NAME"; Google Test writes
# "file:line: Skipped", the reason, then "[  SKIPPED ]" or a trace.
awk '
  function flush() {
    if (skipped) printf "  %s: %s\n", name, (reason == "" ? "(no reason given)" : reason)
    skipped = 0; reason = ""; inReason = 0
  }
  /^[0-9]+\/[0-9]+ Testing: / {
    flush()
    name = $0
    sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
    sub(/  # GetParam\(\) = .*$/, "", name)
    next
  }
  /^Skip regular expression found in output/ { skipped = 1 }
  /^[^ ].*:[0-9]+: Skipped$/ { inReason = 1; next }
  inReason && (/^\[  SKIPPED \]/ || /^Google Test trace:/) { inReason = 0 }
  inReason && NF { reason = reason (reason == "" ? "" : " ") $0 }
  END { flush() }
' "$log" | sort | { mapfile -t lines; if [ ${#lines[@]} -gt 0 ]; then
  echo "Not run, and why:"
  printf '%s\n' "${lines[@]}"
fi; }
