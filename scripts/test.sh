#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, window, end-to-end), the
# unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# Windows build under Wine when its toolchain is there.
# Usage: scripts/test.sh            (from a clean clone: installs what is missing first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/setup.sh

# A compiler cache, where the machine has one, shares the objects of earlier builds and of
# other checkouts (paths taken relative to the checkout).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_GUI=OFF -DKV_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit --timeout 600

if [ -x scripts/test-windows.sh ]; then
  echo "== Windows build under Wine"
  bash scripts/test-windows.sh
fi
echo "== all tests passed"
