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
# Ends with CTest's summary of the full suite.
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
mkdir -p build

echo "== fuzz targets"
CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANDROSEL_FUZZ=ON -DVANDROSEL_GUEST_TESTS=OFF
ninja -C build/fuzz fuzzers
ctest --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure --no-tests=ignore

echo "== unit tests under ASan + UBSan"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DVANDROSEL_SANITIZE=ON -DVANDROSEL_GUEST_TESTS=OFF
ninja -C build/asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L '^gl$' -j "$jobs" --output-on-failure --no-tests=error
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L '^vulkan$' -j "$jobs" --output-on-failure --no-tests=error
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -LE 'fuzz|bench|^gl$|^vulkan$' -j "$jobs" --output-on-failure

echo "== full suite"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build/release
ctest --test-dir build/release -L '^gl$' -j "$jobs" --output-on-failure --no-tests=error
ctest --test-dir build/release -L '^vulkan$' -j "$jobs" --output-on-failure --no-tests=error
ctest --test-dir build/release -LE 'fuzz|bench|^gl$|^vulkan$' -j "$jobs" --output-on-failure
