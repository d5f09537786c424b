#!/usr/bin/env bash
# Runs the Windows intake suite under wine many times and counts passes, failures and hangs.
#
# Usage: bash tools/soak_windows.sh [runs] [-- suite arguments...]
#   runs                 how many consecutive runs (default 300)
#   suite arguments      handed to the suite instead of the default `--test-threads 3`
# Environment:
#   SOAK_TIMEOUT         seconds a run may take before it counts as hung (default 60)
#   SOAK_OUT             folder for the results (default build/soak/<date-time>)
#   SOAK_BUILD           the Windows build folder (default build/windows)
#   WINEPREFIX           the prefix to run in (default build/wineprefix-soak). It must be one
#                        that nothing else uses while the soak runs: a hung run is ended with
#                        `wineserver -k`, which ends every process of the prefix.
#   WINEDEBUG            default -all
#   SOAK_SESSION         cold (default): every run starts its own wine session, as a fresh CI
#                        run does; warm: one wine server is kept for the whole soak, so a run
#                        costs the suite alone (use it on a loaded machine)
#
# The output of every run that fails or hangs is kept in SOAK_OUT (fail-N.log, hang-N.log);
# before a hung run is ended, the stacks of all its threads are written to hang-N.stacks with
# winedbg. summary.txt has one line per run and the counts at the end, with the machine's load.
# The suite is not built here: build the windows preset first.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=300
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  runs=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
suite_arguments=("$@")
[ ${#suite_arguments[@]} -eq 0 ] && suite_arguments=(--test-threads 3)

timeout_seconds=${SOAK_TIMEOUT:-60}
build=${SOAK_BUILD:-build/windows}
out=${SOAK_OUT:-build/soak/$(date -u +%Y%m%dT%H%M%SZ)}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix-soak}

suite=$build/bin/new_alarm_intake.exe
vell=$build/bin/vell.exe
for file in "$suite" "$vell"; do
  if [ ! -f "$file" ]; then
    echo "soak: $file is missing; build the windows preset first" >&2
    exit 2
  fi
done
# The tool as the suite sees it: the host's root is drive Z:, with backslashes.
vell_native="Z:$(realpath "$vell")"
export INTAKE_TOOL_vell=${vell_native//\//\\}

mkdir -p "$out"
summary=$out/summary.txt
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi

stop_wine() { wineserver -k >/dev/null 2>&1; }
trap 'stop_wine; exit 130' INT TERM
session=${SOAK_SESSION:-cold}
start_session() { [ "$session" = warm ] && wineserver -p; }
start_session

# Writes the stacks of every thread of every process in the prefix: the hung suite, the tools
# it started and wine's own processes. Bounded in time, since the debugger can hang as well.
dump_stacks() {
  local file=$1
  {
    echo "=== processes"
    timeout 60 winedbg --command "info process" 2>&1
    echo "=== threads"
    timeout 60 winedbg --command "info thread" 2>&1
    echo "=== stacks"
    timeout 180 winedbg --command "bt all" 2>&1 | name_frames
  } >"$file"
}

# winedbg shows frames of the suite and of vell as module offsets; each gets its function and
# line appended when the cross binutils are there (the executables load at their image base).
# Outer frames show return addresses, so the byte before is looked up: the call itself.
name_frames() {
  local line module address
  while IFS= read -r line; do
    printf '%s\n' "$line"
    if [[ $line =~ in\ (new_alarm_intake|vell)\ \(\+0x([0-9a-fA-F]+)\) ]] &&
      command -v x86_64-w64-mingw32-addr2line >/dev/null; then
      module=${BASH_REMATCH[1]}
      address=$((0x140000000 + 0x${BASH_REMATCH[2]}))
      [[ $line == =\>* ]] || address=$((address - 1))
      printf '        %s\n' "$(x86_64-w64-mingw32-addr2line -f -C -i -p -e "$build/bin/$module.exe" \
        "$(printf '0x%x' "$address")" | tr '\n' ' ')"
    fi
  done
}

passes=0 failures=0 hangs=0
{
  echo "soak: $runs runs of $suite ${suite_arguments[*]}, timeout ${timeout_seconds}s, $session session"
  echo "soak: started $(date -u +%FT%TZ), load: $(uptime)"
} | tee "$summary"

for ((run = 1; run <= runs; ++run)); do
  log=$out/run-$run.log
  started=$(date +%s.%N)
  wine "$suite" "${suite_arguments[@]}" >"$log" 2>&1 </dev/null &
  pid=$!
  hung=0
  deadline=$((SECONDS + timeout_seconds))
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      hung=1
      break
    fi
    sleep 0.2
  done
  if [ $hung -eq 1 ]; then
    dump_stacks "$out/hang-$run.stacks"
    stop_wine
    start_session
    wait "$pid" 2>/dev/null
    mv "$log" "$out/hang-$run.log"
    hangs=$((hangs + 1))
    verdict="hang"
  else
    wait "$pid"
    status=$?
    if [ $status -eq 0 ]; then
      rm -f "$log"
      passes=$((passes + 1))
      verdict="pass"
    else
      mv "$log" "$out/fail-$run.log"
      failures=$((failures + 1))
      verdict="fail (exit $status)"
    fi
  fi
  seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  printf '%s run %d: %s in %.1fs; passes %d, failures %d, hangs %d\n' "$(date -u +%T)" "$run" \
    "$verdict" "$seconds" "$passes" "$failures" "$hangs" >>"$summary"
done

{
  echo "soak: ended $(date -u +%FT%TZ), load: $(uptime)"
  echo "soak: runs $runs, passes $passes, failures $failures, hangs $hangs"
} | tee -a "$summary"
stop_wine
[ $((failures + hangs)) -eq 0 ]
