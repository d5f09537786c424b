#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, as many at once as there
# are processors (FUZZ_PARALLEL sets another count).
# Usage: bash tools/fuzz.sh [seconds per target] [target...]
#   seconds    default 20 (or FUZZ_SECONDS), so the whole leg takes a few minutes
#   target     a fuzz target's name without "_fuzz" (default: all that fuzz/CMakeLists.txt adds)
# FUZZ_JOBS sets the build's parallel jobs (default: the processor count).
# Each target starts from its seeds in fuzz/corpus/<name> and keeps what it learns in
# build/fuzz/corpus/<name>; a crashing input is saved as build/fuzz/artifacts/<name>/crash-*.
# The script exits non-zero when any target finds a crash, a leak or a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-20}}"
shift || true
targets=("$@")
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINTAKE_BUILD_FUZZ=ON -DINTAKE_BUILD_TESTS=OFF -DINTAKE_BUILD_BENCH=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < "$build/fuzz_targets.txt"
fi
cmake --build "$build" --target fuzz_targets -j "${FUZZ_JOBS:-$(nproc)}"

# Runs one target for its time; its log goes to its artefacts folder.
fuzz_one() {
  local name="$1"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  # The first folder collects new inputs; the committed seeds are only read.
  "$build/bin/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
    "$build/corpus/$name" "fuzz/corpus/$name" 2>"$build/artifacts/$name/log.txt"
}

# One target per processor at a time (each fuzzes on one thread), each for its whole time.
parallel="${FUZZ_PARALLEL:-$(nproc)}"
declare -A running=()
failed=()
# Waits for one running target to end and records how it ended.
reap_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name="${running[$pid]}"
  unset "running[$pid]"
  echo "=== ${name}: ${seconds} s"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    tail -n 60 "$build/artifacts/$name/log.txt"
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/artifacts/$name/log.txt" || true
}
for name in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$parallel" ]; do reap_one; done
  fuzz_one "$name" &
  running[$!]="$name"
done
while [ "${#running[@]}" -gt 0 ]; do reap_one; done

if [ ${#failed[@]} -ne 0 ]; then
  echo "=== fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts)"
  exit 1
fi
echo "=== fuzzing found nothing in: ${targets[*]}"
