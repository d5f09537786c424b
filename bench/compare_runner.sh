#!/bin/sh
# Runs each synthetic table through the runner's suite and through the GoogleTest-written
# equivalent, report to /dev/null, and prints wall time and peak memory side by side.
# Usage: bench/compare_runner.sh BUILD_DIR   (a build configured with -DINTAKE_BUILD_BENCH=ON)
set -eu
bin="${1:?build directory}/bin"
timing="$(mktemp)"
trap 'rm -f "$timing"' EXIT
trap 'exit 130' INT TERM
for table in trivial sleeping printing; do
  for program in bench_suite gtest_equivalent; do
    printf '%-9s %-17s ' "$table" "$program"
    BENCH_TABLE=$table /usr/bin/time -f '%e s wall, %M KiB peak' \
      "$bin/$program" >/dev/null 2>"$timing" || true
    tail -n 1 "$timing"
  done
done
