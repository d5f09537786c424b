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
#                kept home replayed from outputs.zip, a remote cache (nginx on 127.0.0.1): stored,
#                served after clean --expunge, missed once vell's bytes change; a failing tool, a
#                hanging one under --test_timeout   (build/linux-suite, build/bazel)
#   static       the linux-static programs: no shared library, and the suite passes in a root
#                that holds only the two programs                   (build/linux-static)
#   fuzz         the libFuzzer targets, built with clang, each run for a short bounded time
#
# A new leg is a function leg_NAME below plus its name in all_legs.
set -euo pipefail
cd "$(dirname "$0")/.."

all_legs=(format linux cases linux-clang linux-asan linux-tsan windows windows-clang suite install package readme bazel static fuzz)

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
  # nginx serving a folder over HTTP with WebDAV's PUT, which is all Bazel's HTTP cache needs, on
  # a free port of 127.0.0.1 (a port taken by another program is passed over). One process, a
  # child of the leg, so that it is stopped and reaped by stop_remote_cache.
  start_remote_cache() {
    cache_dir="$(mktemp -d)"
    mkdir "$cache_dir/store"
    local attempt tries
    for attempt in $(seq 1 20); do
      cache_port=$((20000 + RANDOM % 40000))
      cat >"$cache_dir/nginx.conf" <<CONF
daemon off;
master_process off;
pid $cache_dir/nginx.pid;
error_log $cache_dir/error.log;
events { worker_connections 64; }
http {
  access_log $cache_dir/access.log;
  client_body_temp_path $cache_dir/body;
  proxy_temp_path $cache_dir/proxy;
  fastcgi_temp_path $cache_dir/fastcgi;
  uwsgi_temp_path $cache_dir/uwsgi;
  scgi_temp_path $cache_dir/scgi;
  server {
    listen 127.0.0.1:$cache_port;
    root $cache_dir/store;
    client_max_body_size 0;
    location / {
      dav_methods PUT;
      create_full_put_path on;
    }
  }
}
CONF
      : >"$cache_dir/error.log"
      nginx -p "$cache_dir" -c "$cache_dir/nginx.conf" -e "$cache_dir/error.log" &
      cache_pid=$!
      # Up to 10 s for nginx to listen, or to end (its port taken).
      for tries in $(seq 1 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$cache_port") 2>/dev/null; then
          echo "remote cache: nginx on 127.0.0.1:$cache_port"
          return 0
        fi
        kill -0 "$cache_pid" 2>/dev/null || break
        sleep 0.1
      done
      kill "$cache_pid" 2>/dev/null || true
      wait "$cache_pid" 2>/dev/null || true
      cache_pid=""
      grep -q "Address already in use" "$cache_dir/error.log" ||
        fail "nginx did not start: $(cat "$cache_dir/error.log")"
    done
    fail "nginx found no free port in 20 tries"
  }
  stop_remote_cache() {
    if [ -n "$cache_pid" ]; then
      kill "$cache_pid" 2>/dev/null || true
      wait "$cache_pid" 2>/dev/null || true
      cache_pid=""
    fi
    if [ -n "$cache_dir" ]; then
      rm -rf "$cache_dir"
      cache_dir=""
    fi
  }

  # The remote cache is stopped and its folder removed however the leg ends; a signal
  # ends the leg through its EXIT trap.
  local cache_pid="" cache_dir="" cache_port=""
  trap 'stop_remote_cache; bz shutdown || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  # The stand-ins for the three repositories Bazel would download (examples/bazel/offline).
  local offline="$PWD/examples/bazel/offline" test_options=()
  for repository in rules_cc rules_java remote_coverage_tools; do
    test_options+=("--override_repository=$repository=$offline/$repository")
  done
  # --symlink_prefix=/: no convenience links in the source tree.
  test_options+=(--symlink_prefix=/ --color=no --curses=no --noshow_progress)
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

  # The shard whose test.xml reports the case: a path of the testlogs.
  shard_of_case() {
    local shard
    for shard in 1 2 3; do
      if shard_cases "$shard" | grep -qx "$1"; then
        echo "$testlogs/shard_${shard}_of_3"
        return 0
      fi
    done
    fail "no shard reports $1"
  }

  # A kept case's lines name its entry in outputs.zip, not the folder it had while the test ran;
  # the entry, unzipped into a folder of its own, replays the launch with the vell the test ran.
  replay_from_outputs_zip() {
    local name="$1" shard unzipped status=0 replayed
    shard="$(shard_of_case "$name")"
    grep -qx "home kept: $name/ in outputs.zip" "$shard/test.log" ||
      fail "$shard/test.log does not name $name/ in outputs.zip: $(grep 'home kept' "$shard/test.log")"
    grep -qx "replay: sh $name/replay.sh, in the folder outputs.zip is unzipped to" "$shard/test.log" ||
      fail "$shard/test.log: no replay line for $name/ in outputs.zip: $(grep 'replay' "$shard/test.log")"
    unzipped="$(mktemp -d)"
    unzip -q "$shard/test.outputs/outputs.zip" -d "$unzipped"
    replayed="$(cd / && env -u INTAKE_TOOL_vell sh "$unzipped/$name/replay.sh" 2>&1)" || status=$?
    rm -rf "$unzipped"
    [ "$status" -eq 0 ] || fail "$name/replay.sh from the unzipped outputs.zip: status $status: $replayed"
    echo "kept under Bazel: the lines name $name/ in outputs.zip, and its replay.sh runs again from the unzipped file"
  }

  local out ran
  out="$(bz test "${test_options[@]}" //:intake 2>&1)" || fail "bazel test: $out"
  ran="$(all_shard_cases)"
  [ "$ran" = "$expected" ] ||
    fail "three shards ran [$(one_line "$ran")], not each of [$(one_line "$expected")] once"
  echo "three shards: each case ran in exactly one, each test.xml the suite's own report"

  # The filtered run keeps its home, passed or not, and shows the passed case's output: the
  # kept-home line names the entry in outputs.zip, and the replay script, unzipped anywhere,
  # runs the example's own vell again.
  out="$(bz test "${test_options[@]}" --test_filter=stdin_body_accepted \
    --test_env=INTAKE_KEEP_HOMES=all --test_arg=--show-output //:intake 2>&1)" ||
    fail "bazel test --test_filter: $out"
  ran="$(all_shard_cases)"
  [ "$ran" = stdin_body_accepted ] || fail "--test_filter=stdin_body_accepted ran [$(one_line "$ran")]"
  echo "--test_filter: only the named case ran"
  replay_from_outputs_zip stdin_body_accepted

  # The vell under test is an input of the test: a copy of the built vell, made this leg's own
  # by bytes after its end (so that no earlier run's cache holds a result for it), named with
  # --repo_env=INTAKE_VELL, run against a remote cache. Here, while the shards' last runs
  # passed: Bazel caches no run of a test whose last run failed.
  local copy="$root/vell-under-test" cached_options stored
  cp build/linux-suite/bin/vell "$copy"
  printf '\nthis copy: %s %s\n' "$$" "$(date +%s%N)" >>"$copy"
  start_remote_cache
  cached_options=("${test_options[@]}" --remote_cache="http://127.0.0.1:$cache_port"
    --repo_env=INTAKE_VELL="$copy" --test_env=INTAKE_KEEP_HOMES=all)
  out="$(bz test "${cached_options[@]}" //:intake 2>&1)" || fail "run 1 against the remote cache: $out"
  grep -Eq '^//:intake +PASSED' <<<"$out" || fail "run 1 against the remote cache did not run: $out"
  stored="$( (find "$cache_dir/store/ac" -type f 2>/dev/null || true) | wc -l)"
  [ "$stored" -eq 3 ] ||
    fail "run 1 stored $stored results in the remote cache, not one per shard: $out
$(cat "$cache_dir/access.log")"
  out="$(bz test "${cached_options[@]}" //:intake 2>&1)" || fail "run 1 again: $out"
  grep -Eq '^//:intake +\(cached\) PASSED' <<<"$out" || fail "the same vell again was not cached: $out"
  echo "run 1: the result stored in the remote cache, one per shard; the same command again: (cached) PASSED"

  bz clean --expunge 2>/dev/null
  out="$(bz test "${cached_options[@]}" //:intake 2>&1)" || fail "run 2 against the remote cache: $out"
  grep -Eq '^//:intake +\(cached\) PASSED' <<<"$out" || fail "run 2 after clean --expunge was not cached: $out"
  grep -q ' 3 remote cache hit' <<<"$out" || fail "run 2 had other than 3 remote cache hits: $out"
  ran="$(all_shard_cases)"
  [ "$ran" = "$expected" ] || fail "run 2's test.xml files report [$(one_line "$ran")]"
  for name in $expected; do
    unzip -Z1 "$(shard_of_case "$name")/test.outputs/outputs.zip" | grep -qx "$name/replay.sh" ||
      fail "run 2: no $name/replay.sh in its shard's outputs.zip"
  done
  echo "run 2, after bazel clean --expunge: (cached) PASSED from the remote cache, test.xml and outputs.zip back"

  # One byte of the copy's marker changed: the test runs again, and fails.
  local at
  at="$(grep -obUa NEW-ALARM-SCHEDULED "$copy" | head -n 1 | cut -d: -f1)"
  [ -n "$at" ] || fail "$copy holds no NEW-ALARM-SCHEDULED to change"
  printf X | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
  status=0
  out="$(bz test "${cached_options[@]}" //:intake 2>&1)" || status=$?
  [ "$status" -eq 3 ] || fail "run 3, one byte of vell changed: status $status, not 3: $out"
  grep -Eq '^//:intake +FAILED' <<<"$out" || fail "run 3: Bazel did not report //:intake failed: $out"
  grep -q 'Executed 1 out of 1 test' <<<"$out" || fail "run 3 did not run the test: $out"
  echo "run 3, one byte of vell changed: the test ran again and failed"
  stop_remote_cache

  # A vell outside the test's inputs, named with --test_env, is refused by the wrapper, which
  # names the way that works: no cached green can come of it, whatever its bytes.
  status=0
  out="$(bz test "${test_options[@]}" --test_sharding_strategy=disabled \
    --test_env=INTAKE_TOOL_vell="$copy" //:intake 2>&1)" || status=$?
  [ "$status" -eq 3 ] || fail "--test_env=INTAKE_TOOL_vell outside the inputs: status $status, not 3: $out"
  grep -q "is not a file of the test's runfiles.*--repo_env=INTAKE_VELL=" "$testlogs/test.log" ||
    fail "--test_env=INTAKE_TOOL_vell outside the inputs: no refusal in the log: $(cat "$testlogs/test.log")"
  echo "--test_env=INTAKE_TOOL_vell=PATH outside the inputs: refused, naming --repo_env=INTAKE_VELL"

  local status=0
  out="$(bz test "${test_options[@]}" --repo_env=INTAKE_VELL="$(type -P false)" //:intake 2>&1)" ||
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
    --repo_env=INTAKE_VELL="$(type -P false)" //:intake 2>&1)" || status=$?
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
    --test_arg=--test-threads=1 --repo_env=INTAKE_VELL="$(type -P false)" //:intake 2>&1)" ||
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
    --repo_env=INTAKE_VELL="$hanging" //:intake 2>&1)" || status=$?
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

# The programs of the linux-static preset: fully static (no program interpreter, no libstdc++
# among their libraries), and the suite passes in a root that holds nothing but the two of them,
# entered with chroot as root, else through a user namespace. The same root does not even start
# the dynamic programs of linux-suite, so the root is as bare as it looks.
leg_static() (
  build linux-static vell new_alarm_intake
  build linux-suite vell new_alarm_intake
  local bin=build/linux-static/bin program
  for program in new_alarm_intake vell; do
    if ldd "$bin/$program" 2>&1 | grep -q 'libstdc++'; then fail "$bin/$program needs libstdc++: $(ldd "$bin/$program")"; fi
    if readelf -l "$bin/$program" | grep -q INTERP; then fail "$bin/$program is not static: it names a program interpreter"; fi
  done
  echo "linux-static: both programs are static, without libstdc++ or any shared library"

  local root
  root="$(mktemp -d)"
  trap 'rm -rf "$root"' EXIT
  cp "$bin/new_alarm_intake" "$bin/vell" "$root/"
  # By path: the root's environment has no PATH.
  local enter=("$(type -P chroot)" "$root")
  [ "$(id -u)" -eq 0 ] || enter=("$(type -P unshare)" --map-root-user --root="$root")
  # Nothing of the machine's environment: the homes are made in the root itself, and vell is
  # named, as there is no /proc to find the suite's own folder by.
  in_root() { env -i TMPDIR=/ INTAKE_TOOL_vell=/vell "${enter[@]}" "$@"; }
  local count out
  count="$(in_root /new_alarm_intake --list --format terse | grep -c ': test$')" ||
    fail "the static suite lists no case in a bare root"
  out="$(in_root /new_alarm_intake 2>&1)" || fail "the static suite in a bare root: $out"
  grep -q "^test result: ok. $count passed; 0 failed;" <<<"$out" ||
    fail "the static suite in a bare root did not pass all $count cases: $out"
  [ "$(cd "$root" && ls -A | tr '\n' ' ')" = "new_alarm_intake vell " ] ||
    fail "the run left files in the root: $(ls -A "$root")"
  echo "linux-static: the suite passes its $count cases in a root that holds only the two programs"

  cp build/linux-suite/bin/new_alarm_intake "$root/dynamic_suite"
  if out="$(in_root /dynamic_suite 2>&1)"; then fail "the dynamic suite ran in the bare root: $out"; fi
  echo "linux-suite's dynamic suite does not start in that root"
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
