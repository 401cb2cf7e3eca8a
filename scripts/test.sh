#!/usr/bin/env bash
# test.sh -- sets the machine up, builds everything and runs every test:
#   1. the fuzz targets (clang, libFuzzer), each for a bounded time;
#   2. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the full suite (unit and guest tests) in the normal build.
# In both builds the OpenGL tests (label "gl", on Mesa's llvmpipe) and then the
# Vulkan tests (label "vulkan", on Mesa's lavapipe) run first, each on their
# own: a run in which none of them ran, or in which no OpenGL 3.3 context or
# no Vulkan device could be had (VANDROSEL_REQUIRE_GL=1, VANDROSEL_REQUIRE_VK=1),
# fails.
#
# The output stays short: builds print nothing but failures (in full), CTest
# prints failures with their output and its summary, and every stage ends
# with one line saying what it did and how long it took. Whole logs are
# kept under build/ (build/<dir>.build.log, build/<dir>.ctest-*.log).
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
jobs="$(nproc)"
export VANDROSEL_REQUIRE_GL=1
export VANDROSEL_REQUIRE_VK=1

bash scripts/setup.sh

configure() {  # configure <dir> [cmake args...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" > "$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; return 1; }
}

build() {  # build <dir> [targets...]: quiet; a failure prints the failing commands in full
  local dir="$1"; shift
  local start=$SECONDS
  if ! ninja -C "$dir" --quiet "$@" > "$dir.build.log" 2>&1; then
    echo "test: building $dir failed:" >&2
    cat "$dir.build.log" >&2
    return 1
  fi
  echo "test: $dir built in $((SECONDS - start)) s"
}

# check <dir> <name> [ctest args...]: CTest with the passing tests' lines left
# out; failures come with their output, then CTest's summary. Skipped tests
# (a peer suite or a device that is absent) are counted in one line; their
# names are listed with VANDROSEL_LIST_SKIPPED=1, and are always in the log.
check() {
  local dir="$1" name="$2"; shift 2
  local log="$dir.ctest-$name.log" start=$SECONDS rc=0 skipped
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-label-summary "$@" > "$log" 2>&1 || rc=$?
  local keep='^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^Test project |^Internal ctest changing|^ *$'
  if [ "${VANDROSEL_LIST_SKIPPED:-}" != 1 ]; then
    keep="$keep|^The following tests did not run:\$|^[[:space:]]*[0-9]+ - .* \(Skipped\)\$|^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*Skipped +[0-9.]+ sec\$"
  fi
  grep -vE "$keep" "$log" || true
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)"
  if [ "${skipped:-0}" -gt 0 ]; then
    echo "test: $dir $name: $skipped tests skipped (names in the log, or with VANDROSEL_LIST_SKIPPED=1)"
  fi
  echo "test: $dir $name checks took $((SECONDS - start)) s (log in $log)"
  return "$rc"
}

# drop_tree <dir>: on CI a stage's build tree goes once its checks passed (its
# logs beside it stay), so the next build has the disk; a developer's trees
# stay for the next incremental build.
drop_tree() {
  if [ "${CI:-}" = true ]; then rm -rf "$1"; fi
}

mkdir -p build

echo "== fuzz targets"
CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANDROSEL_FUZZ=ON -DVANDROSEL_GUEST_TESTS=OFF
build build/fuzz fuzzers
check build/fuzz fuzz -L fuzz --no-tests=ignore
drop_tree build/fuzz

echo "== unit tests under ASan + UBSan"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DVANDROSEL_SANITIZE=ON -DVANDROSEL_GUEST_TESTS=OFF
build build/asan
# The GPU stages run without the leak check: LeakSanitizer stops every thread
# at exit to scan them, and Mesa's software rasterisers keep worker threads of
# their own that the scan can catch half torn down, which crashes the scanner
# after the test has passed. Address and undefined-behaviour checks stay on.
export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=0
check build/asan gl -L '^gl$' --no-tests=error
check build/asan vulkan -L '^vulkan$' --no-tests=error
export ASAN_OPTIONS=detect_leaks=1
check build/asan unit -LE 'fuzz|bench|^gl$|^vulkan$'
unset ASAN_OPTIONS UBSAN_OPTIONS
drop_tree build/asan

echo "== full suite"
# The release tree compiles through ccache, its cache under build/: the
# setup end-to-end test (label "setup_e2e") builds a copy of the tree below
# build/release, whose compiles are then cache hits but for the files its
# generate step writes. The base directory makes the two trees' compile lines
# alike (paths relative to the build folder) and the working directory is
# left out of the key (debug sections name it; the copy's keep the tree's).
export CCACHE_DIR="$top/build/ccache" CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
build build/release
check build/release gl -L '^gl$' --no-tests=error
check build/release vulkan -L '^vulkan$' --no-tests=error
check build/release all -LE 'fuzz|bench|^gl$|^vulkan$'
