#!/usr/bin/env bash
# Builds every configuration and runs every test, one leg at a time.
# Usage: bash tools/test_all.sh [leg...]      (no leg: all of them, in the order below)
#
#   format       clang-format's dry run over every C++ file: the tree is as the style has it
#   linux        g++, tests and benchmarks built, every test       (preset linux-bench)
#   cases        one CTest test per case the built suite lists: `ctest -R`, the JUnit file, a
#                failing case's own output                          (build/linux)
#   linux-clang  clang, Release, every test
#   linux-asan   g++, address and undefined-behaviour sanitizers, every test
#   linux-tsan   g++, thread sanitizer, every test
#   windows      mingw-w64 g++, every test under wine
#   windows-clang  clang with mingw-w64's libstdc++ and lld, every test under wine
#   suite        the README's first command: tools/run_intake.sh (build/linux-suite)
#   install      `cmake --install` into a temporary prefix, then the installed suite
#   package      the .tar.gz (Linux) and .zip (Windows) packages, unpacked, then what they hold
#   readme       the README's examples: the added case and its row, under its name and two more
#                (every Linux test and the cases leg with them), the case discovery snippet in a
#                project of its own, the install and package commands  (build/linux, in place)
#   bazel        examples/bazel under Debian's Bazel, offline: three shards, --test_filter, a
#                failing tool, a hanging one under --test_timeout   (build/linux-suite, build/bazel)
#   fuzz         the libFuzzer targets, built with clang, each run for a short bounded time
#
# A new leg is a function leg_NAME below plus its name in all_legs.
set -euo pipefail
cd "$(dirname "$0")/.."

all_legs=(format linux cases linux-clang linux-asan linux-tsan windows windows-clang suite install package readme bazel fuzz)

export WINEDEBUG=-all
# wine keeps its prefix in the build tree, so a fresh clone starts from nothing.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
jobs="${JOBS:-$(nproc)}"
PWD_AT_START="$PWD"

# Configures and builds a configure preset (every target, or the ones named).
build() {
  local preset="$1"
  shift
  cmake --preset "$preset" >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build --preset "$preset" -j "$jobs"
  else
    cmake --build --preset "$preset" -j "$jobs" --target "$@"
  fi
}

wine_ready() {
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot --init >/dev/null 2>&1 || true
    # The prefix is set up by processes that outlive wineboot: the tests start once they are done.
    wineserver -w >/dev/null 2>&1 || true
  fi
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Builds a preset and runs all of its tests.
build_and_test() {
  local preset="$1"
  build "$preset"
  case "$preset" in windows*) wine_ready ;; esac
  ctest --preset "$preset" -j "$jobs"
}

leg_format() {
  local formatter
  formatter="$(command -v clang-format-14 || command -v clang-format)" || fail "no clang-format"
  git ls-files -z '*.cpp' '*.h' | xargs -0 "$formatter" --dry-run --Werror
  echo "every C++ file is formatted as .clang-format says"
}

leg_linux() { build_and_test linux-bench; }
leg_linux-clang() { build_and_test linux-clang; }
leg_linux-asan() { build_and_test linux-asan; }
leg_linux-tsan() { build_and_test linux-tsan; }
# Ctrl-C reaches only a process on a console, and wine gives one only on a terminal: runs the
# stop-request test of a Windows build once more on a pseudo-terminal, where it may not skip.
windows_stop_request_on_a_terminal() {
  local preset="$1" out
  out="$(script -qec "wine build/$preset/bin/os_interrupt_test.exe --gtest_color=no --gtest_filter=stop_request.*" /dev/null </dev/null 2>&1 |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r')" || fail "os_interrupt_test on a terminal: $out"
  grep -Eq "PASSED.*1 ?test\\." <<<"$out" || fail "os_interrupt_test on a terminal did not run: $out"
  if grep -q "SKIPPED" <<<"$out"; then fail "os_interrupt_test skipped on a terminal: $out"; fi
  echo "Ctrl-C on a terminal: the cleanup ran and the process ended as Ctrl-C ends it"
}

leg_windows() {
  build_and_test windows
  windows_stop_request_on_a_terminal windows
}
# The same Windows build by a second compiler, with the same terminal run: its Ctrl-C handling is
# compiled code of its own.
leg_windows-clang() {
  build_and_test windows-clang
  windows_stop_request_on_a_terminal windows-clang
}

