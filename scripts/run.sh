#!/usr/bin/env bash
# run.sh -- sets the machine up, builds the program and runs it.
#
# Without arguments vandrosel plays the project's test disc
# (build/release/bin/testdisc/vandrosel-test.cue, built from the project's
# guest programs, with its title configuration game.toml beside it) with the
# bundled test BIOS: in a window when a display is present, else headless.
# The run's files (the exit trace) go to build/run. Only the program, the
# test BIOS, the test disc and bin/overlay_toolchain (what the program builds
# a retail BIOS dump's module with) are built here; scripts/test.sh builds
# the rest.
# Arguments that name a disc (--disc) or a title configuration (--game) go to
# vandrosel as they are, run from the folder the script was started in, e.g.
#   bash scripts/run.sh --bios ~/bios/SCPH1001.BIN --disc ~/games/game.cue
# Any other arguments (--headless, --renderer vulkan, --bios FILE, ...) are
# added to the test disc's run, from that folder too: the test disc plays
# with them (a --bios given replaces the test BIOS, --launcher opens the
# launcher first).
set -euo pipefail

caller_dir="$(pwd)"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/setup.sh
mkdir -p build
# The tree compiles through ccache when it is there (the set-up installs it),
# with the cache and settings scripts/test.sh gives it; the program's
# first-run setup rebuilds through it too (it inherits them).
launcher=()
if command -v ccache > /dev/null 2>&1; then
  export CCACHE_DIR="$top/build/ccache" CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A tree configured before ccache was there is configured again with it.
if [ ! -f build/release/build.ninja ] ||
   { [ "${#launcher[@]}" -gt 0 ] && ! grep -q '^CMAKE_C_COMPILER_LAUNCHER:[A-Z]*=ccache$' build/release/CMakeCache.txt; }; then
  echo "run: configuring build/release"
  cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    > build/release.configure.log 2>&1 || { cat build/release.configure.log; exit 1; }
fi
# Only what the program needs: vandrosel, the bundled test BIOS, the test
# disc with its title configuration and the toolchain a retail dump's BIOS
# module is built with (scripts/test.sh builds everything).
targets=(vandrosel)
for t in vandrosel_bundled_bios test_disc overlay_toolchain; do
  if ninja -C build/release -t query "$t" >/dev/null 2>&1; then targets+=("$t"); fi
done
echo "run: building ${targets[*]} (log in build/release.build.log)"
start=$SECONDS
ninja -C build/release "${targets[@]}" > build/release.build.log 2>&1 || {
  echo "run: the build failed; the end of build/release.build.log:" >&2
  tail -n 60 build/release.build.log >&2
  exit 1
}
echo "run: built in $((SECONDS - start)) s"

program="$top/build/release/bin/vandrosel"
names_disc=0
for a in "$@"; do
  case "$a" in --disc|--game) names_disc=1 ;; esac
done
if [ "$names_disc" = 1 ]; then
  cd "$caller_dir"
  exec "$program" "$@"
fi

disc="$top/build/release/bin/testdisc/vandrosel-test.cue"
game="$top/build/release/bin/testdisc/game.toml"
bios="$top/build/release/bin/bios/openbios.bin"
if [ ! -f "$disc" ] || [ ! -f "$bios" ] || [ ! -f "$game" ]; then
  echo "run: the test disc or the test BIOS was not built (the guest toolchain or genisoimage is missing)" >&2
  exit 1
fi
mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  mode=(--headless)
fi
# The test disc's options come first, so the caller's (a --bios of theirs
# among them) take their place.
if [ "$#" -gt 0 ]; then
  cd "$caller_dir"
else
  mkdir -p build/run
  cd build/run
fi
exec "$program" --no-launcher "${mode[@]}" --game "$game" --bios "$bios" --disc "$disc" "$@"
