#!/usr/bin/env bash
# run.sh -- sets the machine up, builds the program and runs it.
#
# Until the host start-up exists this runs the headless harness on the
# bundled guest test program; extra arguments go to the harness instead.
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

# Until the host start-up exists, the program is the headless harness: the
# project's test BIOS boots the bundled guest program, which prints through the
# BIOS and reports 66 through the harness mailbox when every step worked.
harness="build/release/bin/psx-harness"
if [ "$#" -gt 0 ]; then
  exec "$harness" "$@"
fi
set +e
"$harness" --exe build/release/tests/guest/boot.exe --stats
rc=$?
set -e
if [ "$rc" -eq 66 ]; then
  echo "vandrosel: the bundled guest program ran to the end"
  exit 0
fi
echo "vandrosel: the bundled guest program failed (harness exit code $rc)" >&2
exit 1