leg_cases() {
  build linux vell new_alarm_intake
  local names count out name
  names="$(build/linux/bin/new_alarm_intake --list --format terse | sed -n 's/: test$//p')"
  [ -n "$names" ] || fail "the suite lists no case"
  count="$(wc -l <<<"$names")"

  # Each case is a CTest test of its own name.
  for name in $names; do
    out="$(ctest --test-dir build/linux -R "^$name\$")" || fail "ctest -R ^$name\$: $out"
    grep -q "tests passed, 0 tests failed out of 1$" <<<"$out" || fail "ctest -R ^$name\$ ran other than one test: $out"
  done
  echo "each of the $count listed cases: one CTest test, and it passes"

  local junit
  junit="$(mktemp)"
  ctest --test-dir build/linux -L intake --output-junit "$junit" >/dev/null ||
    fail "ctest -L intake"
  for name in $names; do
    grep -q "<testcase name=\"$name\"" "$junit" || fail "$name missing from the JUnit file"
  done
  [ "$(grep -c "<testcase " "$junit")" -eq "$count" ] || fail "the JUnit file holds other than the $count listed cases"
  rm -f "$junit"
  echo "JUnit file: the $count listed cases"

  # A tool that fails: the cases fail and ctest shows each failed case's own report.
  if out="$(INTAKE_TOOL_vell="$(type -P false)" ctest --test-dir build/linux -L intake \
    --output-on-failure)"; then
    fail "every case passed against a tool that always fails"
  fi
  local failed
  failed="$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*Failed.*/\1/p' <<<"$out")"
  [ -n "$failed" ] || fail "ctest names no failed case: $out"
  for name in $failed; do
    grep -q -- "---- $name stdout ----" <<<"$out" || fail "no output of $name: $out"
    grep -q "thread '$name' ([0-9]*) panicked at " <<<"$out" || fail "no abort report of $name: $out"
  done
  echo "a failing case shows its own output under --output-on-failure"
}

leg_suite() { bash tools/run_intake.sh; }
leg_fuzz() { bash tools/fuzz.sh; }

# Runs an unpacked or installed suite, with no setting that points it at a tool.
run_installed_suite() {
  local bin="$1"
  shift
  [ -x "$bin/vell$suffix" ] || fail "$bin/vell$suffix missing"
  (cd / && env -u INTAKE_TOOL_vell "$@" "$bin/new_alarm_intake$suffix")
}

leg_install() {
  build linux-suite vell new_alarm_intake
  local prefix
  prefix="$(mktemp -d)"
  cmake --install build/linux-suite --prefix "$prefix"
  local programs
  programs="$(cd "$prefix/bin" && ls | tr '\n' ' ')"
  [ "$programs" = "new_alarm_intake vell " ] || fail "installed programs: $programs"
  [ -f "$prefix/share/doc/vell_intake/README.md" ] || fail "README not installed"
  suffix="" run_installed_suite "$prefix/bin"
  rm -rf "$prefix"
}

# The project's version, as the build's cache holds it.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

leg_package() {
  build linux-suite vell new_alarm_intake
  local version archive unpacked
  version="$(project_version build/linux-suite)"
  rm -rf build/linux-suite/packages
  cpack --preset linux-suite
  archive="build/linux-suite/packages/vell_intake-$version-Linux.tar.gz"
  [ -f "$archive" ] || fail "$archive missing"
  unpacked="$(mktemp -d)"
  tar -xzf "$archive" -C "$unpacked"
  suffix="" run_installed_suite "$unpacked/vell_intake-$version-Linux/bin"
  rm -rf "$unpacked"

  build windows vell new_alarm_intake
  wine_ready
  version="$(project_version build/windows)"
  rm -rf build/windows/packages
  cpack --preset windows
  archive="build/windows/packages/vell_intake-$version-win64.zip"
  [ -f "$archive" ] || fail "$archive missing"
  unpacked="$(mktemp -d)"
  (cd "$unpacked" && cmake -E tar xf "$PWD_AT_START/$archive")
  suffix=".exe" run_installed_suite "$unpacked/vell_intake-$version-win64/bin" wine
  rm -rf "$unpacked"
}

