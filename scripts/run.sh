#!/usr/bin/env bash
# run.sh -- sets the machine up, builds the program and runs it.
#
# Without arguments vandrosel plays the project's test disc
# (build/release/bin/testdisc/vandrosel-test.cue, built from the project's
# guest programs) with the bundled test BIOS: in a window when a display is
# present, else headless. The run's files (the exit trace) go to build/run.
# With arguments vandrosel gets them as they are, run from the folder the
# script was started in, e.g.
#   bash scripts/run.sh --bios ~/bios/SCPH1001.BIN --disc ~/games/game.cue
set -euo pipefail

caller_dir="$(pwd)"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/setup.sh
mkdir -p build
if [ ! -f build/release/build.ninja ]; then
  echo "run: configuring build/release"
  cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    > build/release.configure.log 2>&1 || { cat build/release.configure.log; exit 1; }
fi
echo "run: building (log in build/release.build.log)"
ninja -C build/release > build/release.build.log 2>&1 || { tail -n 60 build/release.build.log; exit 1; }

program="$top/build/release/bin/vandrosel"
if [ "$#" -gt 0 ]; then
  cd "$caller_dir"
  exec "$program" "$@"
fi

disc="$top/build/release/bin/testdisc/vandrosel-test.cue"
bios="$top/build/release/bin/bios/openbios.bin"
if [ ! -f "$disc" ] || [ ! -f "$bios" ]; then
  echo "run: the test disc or the test BIOS was not built (the guest toolchain or genisoimage is missing)" >&2
  exit 1
fi
mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  mode=(--headless)
fi
mkdir -p build/run
cd build/run
exec "$program" --no-launcher "${mode[@]}" --bios "$bios" --disc "$disc"
