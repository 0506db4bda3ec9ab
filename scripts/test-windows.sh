#!/usr/bin/env bash
# The Windows builds: every Windows target cross-compiled with mingw-w64 twice from the same
# sources, warnings refused: the 32-bit program the users install (i686) and its 64-bit twin
# (x86_64), whose tests then run under Wine, headless, in a Wine prefix of their own inside
# the build folder (these machines run no 32-bit code). The cross builds must always pass;
# only a Wine that cannot start at all makes the run skip its tests (and says so).
# Usage: scripts/test-windows.sh        (after scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV_BUILD_WINDOWS:-build-mingw}
build32=${KV_BUILD_WINDOWS32:-build-mingw32}
jobs=$(nproc 2>/dev/null || echo 2)

for twin in "$build32:toolchain-mingw32" "$build:toolchain-mingw64"; do
  echo "-- cross build (${twin%%:*}, ${twin##*:})"
  cmake -S . -B "${twin%%:*}" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/${twin##*:}.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_GUI=OFF -DKV_BENCH=OFF -DKV_WERROR=ON >/dev/null
  cmake --build "${twin%%:*}" -j"$jobs"
done

# Wine, headless and quiet, with its own registry and C: drive; the tests write their
# registry values and ODBC sources there, never in the user's own prefix.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# A zone with daylight saving time, so that the file-time tests can tell the base bias from
# the daylight one. A French locale gives Wine the code pages of a French Windows (OEM 850,
# ANSI 1252); it is compiled into the build folder, the machine's locales stay as they are.
export TZ=Europe/Paris
mkdir -p "$build/locale"
if [ -d "$build/locale/fr_FR.UTF-8" ] || localedef -i fr_FR -f UTF-8 "$build/locale/fr_FR.UTF-8" >/dev/null 2>&1; then
  export LOCPATH="$PWD/$build/locale" LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8
else
  echo "-- no French locale data: Wine runs with C.UTF-8 (OEM code page 437)"
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
fi

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  echo "-- Windows tests skipped: Wine is not installed (the cross build passed)"
  exit 0
fi
echo "-- starting Wine in $WINEPREFIX"
mkdir -p "$build"
if ! timeout 300 wineboot -i >"$build/wineboot.log" 2>&1 || ! timeout 120 "$wine" cmd.exe /c exit 0 >/dev/null 2>&1; then
  echo "-- Windows tests skipped: Wine cannot start on this machine (see $build/wineboot.log; the cross build passed)"
  exit 0
fi

# Wine's desktop process is started by the first program that needs it and lives as long as
# the Wine session: started by a program of a test, it would inherit that test's output file
# and keep it open. Started here first, it holds nothing of theirs.
"$wine" "$build/tests/windows/livre/kv-fenetre-essai.exe" bureau >/dev/null 2>&1 || true

status=0
ctest --test-dir "$build" --output-on-failure -L windows --timeout 600 || status=$?
# The installer holds the 32-bit program; msiexec copies its files, which needs no 32-bit code.
msi=$(ls "$build32"/packaging/windows/korvelverif-*.msi 2>/dev/null | head -n 1)
if [ -n "$msi" ]; then
  timeout 300 tests/windows/livre/installateur.sh "$msi" "$build32/src/cli/korvelverif.exe" \
    "$build32/src/cli/korvelverif.com" || status=1
else
  echo "-- no MSI in $build32/packaging/windows (wixl missing?)"; status=1
fi
timeout 60 wineserver -k >/dev/null 2>&1 || true
if [ "$status" -ne 0 ]; then
  echo "-- Windows tests under Wine: FAILED"
  exit "$status"
fi
echo "-- Windows tests under Wine: all passed"