# The code block after the README's line that starts `<!-- example: NAME`.
readme_example() {
  awk -v marker="<!-- example: $1" '
    index($0, marker) == 1 { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' README.md
}

# The added case and its row, pasted as the README says, under the README's name and under two
# more names, one sorting before every case and one between two of them: with the three, every
# Linux test and the `cases` leg pass. Then the case alone, without its row, fails exactly one
# test of the case tests, which names it. The cases go into the tree itself, built
# incrementally in build/linux; the two files are put back however the leg ends.
readme_case() (
  local case_block row_block line
  case_block="$(readme_example case)"
  row_block="$(readme_example row)"
  [ -n "$case_block" ] || fail "README: no case example"
  [ -n "$row_block" ] || fail "README: no row example"
  local name
  name="$(sed -n 's/^CASE(\([A-Za-z0-9_]*\).*/\1/p' <<<"$case_block")"
  [ -n "$name" ] || fail "README: the case example declares no case"

  local cases="tests/new_alarm_intake.cpp" rows="tests/intake_cases_test.cpp" originals
  originals="$(mktemp -d)"
  cp "$cases" "$rows" "$originals/"
  trap 'cp "$originals/new_alarm_intake.cpp" "$cases"; cp "$originals/intake_cases_test.cpp" "$rows"; rm -rf "$originals"' EXIT

  # The names the suite lists now, in its order (by name).
  build linux vell new_alarm_intake
  local listed first_name second_name
  listed="$(build/linux/bin/new_alarm_intake --list --format terse | sed -n 's/: test$//p')"
  first_name="$(sed -n 1p <<<"$listed")"
  second_name="$(sed -n 2p <<<"$listed")"
  [ -n "$second_name" ] || fail "the suite lists fewer than two cases: $listed"
  local before="a_$name" between="${first_name}_$name"
  [[ "$before" < "$first_name" ]] || fail "$before does not sort before $first_name: choose another name"
  [[ "$first_name" < "$between" && "$between" < "$second_name" ]] ||
    fail "$between does not sort between $first_name and $second_name: choose another name"

  # A case goes at the end of the cases' namespace, its row at the end of the table.
  paste_case() {
    local as="$1" with_row="$2"
    line="$(grep -n '^}  // namespace intake$' "$cases" | tail -n 1 | cut -d: -f1)"
    [ -n "$line" ] || fail "$cases: no end of the namespace to paste the case before"
    insert_before "$cases" "$line" "$(sed "s/\\b$name\\b/$as/g" <<<"$case_block")"
    [ "$with_row" = with_row ] || return 0
    line="$(grep -n '^  return rows;$' "$rows" | cut -d: -f1)"
    [ -n "$line" ] && [ "$(sed -n "$((line - 1))p" "$rows")" = "  };" ] ||
      fail "$rows: no end of the table (case_rows) to paste the row before"
    insert_before "$rows" "$((line - 1))" "$(sed "s/\"$name\"/\"$as\"/" <<<"$row_block")"
  }
  for as in "$name" "$before" "$between"; do paste_case "$as" with_row; done
  (cmake --preset linux >/dev/null && cmake --build --preset linux -j "$jobs" &&
    ctest --preset linux -j "$jobs") || fail "the tree with the README's case and row as $name, $before and $between"
  leg_cases
  echo "the README's case and row as $name, $before and $between: every Linux test and the cases leg pass"

  # The case without its row.
  cp "$originals/new_alarm_intake.cpp" "$cases"
  cp "$originals/intake_cases_test.cpp" "$rows"
  paste_case "$name" no_row
  cmake --build --preset linux -j "$jobs" --target intake_cases_test ||
    fail "the tree with the README's case alone"
  local out
  if out="$(build/linux/bin/intake_cases_test --gtest_color=no)"; then
    fail "the case tests pass with a case that has no row"
  fi
  grep -q "^\[  FAILED  \] 1 test, listed below:$" <<<"$out" || fail "the case without a row fails other than one test: $out"
  grep -q "^\[  FAILED  \] case_table\.every_declared_case_has_one_row$" <<<"$out" ||
    fail "the case without a row fails another test: $out"
  grep -q "the case \`$name\` has no row in tests/intake_cases_test.cpp" <<<"$out" ||
    fail "the failure does not name the case: $out"
  echo "the README's case alone: one test fails, naming it"
)

# Writes `text` into `file` before line `line`.
insert_before() {
  local file="$1" line="$2" text="$3" pasted
  pasted="$(mktemp)"
  { head -n "$((line - 1))" "$file"; printf '%s\n' "$text"; tail -n "+$line" "$file"; } >"$pasted"
  mv "$pasted" "$file"
}

# The discovery snippet, as written but for its path, in a project whose suite is a stand-in
# with one case: configured, built, and the case run by its label.
readme_discovery() {
  local snippet project out
  snippet="$(readme_example discovery)"
  [ -n "$snippet" ] || fail "README: no discovery example"
  project="$(mktemp -d)"
  cat >"$project/suite.cpp" <<'SUITE'
#include <cstdio>
#include <cstring>
// Lists one case as the runner lists cases, and runs it when it is asked for exactly.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
    if (argc == 4) std::puts("readme_case: test");  // --list --format terse, not --ignored
    return 0;
  }
  const bool exact = argc == 3 && std::strcmp(argv[1], "--exact") == 0;
  return exact && std::strcmp(argv[2], "readme_case") == 0 ? 0 : 1;
}
SUITE
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(readme_discovery CXX)'
    echo 'enable_testing()'
    echo 'add_executable(my_suite suite.cpp)'
    sed "s#path/to/cmake#$PWD/cmake#" <<<"$snippet"
  } >"$project/CMakeLists.txt"
  cmake -S "$project" -B "$project/build" -G Ninja >/dev/null || fail "discovery example: configure"
  cmake --build "$project/build" >/dev/null || fail "discovery example: build"
  out="$(ctest --test-dir "$project/build" -L acceptance)" || fail "discovery example: $out"
  grep -q "tests passed, 0 tests failed out of 1$" <<<"$out" || fail "discovery example: $out"
  grep -q "readme_case" <<<"$out" || fail "discovery example ran another test: $out"
  out="$(ctest --test-dir "$project/build" --show-only=json-v1)"
  grep -q '"name" : "TIMEOUT"' <<<"$out" || fail "discovery example: no TIMEOUT: $out"
  grep -q '"value" : 300' <<<"$out" || fail "discovery example: TIMEOUT is not 300: $out"
  rm -rf "$project"
  echo "discovery example: the case found, labelled and run"
}

# The install and package commands as written, the install prefix a temporary folder; then what
# their comments say they make is there.
readme_install() {
  local block prefix archives
  block="$(readme_example install)"
  [ -n "$block" ] || fail "README: no install example"
  build linux-suite vell new_alarm_intake
  build windows vell new_alarm_intake
  wine_ready
  rm -rf build/linux-suite/packages build/windows/packages
  prefix="$(mktemp -d)"
  env -u INTAKE_TOOL_vell bash -euo pipefail -c "${block//\/opt\/vell-intake/$prefix}" ||
    fail "the README's install and package commands"
  for file in bin/new_alarm_intake bin/vell share/doc/vell_intake/README.md; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
  done
  rm -rf "$prefix"
  archives="$(grep -o 'build/[^ ]*\.\(tar\.gz\|zip\)' <<<"$block")" ||
    fail "README: the package commands name no archive"
  for archive in $archives; do
    [ -f "$archive" ] || fail "the README names $archive, which cpack did not make"
  done
  echo "install and package commands: they make what the README says"
}

leg_readme() {
  readme_case
  readme_discovery
  readme_install
}

