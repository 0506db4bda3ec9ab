#!/usr/bin/env bash
# Installs every build, test and demo dependency from Debian's packages.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev
  unixodbc unixodbc-dev odbcinst libsqliteodbc
  libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils fonts-dejavu-core imagemagick
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine wixl
  nlohmann-json3-dev qt6-translations-l10n xdotool
  hyperfine locales strace time
  python3 python3-jsonschema
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The French locale, for the window's and the command line's tests under LANG=fr_FR.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi
