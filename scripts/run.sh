#!/usr/bin/env bash
# run.sh -- sets the machine up, builds the program and runs it.
#
# Until the host start-up exists this runs the headless harness on the
# bundled guest test program; extra arguments go to the program.
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/setup.sh
mkdir -p build
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    > build/release.configure.log 2>&1 || { cat build/release.configure.log; exit 1; }
fi
ninja -C build/release

program="build/release/tests/guest/hello/hello.exe"
for candidate in build/release/host/vandrosel build/release/host/psx-harness; do
  if [ -x "$candidate" ]; then
    exec "$candidate" "$@"
  fi
done
echo "vandrosel: the headless harness is not part of this build yet; the guest test program was built at $program"