# Bazel on examples/bazel, with one server and one output base under build/bazel for the whole
# leg; the server is shut down when the leg ends, however it ends.
leg_bazel() (
  build linux-suite vell new_alarm_intake
  local suite=build/linux-suite/bin/new_alarm_intake
  local expected
  expected="$("$suite" --list --format terse | sed -n 's/: test$//p' | sort)"
  [ -n "$expected" ] || fail "the suite lists no case"

  local root="$PWD/build/bazel"
  # --max_idle_secs: a server orphaned by a killed leg still ends by itself.
  bz() { (cd examples/bazel && bazel --output_user_root="$root" --max_idle_secs=300 "$@"); }
  trap 'bz shutdown || true' EXIT
  # The stand-ins for the three repositories Bazel would download (examples/bazel/offline).
  local offline="$PWD/examples/bazel/offline" test_options=()
  for repository in rules_cc rules_java remote_coverage_tools; do
    test_options+=("--override_repository=$repository=$offline/$repository")
  done
  # --symlink_prefix=/: no convenience links in the source tree.
  test_options+=(--nocache_test_results --symlink_prefix=/ --color=no --curses=no --noshow_progress)
  local testlogs
  testlogs="$(bz info "${test_options[@]}" bazel-testlogs)/intake"

  # The cases each shard's test.xml reports; fails unless it is the suite's own report (Bazel
  # writes one of its own, wrapping the test's log, when the test writes none).
  local own_report='^<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
  shard_cases() {
    local xml="$testlogs/shard_$1_of_3/test.xml"
    [ -f "$xml" ] || fail "shard $1: no $xml"
    grep -q "$own_report" "$xml" ||
      fail "shard $1: test.xml is not the suite's XML report: $(head -c 400 "$xml")"
    # A shard may have no case at all (a filter).
    { grep -o '<testcase classname="integration" name="[^"]*"' "$xml" || true; } |
      sed 's/.* name="//; s/"$//'
  }
  all_shard_cases() { for shard in 1 2 3; do shard_cases "$shard"; done | sort; }
  one_line() { tr '\n' ' ' <<<"$1"; }

  local out ran
  out="$(bz test "${test_options[@]}" //:intake 2>&1)" || fail "bazel test: $out"
  ran="$(all_shard_cases)"
  [ "$ran" = "$expected" ] ||
    fail "three shards ran [$(one_line "$ran")], not each of [$(one_line "$expected")] once"
  echo "three shards: each case ran in exactly one, each test.xml the suite's own report"

  out="$(bz test "${test_options[@]}" --test_filter=stdin_body_accepted //:intake 2>&1)" ||
    fail "bazel test --test_filter: $out"
  ran="$(all_shard_cases)"
  [ "$ran" = stdin_body_accepted ] || fail "--test_filter=stdin_body_accepted ran [$(one_line "$ran")]"
  echo "--test_filter: only the named case ran"

  local status=0
  out="$(bz test "${test_options[@]}" --test_env=INTAKE_TOOL_vell="$(type -P false)" //:intake 2>&1)" ||
    status=$?
  # Bazel's exit status 3: the build went well and a test failed.
  [ "$status" -eq 3 ] || fail "bazel test against a failing tool: status $status, not 3: $out"
  grep -Eq '^//:intake +FAILED' <<<"$out" || fail "Bazel did not report //:intake failed: $out"
  [ "$(all_shard_cases)" = "$expected" ] || fail "the failing run's reports lack cases"
  grep -l '<failure ' "$testlogs"/shard_*_of_3/test.xml >/dev/null || fail "no failure in the XML reports"
  echo "a failing tool: Bazel reports //:intake failed, and the XML reports hold the failures"

  # The cases of an XML report, one line each, "NAME failed" or "NAME passed", in report order.
  case_outcomes() {
    sed 's/<testcase /\n<testcase /g' "$1" |
      sed -n 's/^<testcase classname="[^"]*" name="\([^"]*\)".*/\1 &/p' |
      while read -r name line; do
        case "$line" in *"<failure"*) echo "$name failed" ;; *) echo "$name passed" ;; esac
      done
  }

  # Two runs of each shard: each run's outputs.zip holds the homes of that run's failed cases,
  # one folder per case, each with the home and its replay script.
  status=0
  out="$(bz test "${test_options[@]}" --runs_per_test=2 \
    --test_env=INTAKE_TOOL_vell="$(type -P false)" //:intake 2>&1)" || status=$?
  [ "$status" -eq 3 ] || fail "bazel test --runs_per_test=2: status $status, not 3: $out"
  local zips=0 zip run_dir kept failed listing
  while IFS= read -r zip; do
    zips=$((zips + 1))
    run_dir="$(dirname "$(dirname "$zip")")"
    failed="$(case_outcomes "$run_dir/test.xml" | sed -n 's/ failed$//p' | sort)"
    [ -n "$failed" ] || fail "$run_dir: no failed case in test.xml"
    listing="$(unzip -Z1 "$zip")"
    kept="$(sed -n 's|^\([^/]*\)/replay\.sh$|\1|p' <<<"$listing" | sort)"
    [ "$kept" = "$failed" ] ||
      fail "$zip: replay scripts for [$(one_line "$kept")], failed cases [$(one_line "$failed")]"
    for name in $failed; do
      grep -qx "$name/home/" <<<"$listing" || fail "$zip: no home for $name"
    done
  done < <(find "$testlogs" -path '*_run_*' -name outputs.zip | sort)
  [ "$zips" -eq 6 ] || fail "--runs_per_test=2 over 3 shards left $zips outputs.zip, not 6"
  echo "--runs_per_test=2: each run's outputs.zip holds its failed cases' homes and replay scripts"

  # Fail-fast: one shard holding every case, one case at a time, and none starts after the
  # first failure.
  status=0
  out="$(bz test "${test_options[@]}" --test_runner_fail_fast --test_sharding_strategy=disabled \
    --test_arg=--test-threads=1 --test_env=INTAKE_TOOL_vell="$(type -P false)" //:intake 2>&1)" ||
    status=$?
  [ "$status" -eq 3 ] || fail "bazel test --test_runner_fail_fast: status $status, not 3: $out"
  local outcomes total
  outcomes="$(case_outcomes "$testlogs/test.xml")"
  [ "$(grep -c ' failed$' <<<"$outcomes")" -eq 1 ] ||
    fail "fail-fast: not exactly one failed case: [$(one_line "$outcomes")]"
  [[ "$(tail -n 1 <<<"$outcomes")" == *" failed" ]] ||
    fail "fail-fast: a case ran after the failure: [$(one_line "$outcomes")]"
  total="$(wc -l <<<"$outcomes")"
  [ "$total" -lt "$(wc -l <<<"$expected")" ] || fail "fail-fast: all $total cases ran"
  echo "--test_runner_fail_fast: no case started after the first failure ($total of $(wc -l <<<"$expected") ran)"

  # A vell that hangs, under Bazel's time limit: the suite's deadline (the limit less a margin)
  # ends its launches first, so its own report names every case failed and outputs.zip holds
  # their homes and replay scripts, rather than Bazel ending the test with nothing written.
  local hanging="$root/hanging-vell"
  printf '#!/bin/sh\nexec sleep 600\n' >"$hanging"
  chmod +x "$hanging"
  status=0
  out="$(bz test "${test_options[@]}" --test_timeout=12 --test_sharding_strategy=disabled \
    --test_env=INTAKE_TOOL_vell="$hanging" //:intake 2>&1)" || status=$?
  [ "$status" -eq 3 ] || fail "bazel test with a hanging tool: status $status, not 3: $out"
  grep -Eq '^//:intake +FAILED' <<<"$out" || fail "a hanging tool: Bazel did not report a failure: $out"
  outcomes="$(case_outcomes "$testlogs/test.xml")"
  [ "$(sed -n 's/ failed$//p' <<<"$outcomes" | sort)" = "$expected" ] ||
    fail "a hanging tool: test.xml does not name every case failed: [$(one_line "$outcomes")]"
  listing="$(unzip -Z1 "$testlogs/test.outputs/outputs.zip")"
  kept="$(sed -n 's|^\([^/]*\)/replay\.sh$|\1|p' <<<"$listing" | sort)"
  [ "$kept" = "$expected" ] || fail "a hanging tool: outputs.zip keeps [$(one_line "$kept")]"
  kept="$(sed -n 's|^\([^/]*\)/hang\.txt$|\1|p' <<<"$listing" | sort)"
  [ "$kept" = "$expected" ] || fail "a hanging tool: outputs.zip has hang.txt for [$(one_line "$kept")]"
  unzip -p "$testlogs/test.outputs/outputs.zip" '*/hang.txt' | grep -q '^  state: S (sleeping)$' ||
    fail "a hanging tool: no hang.txt in outputs.zip names the sleeping tool's state"
  echo "a hanging tool under --test_timeout: test.xml names every case failed, outputs.zip holds their homes and hang.txt"
)

legs=("$@")
if [ ${#legs[@]} -eq 0 ]; then
  legs=("${all_legs[@]}")
fi
for leg in "${legs[@]}"; do
  declare -F "leg_$leg" >/dev/null || { echo "unknown leg: $leg (legs: ${all_legs[*]})" >&2; exit 2; }
done

start=$SECONDS
for leg in "${legs[@]}"; do
  leg_start=$SECONDS
  echo "=== ${leg}"
  "leg_$leg"
  echo "=== ${leg}: passed in $((SECONDS - leg_start)) s"
done
echo "=== all legs passed in $((SECONDS - start)) s: ${legs[*]}"
