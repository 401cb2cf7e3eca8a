#!/bin/sh
# setup_e2e.sh - a new user's "Generate & rebuild", end to end, on a copy of
# the project with its own build folder. It takes many minutes (it builds
# the product twice), so it is run by hand and not by ctest.
#
#   tests/setup_e2e/setup_e2e.sh WORK DEPS_PREFIX TEST_DISC BIOS [NO_EXE_DISC]
#
# WORK is created; a WORK/src left by an earlier run is refreshed from HEAD
# and its build folder reused. TEST_DISC is bin/testdisc/vandrosel-test.cue
# of a build, BIOS its bin/bios/openbios.bin, NO_EXE_DISC a disc without a
# SYSTEM.CNF (the discboot disc). Steps:
#  1. the tree (git archive of HEAD) goes to WORK/src with a title
#     configuration for the test disc; the product is built;
#  2. --setup-selfcheck exits 2 (no generated game code);
#  3. setup_job_chain runs the record's generate job, its rebuild job and the
#     relaunch; the deferred script rebuilds and starts the new build with
#     --launcher (closed by a pushed Escape under a virtual X server);
#  4. the relaunched build's self-check exits 0; psx-harness, rebuilt, runs
#     300 frames of the disc translated and with PSX_FORCE_INTERP=1 and the
#     two machine states must be byte-identical;
#  5. the disc without a SYSTEM.CNF fails with "Disc verification failed: ...".
set -eu
work=$1 deps=$2 disc=$3 bios=$4 noexe=${5:-}
here=$(cd "$(dirname "$0")/../.." && pwd)
src=$work/src
mkdir -p "$src"
rm -rf "$src/generated/local" "$src/.vandrosel_last_generate"
(cd "$here" && git archive HEAD) | tar -x -C "$src"
# The port's title configuration: the one the build wrote beside the test
# disc (its EXE and disc), with the recompiler's seeds of the test disc.
sed '/^\[recompiler\]/,$d' "$(dirname "$disc")/game.toml" > "$src/game.toml"
printf '[recompiler]\nseeds = "tests/guest/testdisc/seeds.txt"\n' >> "$src/game.toml"
# A portable pack of the machine's own tools, so the setup host finds a toolchain.
pack=$work/pack
rm -rf "$pack"
mkdir -p "$pack/bin"
for t in cmake clang ld.lld; do
    printf '#!/bin/sh\nexec /usr/bin/%s "$@"\n' "$t" > "$pack/bin/$t"
    chmod +x "$pack/bin/$t"
done
printf '{"version": "1.0.14"}\n' > "$pack/halvesk-toolchain.json"
export HALVESK_TOOLCHAIN_DIR="$pack"
# The setup host refuses a project inside the temporary folder (an archive
# opened in place); WORK may well be under /tmp.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

build=$src/build/release
t0=$(date +%s)
cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANDROSEL_DEPS_PREFIX="$deps" > "$work/configure.log"
ninja -C "$build" -j3 vandrosel psx-harness psx-recomp setup_job_chain > "$work/build.log"
echo "first build: $(( $(date +%s) - t0 )) s"

cd "$src"
rc=0; "$build/bin/vandrosel" --setup-selfcheck > "$work/selfcheck1.json" || rc=$?
[ "$rc" = 2 ] || { echo "self-check before generate: exit $rc (want 2)"; exit 1; }

t1=$(date +%s)
export DOD_SCRIPT='wait:5;key:Escape;wait:2' SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a sh -c '
    "$1/bin/setup_job_chain" "$2" > "$3/chain.log" 2>&1 || { echo "job chain failed"; cat "$3/chain.log"; exit 1; }
    # The script waits for the chain to exit, rebuilds and execs the new build.
    log="$1/morvex_deferred_rebuild.log"
    n=0
    while ! grep -q "run report written\|Build failed\|is missing\|Toolchain missing" "$log" 2>/dev/null; do
        n=$((n + 1)); [ $n -lt 3600 ] || { echo "no relaunch after an hour"; exit 1; }
        sleep 1
    done' sh "$build" "$disc" "$work"
grep -q "launcher closed" "$build/morvex_deferred_rebuild.log" || { cat "$build/morvex_deferred_rebuild.log"; exit 1; }
echo "generate + rebuild + relaunch: $(( $(date +%s) - t1 )) s"
grep "^progress" "$work/chain.log" | tail -3

rc=0; "$build/bin/vandrosel" --setup-selfcheck > "$work/selfcheck2.json" || rc=$?
[ "$rc" = 0 ] || { echo "self-check after rebuild: exit $rc (want 0)"; cat "$work/selfcheck2.json"; exit 1; }

ninja -C "$build" -j3 psx-harness > "$work/harness.log"
for mode in 0 1; do
    # The frame cap ends the run with its own exit code (124).
    PSX_FORCE_INTERP=$mode "$build/bin/psx-harness" --bios "$bios" --disc "$disc" --max-frames 300 --stats \
        --state "$work/state.$mode" > "$work/run.$mode.log" 2>&1 || true
    grep "frames=300 " "$work/run.$mode.log" || { cat "$work/run.$mode.log"; exit 1; }
done
cmp "$work/state.0" "$work/state.1" || { echo "machine states differ"; exit 1; }
echo "states identical"

if [ -n "$noexe" ]; then
    rc=0; "$build/bin/setup_job_chain" --generate-only "$noexe" > "$work/noexe.log" 2>&1 || rc=$?
    grep "generate failed: Disc verification failed: " "$work/noexe.log" || { cat "$work/noexe.log"; exit 1; }
fi
echo "setup e2e passed"
