#!/usr/bin/env bash
# Builds vell and the intake suite for Linux (Release, no tests or benchmarks) into
# build/linux-suite/bin and runs the suite against the built vell. Installs CMake, Ninja and
# g++ first when they are missing. Arguments go to the suite, for example:
#   bash tools/run_intake.sh --test-threads 1
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_prerequisites.sh suite
cmake --preset linux-suite >/dev/null
cmake --build --preset linux-suite --target vell new_alarm_intake -j "${JOBS:-$(nproc)}"
exec build/linux-suite/bin/new_alarm_intake "$@"
