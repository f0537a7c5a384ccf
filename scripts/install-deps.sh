#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --programs only those
# that building and running the programs needs, else also those of the tests
# and benchmarks. Does nothing when they are all present already.
set -euo pipefail

program_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-odbc
  unixodbc tdsodbc
  # xlsxwriter's pkg-config entry links zlib, which its package leaves out.
  libxlsxwriter-dev zlib1g-dev libsqlite3-dev
  fonts-wqy-microhei
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev
  unixodbc-dev odbc-postgresql
  postgresql
  sqlite3 unzip
  clang libclang-rt-dev
  python3 python3-pymodbus python3-serial-asyncio python3-serial socat
  xvfb xauth
)

case "${1:-}" in
  --programs) packages=("${program_packages[@]}") ;;
  "") packages=("${program_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--programs]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# The line to run as root, for a user this command cannot install for.
print_apt_line() {
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this command again:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
}

# sudo is used only where it may be: without a question (sudo -n), or at a
# terminal once the user's password is taken (sudo -v). Having the command
# is not enough: sudoers may not list the user.
sudo_usable() {
  command -v sudo >/dev/null 2>&1 || return 1
  sudo -n true >/dev/null 2>&1 && return 0
  [ -t 0 ] && [ -t 2 ] && sudo -v
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! sudo_usable; then
    print_apt_line
    exit 1
  fi
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
# sudo drops the environment, so the frontend goes on the command line.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
