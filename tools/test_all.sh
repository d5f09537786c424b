#!/usr/bin/env bash
# Builds every configuration and runs every test: Linux, Linux with address and
# undefined-behaviour sanitizers, Linux with the thread sanitizer, and 64-bit Windows
# (cross-built with mingw-w64, run under wine). Usage: bash tools/test_all.sh [preset...]
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(linux linux-asan linux-tsan windows)
fi

export WINEDEBUG=-all
# wine keeps its prefix in the build tree, so a fresh clone starts from nothing.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
jobs="${JOBS:-$(nproc)}"

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = windows ] && [ ! -d "$WINEPREFIX" ]; then
    wineboot --init >/dev/null 2>&1 || true
  fi
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== all configurations passed: ${presets[*]}"
