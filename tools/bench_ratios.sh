#!/usr/bin/env bash
# Runs the launch and runner benchmarks side by side and prints the ratios we hold them to,
# each against the floor the design sets and each the median of several repetitions run in
# random interleaving, so that a noisy machine weighs on both sides of a ratio alike; then the
# ratios to the older floors, for context; then the suite's own peak memory for a tool that
# prints a lot.
# Usage: bash tools/bench_ratios.sh [repetitions]      (default 3; builds build/linux first)
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions="${1:-3}"

cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench -j "$(nproc)" --target launch_bench runner_bench \
  new_alarm_intake fake_tool >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
flags=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true --benchmark_format=json)
build/linux/bin/launch_bench "${flags[@]}" >"$out/launch.json"
build/linux/bin/runner_bench --benchmark_filter='bare_thread|trivial_cases/1/' "${flags[@]}" \
  >"$out/runner.json"

python3 - "$out/launch.json" "$out/runner.json" <<'EOF'
import json, sys
medians = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"].split("/iterations")[0].split("/real_time")[0]] = b
def time(name): return medians[name]["real_time"]
def rate(name): return medians[name]["bytes_per_second"]
def per_case(name): return medians[name]["per_case"]
capture = medians["capture_large_outputs"]
# The targets, each against the floor the design sets.
rows = [
    ("launch_with_capture / bare_spawn_with_two_readers (at most 1.05)",
     time("launch_with_capture") / time("bare_spawn_with_two_readers")),
    ("capture_large_outputs / bare_drain_into_kept_memory, bytes per second (at least 0.90)",
     rate("capture_large_outputs") / rate("bare_drain_into_kept_memory")),
    ("trivial_cases/1 per case / bare_thread_create_and_join (at most 1.10)",
     per_case("trivial_cases/1") / per_case("bare_thread_create_and_join")),
    ("launch_from_workers/2 / bare_kept_spawns_from_threads/2 (at most 1.10)",
     time("launch_from_workers/2") / time("bare_kept_spawns_from_threads/2")),
]
for text, value in rows:
    print(f"{value:6.3f}  {text}")
# The older floors, for context: a launch without pipes, and a drain that keeps nothing.
context = [
    ("launch_with_capture / bare_spawn_and_wait",
     time("launch_with_capture") / time("bare_spawn_and_wait")),
    ("bare_spawn_with_two_readers / bare_spawn_and_wait",
     time("bare_spawn_with_two_readers") / time("bare_spawn_and_wait")),
    ("capture_large_outputs / bare_drain_large_outputs, bytes per second",
     rate("capture_large_outputs") / rate("bare_drain_large_outputs")),
    ("bare_drain_into_kept_memory / bare_drain_large_outputs, bytes per second",
     rate("bare_drain_into_kept_memory") / rate("bare_drain_large_outputs")),
    ("launch_from_workers/2 / bare_spawns_from_threads/2, the keeper's price",
     time("launch_from_workers/2") / time("bare_spawns_from_threads/2")),
    ("bare_kept_spawns_from_threads/2 / bare_spawns_from_threads/2, one process more",
     time("bare_kept_spawns_from_threads/2") / time("bare_spawns_from_threads/2")),
    ("launch_from_workers/1 / bare_kept_spawns_from_threads/1",
     time("launch_from_workers/1") / time("bare_kept_spawns_from_threads/1")),
    ("launch_from_workers/4 / bare_kept_spawns_from_threads/4",
     time("launch_from_workers/4") / time("bare_kept_spawns_from_threads/4")),
]
for text, value in context:
    print(f"{value:6.3f}  {text} (context)")
print(f"capture_large_outputs peak {capture['peak_rss_MiB']:.0f} MiB, limit {capture['rss_limit_MiB']:.0f} MiB")
EOF

# The suite's own peak for a tool printing 300 MB on each output (N = 600 MB in all).
python3 - <<'EOF'
import os, resource, subprocess
flood = 300_000_000
env = dict(os.environ, FAKE_TOOL_FLOOD=str(flood), INTAKE_TOOL_vell="build/linux/bin/fake_tool")
subprocess.run(["build/linux/bin/new_alarm_intake", "--exact", "stdin_body_accepted"], env=env,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
total = 2 * flood
print(f"suite peak {peak / 2**20:.0f} MiB for N = {total / 2**20:.0f} MiB printed: "
      f"{peak / total:.2f} x N (limit 3 x N + 64 MiB = {(3 * total + 64 * 2**20) / 2**20:.0f} MiB)")
EOF
