#!/usr/bin/env bash
# Sets up what is missing and starts a program: installs the Debian packages
# the programs need, builds the programs (Release, in build-release/, only
# what changed since the last run) with the program folder and its seeded
# catalogues, then starts Velmora, or Fluvenor when the first argument is
# `fluvenor`. Further arguments go to the program (Qt's own, such as
# -platform). JOBS caps the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: $0 [velmora|fluvenor] [Qt options...]" >&2; }

program=Velmora
case "${1:-}" in
  velmora | Velmora) shift ;;
  fluvenor | Fluvenor) program=Fluvenor; shift ;;
  -h | --help) usage; exit 0 ;;
  "" | -*) ;;
  *) usage; exit 2 ;;
esac

source scripts/jobs.sh
bash scripts/install-deps.sh --programs

dir=build-release
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETER_BUILD_TESTS=OFF -DMETER_BUILD_BENCH=OFF
fi
# The programs pull in the program folder's catalogues they open.
cmake --build "$dir" -j"$jobs" --target Velmora Fluvenor Trellan

# A platform named on the command line (-platform offscreen) needs no display.
platform_given=
for arg in "$@"; do
  case "$arg" in -platform | --platform) platform_given=1 ;; esac
done
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}${platform_given}" ]; then
  echo "$program is built in $dir/bin but there is no display to show it on (DISPLAY is not set;" \
    "-platform offscreen starts it without one)." >&2
  exit 1
fi
exec "$dir/bin/$program" "$@"
