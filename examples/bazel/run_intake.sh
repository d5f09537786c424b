#!/bin/sh
# Runs the intake suite inside Bazel's test environment.
# Usage: run_intake.sh SUITE VELL [SUITE-ARGUMENT...]   (paths as runfiles paths)
#
# Bazel starts a test in its runfiles tree, where the suite and vell are links to the test's
# inputs: the suite is pointed at the vell of the runfiles, so the test checks exactly the files
# whose bytes Bazel hashed for its cache, sandboxed or run remotely. The path handed to the
# suite is the file the links lead to, so that the replay scripts in outputs.zip name a vell
# that is still there once the test has ended.
#
# INTAKE_TOOL_vell (--test_env) may name a file of the runfiles only: a file elsewhere is no
# input of the test, so Bazel would not see its bytes change and could show a result cached for
# another vell. The way to test another vell is --repo_env=INTAKE_VELL=PATH (WORKSPACE).
set -eu
suite="$1"
vell="$2"
shift 2
if [ -n "${INTAKE_TOOL_vell+set}" ]; then
  case "$INTAKE_TOOL_vell" in
    /*) named="$INTAKE_TOOL_vell" ;;
    *) named="$PWD/$INTAKE_TOOL_vell" ;;
  esac
  inside=no
  case "$named/" in
    */../*) ;;
    "${TEST_SRCDIR:-$PWD}"/*) inside=yes ;;
  esac
  if [ "$inside" = no ]; then
    echo "run_intake.sh: INTAKE_TOOL_vell=$INTAKE_TOOL_vell is not a file of the test's runfiles, so Bazel cannot tell when it changes and may show a result cached for another vell. Test another vell with --repo_env=INTAKE_VELL=/path/to/vell instead." >&2
    exit 2
  fi
  vell="$named"
fi
# A path that does not resolve goes to the suite as it is, which says what is wrong with it.
INTAKE_TOOL_vell="$(readlink -f -- "$vell")" || INTAKE_TOOL_vell="$vell"
export INTAKE_TOOL_vell
exec "$suite" "$@"
