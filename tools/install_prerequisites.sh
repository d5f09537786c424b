#!/usr/bin/env bash
# Installs the Debian packages that the project needs and the machine lacks (apt-get; as root,
# or through sudo). The one list of what the project installs lives here.
#
# Usage: bash tools/install_prerequisites.sh [suite|all]
#   suite  building the intake suite and vell: CMake, Ninja, a C++20 compiler (the default)
#   all    every build and test of tools/test_all.sh as well
set -euo pipefail

set_name="${1:-suite}"

# Package, then the smallest set that needs it. A name that starts with "npm:" is a package of
# the npm registry, installed globally with npm after the Debian packages; Debian's npm is
# installed first only when the machine has no npm (a Node.js of its own may bring one).
packages=(
  "cmake suite"                          # 3.25 or later
  "ninja-build suite"
  "g++ suite"                            # 12 or later, for C++20
  "clang all"                            # the clang build
  "clang-format all"                     # the format leg
  "libclang-rt-14-dev all"               # clang's sanitizer and fuzzer runtimes
  "googletest all"                       # the project's own tests
  "libgtest-dev all"
  "libbenchmark-dev all"                 # the benchmarks
  "g++-mingw-w64-x86-64-posix all"       # the Windows build
  "lld all"                              # the clang Windows build's linker
  "wine all"                             # running the Windows build
  "wine64 all"
  "ncurses-bin all"                      # tput, for the colour tests
  "gdb all"                              # the backtraces of a hanging launch (hang.txt)
  "python3 all"                          # the benchmark ratios (tools/bench_ratios.sh)
  "bazel-bootstrap all"                  # the Bazel example (examples/bazel)
  "nginx all"                            # the Bazel leg's remote cache (its WebDAV PUT is built in)
  "python3-junitparser all"              # a JUnit reader for the attempt tests
  "nodejs all"                           # runs the npm JUnit reader
  "npm:junit-to-ctrf@0.0.14 all"         # a JUnit reader that knows flaky and rerun failures
)

case "$set_name" in
  suite) wanted_sets=(suite) ;;
  all) wanted_sets=(suite all) ;;
  *) echo "usage: $0 [suite|all]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install_prerequisites: not a Debian-like system; install by hand:" >&2
  for entry in "${packages[@]}"; do
    read -r package set <<<"$entry"
    if [[ " ${wanted_sets[*]} " == *" $set "* ]]; then echo "  $package" >&2; fi
  done
  exit 0
fi

missing=()
npm_missing=()
for entry in "${packages[@]}"; do
  read -r package set <<<"$entry"
  [[ " ${wanted_sets[*]} " == *" $set "* ]] || continue
  if [[ "$package" == npm:* ]]; then
    spec="${package#npm:}"
    installed="$(npm ls -g --depth=0 "${spec%@*}" 2>/dev/null || true)"
    [[ "$installed" == *"$spec"* ]] || npm_missing+=("$spec")
    if ! command -v npm >/dev/null && [[ " ${missing[*]} " != *" npm "* ]]; then missing+=(npm); fi
    continue
  fi
  status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
  [[ "$status" == ii* ]] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ] && [ ${#npm_missing[@]} -eq 0 ]; then exit 0; fi

echo "=== installing: ${missing[*]} ${npm_missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "install_prerequisites: need root to install: ${missing[*]}" >&2
    exit 1
  fi
fi
if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi
if [ ${#npm_missing[@]} -ne 0 ]; then
  echo "=== installing from npm: ${npm_missing[*]}"
  "${as_root[@]}" npm install -g --no-audit --no-fund "${npm_missing[@]}"
fi
