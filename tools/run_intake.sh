#!/usr/bin/env bash
# Builds vell and the intake suite for Linux and runs the suite against the built vell.
# Arguments are handed to the suite (for example: bash tools/run_intake.sh --test-threads 1).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target vell new_alarm_intake -j "${JOBS:-$(nproc)}"
exec build/linux/bin/new_alarm_intake "$@"
