#!/bin/sh
# Runs the intake suite inside Bazel's test environment.
# Usage: run_intake.sh SUITE VELL [SUITE-ARGUMENT...]   (paths as runfiles paths)
#
# Bazel starts a test in its runfiles tree, where the suite and vell are symlinks into the
# build: the suite is pointed at the vell of the runfiles, so the test checks exactly the files
# Bazel knows as its inputs, sandboxed or run remotely. A vell named with
# --test_env=INTAKE_TOOL_vell=... is used instead.
set -eu
suite="$1"
vell="$2"
shift 2
if [ -z "${INTAKE_TOOL_vell:-}" ]; then
  INTAKE_TOOL_vell="$PWD/$vell"
  export INTAKE_TOOL_vell
fi
exec "$suite" "$@"
