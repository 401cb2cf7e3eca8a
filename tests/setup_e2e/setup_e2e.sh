#!/bin/sh
# setup_e2e.sh - a new user's "Generate & rebuild", end to end, on a copy of
# the project with its own build folder (CTest "setup_e2e.generate_rebuild").
#
#   tests/setup_e2e/setup_e2e.sh BUILD_DIR
#
# BUILD_DIR is a configured and built tree of this checkout (its test disc,
# bundled BIOS and discboot discs are used). The copy goes to
# BUILD_DIR/setup_e2e/src and is configured like BUILD_DIR (generator,
# compilers, compiler launcher, build type and flags, dependency prefix), with
# its build folder at the same place relative to it, so that with ccache (a
# base directory above both trees) its first build is cache hits but for the
# files the generate step writes. The machine's own cmake and compiler are
# the toolchain (no portable pack). In order:
#  - the checkout's files (git's list: tracked and untracked, not ignored)
#     go to the copy, with the title's game.toml at its root (the test disc's
#     seeds in place of the title's empty list); the programs the run needs
#     are built;
#  - the copy's program prints the tree's build identity (the same generated
#     sources); --setup-selfcheck prints its 12 keys, the title's name among
#     them, and exits 2 (no generated game code);
#  - the copy's build/release/bin/vandrosel --launcher --bios DUMP, in a
#     window under a virtual X server, DUMP being the player's retail BIOS
#     as the README's example names it (the test BIOS forged to SCPH-1001's
#     CRC-32): first with --disc naming a disc of another program that also
#     holds the title's program file, which the launcher refuses at once,
#     naming both serials, and remembers nowhere; then on the test disc:
#     its automation script presses the first-run wizard's "Generate &
#     rebuild…" (the generate gets the dump the wizard kept) and takes
#     pictures of the progress dialog during the generate and the rebuild
#     (each must show it); a start of the program while the rebuild links
#     it runs (the program as it was, the link writing a temporary name);
#     the rebuild replaces the program and the new
#     build takes the process over with --launcher; Return on its window
#     presses PLAY and the test disc runs to its end on the dump's own
#     compiled-in backend (image=SCPH1001, no BIOS module built), game.toml
#     left as it was; the rebuild compiled the translation but neither
#     relinked psx-recomp nor translated the bundled BIOS again (ninja's
#     log); a start of the program with nothing given asks nothing (its
#     script's PLAY plays the disc on the dump);
#  - the relaunched build's self-check exits 0, it prints a build identity
#     other than the first build's;
#  - a second dump (the test BIOS forged to SCPH-5501's CRC-32) after that
#     PLAY kept the first in settings.toml: the launcher with --bios DUMP2,
#     the wizard's "Generate & rebuild" for the BIOS the build does not
#     carry, the relaunch and Return's PLAY play on SCPH-5501, and so does
#     the next start, with nothing asked and settings.toml naming DUMP2; a
#     second launcher that asks for its own setup with a third dump while
#     that one runs is refused, saying so, and neither generates nor
#     relaunches;
#  - DUMP2 moved away: the next start says so (on the dashboard, in its
#     picture, and on standard error), plays on OpenBIOS with nothing asked
#     and keeps DUMP2 in settings.toml; with the dump back the start after
#     plays on it again, nothing said;
#  - the long test disc (the title's program name and serial, another
#     program): --setup-selfcheck --disc LONG exits 2, and the launcher on
#     it names the translation's other program and opens the setup again
#     (a click on PLAY does not start the game);
#  - a second setup of the same disc (setup_job_chain) compiles and links
#     nothing; the new program's headless run of the test disc runs the
#     game's code translated as above, with at most 1 % of all instructions
#     interpreted outside waits; psx-harness, rebuilt, runs 300 frames of
#     the disc translated (against the tree's harness as above) and with
#     PSX_FORCE_INTERP=1, and the two machine states must be byte-identical;
#  - the disc without a SYSTEM.CNF fails with "Disc verification failed:
#     ..."; the generate refuses the other program's disc naming both
#     serials, and disc.cfg keeps the test disc;
#  - a rebuild that fails (a file where the translation's object folder
#     goes) names the step that failed and the compiler's error and leaves
#     the program as it was, with no bin/vandrosel.previous beside it.
# When every step passed the copy is removed; after a failure it stays for a
# look (its build folder is reused by the next run).
set -eu
[ $# -eq 1 ] || { echo "usage: setup_e2e.sh BUILD_DIR" >&2; exit 2; }
parent=$(cd "$1" && pwd -P)
here=$(cd "$(dirname "$0")/../.." && pwd -P)
cache=$parent/CMakeCache.txt
[ -f "$cache" ] || { echo "setup_e2e: $parent is not a configured build folder" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }

disc=$parent/bin/testdisc/vandrosel-test.cue
bios=$parent/bin/bios/openbios.bin
noexe=$parent/tests/guest/discboot/discs/nocnf.cue
other=$parent/tests/testdisc_other/vandrosel-other.cue
long=$parent/tests/testdisc_long/vandrosel-test-long.cue
for f in "$disc" "$bios" "$noexe" "$other" "$long"; do
    [ -f "$f" ] || { echo "setup_e2e: $f is missing (build the tree and its disc fixtures first)" >&2; exit 1; }
done
git -C "$here" rev-parse --git-dir > /dev/null 2>&1 ||
    { echo "setup_e2e: $here is not a git checkout (the copy is made from git's list of its files)" >&2; exit 1; }

work=$parent/setup_e2e
src=$work/src
# The copy's build folder sits where BUILD_DIR sits in the checkout.
# BUILD_DIR's own files (when it lies in the checkout) are not copied.
case $parent in
    "$here"/*) rel=${parent#"$here"/} skip="^$rel/" ;;
    *) rel=build/release skip='^$' ;;
esac
build=$src/$rel
# The translation's object folder, which the last step replaces by a file
# (left so by a run that failed there).
objs=$build/generated/CMakeFiles/vandrosel_local_translation.dir/local
[ ! -f "$objs" ] || rm -f "$objs"
# What an earlier run's player left beside the program and in the build
# folder: this run starts as a new player does.
for f in settings.toml disc.cfg bios.cfg; do rm -f "$build/bin/$f" "$build/$f"; done
mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
(cd "$here" && git ls-files -z --cached --others --exclude-standard) |
    { grep -zv "$skip" || true; } |
    (cd "$here" && tar -c --null -T - --ignore-failed-read --warning=no-failed-read) | tar -x -C "$src"
# The title's configuration, with the test disc's seeds (the disc's code
# reached only through its tables).
sed 's|^seeds = .*|seeds = "tests/guest/testdisc/seeds.txt"|' "$here/game.toml" > "$src/game.toml"

# The dependency prefix: at the same place in the copy (a link) when it lies
# in the checkout, so the compile lines match BUILD_DIR's.
deps=$(cached VANDROSEL_DEPS_PREFIX)
case $deps in
    "$here"/*)
        link=$src/${deps#"$here"/}
        mkdir -p "$(dirname "$link")"
        ln -sfn "$(cd "$deps" && pwd -P)" "$link"
        deps=$link ;;
esac

# The machine's cmake and compiler are the toolchain; nothing points at a pack.
# The setup host refuses a project inside the temporary folder (an archive
# opened in place); BUILD_DIR may well be under /tmp.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
unset VANDROSEL_TOOLCHAIN_DIR HALVESK_TOOLCHAIN_DIR VANDROSEL_BUILD_DIR QUILLFERNDRIFTWARDS_BUILD_DIR PSX_FORCE_INTERP

t0=$(date +%s)
cmake -S "$src" -B "$build" -G "$(cached CMAKE_GENERATOR)" -Wno-dev \
    -DCMAKE_MAKE_PROGRAM="$(cached CMAKE_MAKE_PROGRAM)" -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
    -DCMAKE_C_COMPILER="$(cached CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
    -DCMAKE_C_COMPILER_LAUNCHER="$(cached CMAKE_C_COMPILER_LAUNCHER)" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$(cached CMAKE_CXX_COMPILER_LAUNCHER)" \
    -DCMAKE_C_FLAGS="$(cached CMAKE_C_FLAGS)" -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
    -DVANDROSEL_DEPS_PREFIX="$deps" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
# ccache (when it is the launcher) logs each compile's outcome, counted below.
rm -f "$work/ccache.log"
CCACHE_STATSLOG=$work/ccache.log cmake --build "$build" -j 4 \
    --target vandrosel psx-harness psx-recomp setup_job_chain > "$work/build.log" 2>&1 ||
    { tail -n 60 "$work/build.log"; exit 1; }
# (grep -c counts 0 with exit code 1: a build of cache hits alone must not
# end the script.)
hits=""
[ -f "$work/ccache.log" ] &&
    hits=" ($(grep -c '_cache_hit$' "$work/ccache.log" || true) cache hits, $(grep -c '^cache_miss$' "$work/ccache.log" || true) misses)"
echo "first build: $(( $(date +%s) - t0 )) s$hits"
# ninja_snapshot FILE, ninja_outputs_since FILE: the build's outputs with
# the times ninja recorded for them; the outputs made since a snapshot.
ninja_snapshot() { awk 'NR > 1 { print $4, $3 }' "$build/.ninja_log" | sort > "$1"; }
ninja_outputs_since() {
    ninja_snapshot "$1.now"
    comm -13 "$1" "$1.now" | awk '{ print $1 }' | sort -u | tr '\n' ' '
}
ninja_snapshot "$work/ninja.first"

# identity PROGRAM: the build identity PROGRAM prints at start-up (the plug-in
# audit of a folder that is not there ends the run right after it).
identity() {
    "$1" --audit-mod-plugins "$work/no-plugins" 2>&1 | sed -n 's/^vandrosel: execution=ENHANCED identity=//p'
}
# The copy is built from the tree's generated sources: the same identity.
id_tree=$(identity "$parent/bin/vandrosel")
id_copy=$(identity "$build/bin/vandrosel")
[ -n "$id_tree" ] && [ "$id_copy" = "$id_tree" ] ||
    { echo "the copy's identity $id_copy is not the tree's $id_tree"; exit 1; }

cd "$src"
rc=0; "$build/bin/vandrosel" --setup-selfcheck > "$work/selfcheck1.json" || rc=$?
[ "$rc" = 2 ] || { echo "self-check before generate: exit $rc (want 2)"; cat "$work/selfcheck1.json"; exit 1; }
[ "$(grep -c '^  "' "$work/selfcheck1.json")" = 12 ] || { echo "the self-check has not 12 keys"; cat "$work/selfcheck1.json"; exit 1; }
grep -q '"display_name": "Glimmerfall Arena",' "$work/selfcheck1.json" ||
    { echo "the self-check does not name the title"; cat "$work/selfcheck1.json"; exit 1; }
grep -q '"toolchain_ready": true' "$work/selfcheck1.json" ||
    { echo "the machine's cmake and compiler are not a toolchain"; cat "$work/selfcheck1.json"; exit 1; }

# The player's retail BIOS, outside the copy.
dump=$work/bios/SCPH1001.BIN
mkdir -p "$work/bios"
python3 "$here/tests/fixtures/bios_module/forge_crc.py" "$bios" "$dump" > /dev/null

# The wizard in a 1280x800 window: with the dump chosen its "Generate &
# rebuild…" button sits at (464, 673) (pictures kept beside the copy, in
# BUILD_DIR/setup_e2e-shots, for a look). A display number of its own (the
# other window tests search from 99 and from 300 up), so no other test's
# server takes it. First the disc of another program: the generate is
# refused, naming both serials, and leaves nothing translated.
shots=$parent/setup_e2e-shots
rm -rf "$shots" "$build/bin/psx_last_run_report.json"
mkdir -p "$shots"

# report_figures REPORT: "static_hits translated interpreted wait" of a run
# report. Of the interpreted instructions, wait were waiting loops' (skipped
# ahead, or run in a loop translated code handed to the interpreter's skip).
report_figures() {
    python3 -c 'import json, sys
c = json.load(open(sys.argv[1]))["code"]
print(c["static_hits"], c["translated_insns"], c["interpreted_insns"], c["wait_insns"])' "$1"
}
# headless PROGRAM: its headless run of the test disc (which ends itself
# after 300 frames); prints report_figures of the run report it writes
# beside itself.
headless() {
    rm -f "$(dirname "$1")/psx_last_run_report.json"
    "$1" --headless --game "$src/game.toml" --bios "$bios" --disc "$disc" > "$work/headless.log" 2>&1 ||
        { echo "the headless run of $1 failed" >&2; cat "$work/headless.log" >&2; return 1; }
    report_figures "$(dirname "$1")/psx_last_run_report.json"
}
# share HITS TRANSLATED INTERPRETED WAIT: the interpreter's runs outside
# waiting loops in per mille of the guest's instructions.
share() { echo $(( ($3 - $4) * 1000 / ($2 + $3 + 1) )); }
# native_game_code WHAT TRANSLATED INTERPRETED WAIT REF_TRANSLATED REF_BUSY
# checks that a run of the test disc ran the game's code translated: more
# instructions translated than a program without the game's translation
# (REF) runs, and at most a tenth of the instructions it interpreted outside
# waiting loops (the test disc's game code is small beside its waiting: its
# share of all instructions says little).
native_game_code() {
    echo "$1: translated=$2 interpreted=$3 wait=$4; $(( $3 - $4 )) interpreted outside waits" \
         "(without the game's translation: translated=$5, $6 outside waits)"
    [ "$2" -gt "$5" ] && [ $(( ($3 - $4) * 10 )) -lt "$6" ] ||
        { echo "$1: the game's code did not run translated"; exit 1; }
}
# The tree's own program, whose game dispatch holds no records (run from a
# folder of its own, where it writes its report): what a program without the
# game's translation runs on the test disc.
mkdir -p "$work/tree"
cp "$parent/bin/vandrosel" "$work/tree/vandrosel"
set -- $(headless "$work/tree/vandrosel")
[ $# -eq 4 ] || { echo "no code figures from the tree's program"; exit 1; }
tree_translated=$2 tree_busy=$(( $3 - $4 ))
echo "the tree's program, headless: static_hits=$1 translated=$2 interpreted=$3 wait=$4"

export SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
# The disc of another program given with --disc: the launcher's check, the
# generate's rule, refuses it at once, naming both serials on standard error
# (and on screen, in the wizard's disc step), and nothing remembers it.
export DOD_SCRIPT="size:1280x800;wait:60;shot:$shots/0-refused.png;play;wait:5;quit"
xvfb-run -a -n 600 -s "-screen 0 1600x1000x24" "$build/bin/vandrosel" --launcher --bios "$dump" --disc "$other" \
    > "$work/refused.log" 2>&1 || { echo "the launcher on the other program's disc failed"; tail -n 30 "$work/refused.log"; exit 1; }
# (The automation script's PLAY is refused for the disc, not held for the
# BIOS that is still to be compiled in.)
{ grep "vandrosel: the disc $other cannot be played: The disc header is readable, but it is SLUS-01234, not the expected game ID TKRZ-00417\." "$work/refused.log" &&
  grep -q "\[dbg\] play refused" "$work/refused.log"; } ||
    { echo "the other program's disc was not refused naming both serials"; tail -n 30 "$work/refused.log"; exit 1; }
for f in "$src/disc.cfg" "$build/bin/disc.cfg" "$build/disc.cfg"; do
    [ ! -e "$f" ] || { echo "the refused disc was remembered in $f"; exit 1; }
done
[ ! -e "$src/generated/local" ] || { echo "the refused disc left generated/local"; exit 1; }

# setup_and_play DUMP LOG: the launcher on the test disc and DUMP (the
# README's form, --bios DUMP --disc DISC) under DOD_SCRIPT, which presses
# the wizard's generate; the rebuilt program takes the process over and,
# once its launcher window is up, Return presses PLAY and the test disc
# runs to its end (the relaunched program gets no automation script).
# A start with nothing given ($1 the dump's image name, $2 its log, $3 what
# to call it): the launcher's PLAY is not refused, nothing is built or
# asked, and the disc plays on that dump's backend. The dashboard's picture
# goes beside the log (its .png).
plays_asking_nothing() {
    DOD_SCRIPT="size:1280x800;wait:60;shot:${2%.log}.png;play" xvfb-run -a -n 600 -s "-screen 0 1600x1000x24" \
        "$build/bin/vandrosel" --launcher > "$2" 2>&1 ||
        { echo "$3 failed"; tail -n 30 "$2"; return 1; }
    grep -q "image=$1\$" "$2" && ! grep -qE "\[dbg\] play (refused|: BIOS prompt)|psx_bios_module: building" "$2" ||
        { echo "$3 asked again or played on another BIOS"; tail -n 30 "$2"; return 1; }
}

setup_and_play() {
    xvfb-run -a -n 600 -s "-screen 0 1600x1000x24" sh -c '
        # The log is made before its writer starts, and one without a start
        # in it (or none at all) counts no start: the wait goes on.
        : > "$3"
        "$1/bin/vandrosel" --launcher --bios "$4" --disc "$2" > "$3" 2>&1 &
        pid=$!
        starts() { c=$(grep -c "vandrosel: main() entered" "$1" 2> /dev/null) || :; echo "${c:-0}"; }
        n=0
        while [ "$(starts "$3")" -lt 2 ]; do
            kill -0 $pid 2>/dev/null || { echo "the launcher ended before the relaunch"; tail -n 30 "$3"; exit 1; }
            n=$((n + 1)); [ $n -lt 1800 ] || { echo "no relaunch after 30 minutes"; tail -n 30 "$3"; exit 1; }
            sleep 1
        done
        win=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid | head -n 1)
        [ -n "$win" ] || { echo "the relaunched program shows no window"; tail -n 30 "$3"; exit 1; }
        sleep 3
        xdotool windowfocus --sync "$win" key Tab key Return
        timeout 120 sh -c "while kill -0 $pid 2>/dev/null; do sleep 1; done" ||
            { echo "the relaunched program did not end after PLAY (asked something?)"; tail -n 30 "$3"; kill $pid; exit 1; }
        wait $pid || { echo "the relaunched program failed"; tail -n 30 "$3"; exit 1; }' \
        sh "$build" "$disc" "$2" "$1"
}

# Then the test disc: pictures once the generate has started (for a disc as
# small as the test disc the rebuild it chains may already run) and while
# the rebuild runs.
toml_before=$(stat -c '%s %Y' "$src/game.toml")-$(cksum < "$src/game.toml")
t1=$(date +%s)
# While the rebuild links the program (its temporary folder bin/.link-<pid>
# is there), a start of bin/vandrosel runs: the program as it was, or the
# new one when the rename came first, never a file the system refuses.
rm -f "$work/link-start.txt" "$work/link-watch.stop"
(
    while [ ! -e "$work/link-watch.stop" ]; do
        if ls -d "$build/bin/.link-"* > /dev/null 2>&1; then
            started=$(identity "$build/bin/vandrosel")
            linking=0
            ! ls -d "$build/bin/.link-"* > /dev/null 2>&1 || linking=1
            echo "$linking ${started:-none}" > "$work/link-start.txt"
            exit 0
        fi
        sleep 0.05
    done
) &
link_watch=$!
export DOD_SCRIPT="size:1280x800;wait:60;shot:$shots/1-wizard.png;click:464,673;wait:20;shot:$shots/2-generate.png;waitjob:1;wait:20;shot:$shots/3-rebuild.png;wait:600;shot:$shots/4-rebuild.png;waitjob"
setup_and_play "$dump" "$work/launcher.log" || { touch "$work/link-watch.stop"; exit 1; }
unset DOD_SCRIPT
touch "$work/link-watch.stop"
wait "$link_watch"
echo "generate + rebuild + relaunch + play: $(( $(date +%s) - t1 )) s"
grep -q "vandrosel-codegen: relaunching" "$work/launcher.log" || { tail -n 40 "$work/launcher.log"; exit 1; }
# The wizard kept the player's dump, the generate translated it with the
# disc, and the relaunched program played on its compiled-in backend.
grep -q "vandrosel-codegen: generate disc=$disc bios=$dump\$" "$work/launcher.log" ||
    { echo "the generate did not get the player's BIOS"; grep "generate disc=" "$work/launcher.log"; exit 1; }
grep -q "image=SCPH1001\$" "$work/launcher.log" && ! grep -q "psx_bios_module: building" "$work/launcher.log" ||
    { echo "the relaunched program did not play on the dump's compiled-in backend"; tail -n 40 "$work/launcher.log"; exit 1; }
# Two launcher starts stored the player's choices: the title's game.toml,
# which already held them, was not written.
[ "$(stat -c '%s %Y' "$src/game.toml")-$(cksum < "$src/game.toml")" = "$toml_before" ] ||
    { echo "the launcher rewrote the title's game.toml"; exit 1; }
for f in 1-wizard 2-generate 3-rebuild; do
    [ -f "$shots/$f.png" ] || { echo "no picture $f (the job ended first?)"; tail -n 40 "$work/launcher.log"; exit 1; }
done
# The dialog in every picture taken while a job ran (not in the wizard's),
# its bar moving on with the build's steps.
python3 "$here/tests/setup_e2e/progress_shot.py" "$shots"/2-generate.png ||
    { echo "the picture during the generate shows no progress dialog (see $shots)"; exit 1; }
python3 "$here/tests/setup_e2e/progress_shot.py" --rising "$shots"/3-rebuild.png $(ls "$shots"/4-*.png 2>/dev/null) ||
    { echo "the pictures during the rebuild show no progress dialog, or one that does not move (see $shots)"; exit 1; }
! python3 "$here/tests/setup_e2e/progress_shot.py" "$shots"/1-wizard.png > /dev/null ||
    { echo "the wizard's picture is taken for the progress dialog (see $shots)"; exit 1; }
# The game's own code ran translated (the BIOS table's static hits say
# nothing of it: the bundled BIOS is translated in every build).
set -- $(report_figures "$build/bin/psx_last_run_report.json")
[ $# -eq 4 ] || { echo "no code figures in the relaunched program's run report"; exit 1; }
native_game_code "relaunched program, played from its launcher" "$2" "$3" "$4" "$tree_translated" "$tree_busy"
# The rebuild compiled the translation and linked the program: it did not
# relink psx-recomp (which links no translation of the game) nor run the
# bundled BIOS's translation again.
remade=$(ninja_outputs_since "$work/ninja.first")
echo "$remade" | grep -q 'vandrosel_local_translation' ||
    { echo "the rebuild compiled no translation; it made: $remade"; exit 1; }
! echo "$remade" | grep -E '(^| )(bin/psx-recomp|generated/OpenBIOS/[^ ]*)( |$)' > /dev/null ||
    { echo "the rebuild relinked psx-recomp or translated the BIOS again: $remade"; exit 1; }
[ ! -e "$build/bin/vandrosel.previous" ] || { echo "the rebuild left bin/vandrosel.previous"; exit 1; }

# Built from the game's translation now: an identity of its own.
id_rebuilt=$(identity "$build/bin/vandrosel")
[ -n "$id_rebuilt" ] && [ "$id_rebuilt" != "$id_copy" ] ||
    { echo "the rebuilt program's identity '$id_rebuilt' is the one before the generate"; exit 1; }
echo "identity before the generate $id_copy, after $id_rebuilt"
[ -f "$work/link-start.txt" ] || { echo "no start was made while the rebuild linked the program"; exit 1; }
read -r linking started < "$work/link-start.txt"
{ [ "$started" = "$id_copy" ] || { [ "$linking" = 0 ] && [ "$started" = "$id_rebuilt" ]; }; } ||
    { echo "a start during the link ran no program (identity: $started, link still running: $linking)"; exit 1; }
echo "a start during the link ran $([ "$started" = "$id_copy" ] && echo "the program as it was" || echo "the new program")"

rc=0; "$build/bin/vandrosel" --setup-selfcheck > "$work/selfcheck2.json" || rc=$?
[ "$rc" = 0 ] || { echo "self-check after rebuild: exit $rc (want 0)"; cat "$work/selfcheck2.json"; exit 1; }

# The next start, with nothing given, asks nothing: the launcher opens on
# the remembered disc and dump, its PLAY is not refused, and the disc plays
# on the dump's backend to its end.
plays_asking_nothing SCPH1001 "$work/next.log" "the next start" || exit 1
echo "the next start played on the dump's backend with nothing asked"

# A second dump, after the PLAY above kept the first in settings.toml: a
# setup with SCPH-5501 (the test BIOS forged to that row of the CLI's
# KNOWN_DUMPS) in the README's form. The wizard opens on the BIOS the build
# does not carry, its "Generate & rebuild" compiles SCPH-5501 in (and drops
# SCPH-1001), and the relaunched program plays on it with nothing asked; so
# does the next start, the settings naming the new dump.
grep -q '^path = ".*/SCPH1001.BIN"$' "$build/bin/settings.toml" ||
    { echo "the PLAY did not keep the first dump in settings.toml"; cat "$build/bin/settings.toml"; exit 1; }
crc5501=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from bios_module_build import KNOWN_DUMPS
print("0x%08X" % KNOWN_DUMPS["SCPH5501"][0])' "$here/tools/codegen")
dump2=$work/bios/SCPH5501.BIN
python3 "$here/tests/fixtures/bios_module/forge_crc.py" "$bios" "$dump2" --crc "$crc5501" > /dev/null
# A second launcher asks for "Generate & rebuild" with a third dump (the
# test BIOS forged to SCPH-5500) while this setup runs: it is refused,
# saying so, and neither generates nor relaunches; this setup's program is
# built for its own dump.
crc5500=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from bios_module_build import KNOWN_DUMPS
print("0x%08X" % KNOWN_DUMPS["SCPH5500"][0])' "$here/tools/codegen")
dump3=$work/bios/SCPH5500.BIN
python3 "$here/tests/fixtures/bios_module/forge_crc.py" "$bios" "$dump3" --crc "$crc5500" > /dev/null
rm -f "$work/second-dump.log" "$work/other-launcher.log" "$work/other-launcher.rc"
(
    n=0
    until grep -q "^vandrosel-codegen: generate disc=" "$work/second-dump.log" 2> /dev/null; do
        n=$((n + 1)); [ $n -lt 6000 ] || exit 0
        sleep 0.1
    done
    rc=0
    DOD_SCRIPT="size:1280x800;wait:60;click:453,657;wait:20;waitjob;shot:$shots/5-other-launcher.png;quit" \
        xvfb-run -a -n 610 -s "-screen 0 1600x1000x24" "$build/bin/vandrosel" --launcher --bios "$dump3" \
        --disc "$disc" > "$work/other-launcher.log" 2>&1 || rc=$?
    echo "$rc" > "$work/other-launcher.rc"
) &
other_launcher=$!
t3=$(date +%s)
export DOD_SCRIPT="size:1280x800;wait:60;shot:$shots/5-second-dump.png;click:453,657;wait:20;waitjob"
setup_and_play "$dump2" "$work/second-dump.log" || exit 1
unset DOD_SCRIPT
wait "$other_launcher"
echo "second dump: generate + rebuild + relaunch + play: $(( $(date +%s) - t3 )) s"
[ "$(cat "$work/other-launcher.rc" 2>/dev/null)" = 0 ] ||
    { echo "the second launcher did not start, or failed"; tail -n 30 "$work/other-launcher.log" 2>/dev/null; exit 1; }
{ grep -q "^vandrosel-codegen: Another Generate & rebuild of this game is running (its build folder $build is locked)" "$work/other-launcher.log" &&
  ! grep -qE "vandrosel-codegen: (generate disc=|relaunching)" "$work/other-launcher.log"; } ||
    { echo "the second launcher's setup was not refused"; tail -n 30 "$work/other-launcher.log"; exit 1; }
! grep -q "image=SCPH5500\$" "$work/second-dump.log" ||
    { echo "the setup relaunched a program built for the other launcher's dump"; exit 1; }
echo "a second launcher's Generate & rebuild during this setup was refused, saying so"
grep -q "vandrosel-codegen: generate disc=$disc bios=$dump2\$" "$work/second-dump.log" ||
    { echo "the generate did not get the second dump"; grep "generate disc=" "$work/second-dump.log"; exit 1; }
{ grep -q "image=SCPH5501\$" "$work/second-dump.log" && ! grep -q "image=SCPH1001\$" "$work/second-dump.log"; } ||
    { echo "the relaunched program did not play on the second dump"; tail -n 40 "$work/second-dump.log"; exit 1; }
grep -q '^path = ".*/SCPH5501.BIN"$' "$build/bin/settings.toml" ||
    { echo "settings.toml does not name the second dump"; cat "$build/bin/settings.toml"; exit 1; }
plays_asking_nothing SCPH5501 "$work/next2.log" "the start after the second dump" || exit 1
echo "the start after the second dump played on it with nothing asked"

# The dump moved away (a drive unplugged): the next start says so, on the
# dashboard and on standard error, plays on OpenBIOS with nothing asked and
# keeps the choice in settings.toml; the start after the dump is back plays
# on it, with no setup and nothing said.
mv "$dump2" "$dump2.away"
DOD_SCRIPT="size:1280x800;wait:60;shot:$shots/7-dump-gone.png;play" xvfb-run -a -n 600 -s "-screen 0 1600x1000x24" \
    "$build/bin/vandrosel" --launcher > "$work/gone.log" 2>&1 ||
    { mv "$dump2.away" "$dump2"; echo "the start with the dump gone failed"; tail -n 30 "$work/gone.log"; exit 1; }
mv "$dump2.away" "$dump2"
{ grep -q "^vandrosel: the chosen BIOS $dump2 is not found; OpenBIOS is used for now" "$work/gone.log" &&
  grep -q "image=OPENBIOS\$" "$work/gone.log" && ! grep -qE "\[dbg\] play (refused|: BIOS prompt)" "$work/gone.log"; } ||
    { echo "the start with the dump gone did not say so and play on OpenBIOS"; tail -n 30 "$work/gone.log"; exit 1; }
python3 "$here/tests/setup_e2e/card_note_shot.py" "$shots/7-dump-gone.png" ||
    { echo "the dashboard does not say the dump is gone (see $shots)"; exit 1; }
grep -q '^path = ".*/SCPH5501.BIN"$' "$build/bin/settings.toml" ||
    { echo "the start with the dump gone dropped it from settings.toml"; cat "$build/bin/settings.toml"; exit 1; }
plays_asking_nothing SCPH5501 "$work/back.log" "the start with the dump back" || exit 1
python3 "$here/tests/setup_e2e/card_note_shot.py" --none "$work/back.png" ||
    { echo "the dashboard still says the dump is gone once it is back (see $work/back.png)"; exit 1; }
echo "the dump moved away: said, OpenBIOS played, and the dump played again once it was back"

# A translation of another program than the disc's: the long test disc
# boots a program of the title's name and serial, not the one translated.
# The self-check counts the translation as missing for it, and the launcher
# on it says why and opens the setup again: its modal wizard keeps a click
# on the footer's PLAY (1150, 738) from starting the game.
rc=0; "$build/bin/vandrosel" --setup-selfcheck --disc "$long" > "$work/selfcheck3.json" 2> "$work/selfcheck3.err" || rc=$?
{ [ "$rc" = 2 ] && grep -q '"sources_missing": true' "$work/selfcheck3.json" &&
  grep -q "translated from another program, not from TKRZ_004.17 on vandrosel-test-long.cue" "$work/selfcheck3.err"; } ||
    { echo "the self-check on the long disc: exit $rc (want 2)"; cat "$work/selfcheck3.json" "$work/selfcheck3.err"; exit 1; }
export DOD_SCRIPT="size:1280x800;wait:60;shot:$shots/6-foreign.png;click:1150,738;wait:30;quit"
xvfb-run -a -n 600 -s "-screen 0 1600x1000x24" "$build/bin/vandrosel" --launcher --disc "$long" > "$work/foreign.log" 2>&1 ||
    { echo "the launcher on the long disc failed"; tail -n 30 "$work/foreign.log"; exit 1; }
unset DOD_SCRIPT
{ grep -q "vandrosel: The game's native code in this build was translated from another program, not from TKRZ_004.17 on vandrosel-test-long.cue" "$work/foreign.log" &&
  grep -q "vandrosel: launcher closed; exiting." "$work/foreign.log" && ! grep -q "bios_backend=" "$work/foreign.log"; } ||
    { echo "the launcher on the long disc did not offer the setup again"; tail -n 30 "$work/foreign.log"; exit 1; }


# A second setup of the same disc: the generate changes no file, so the
# rebuild compiles and links nothing.
ninja_snapshot "$work/ninja.second"
t2=$(date +%s)
"$build/bin/setup_job_chain" --no-relaunch "$disc" > "$work/second.log" 2>&1 ||
    { echo "the second setup failed"; cat "$work/second.log"; exit 1; }
remade=$(ninja_outputs_since "$work/ninja.second")
echo "second setup of the same disc (generate + rebuild): $(( $(date +%s) - t2 )) s; made: ${remade:-nothing}"
! echo "$remade" | grep -E 'vandrosel_local_translation|(^| )bin/vandrosel( |$)' > /dev/null ||
    { echo "the second setup compiled the translation or linked the program again"; exit 1; }

# The relaunched program's headless run of the test disc.
set -- $(headless "$build/bin/vandrosel")
[ $# -eq 4 ] || { echo "no code figures from the headless run"; exit 1; }
native_game_code "relaunched program, headless" "$2" "$3" "$4" "$tree_translated" "$tree_busy"
echo "  ($1 static hits, $(share "$1" "$2" "$3" "$4") per mille of the guest's instructions interpreted outside waits)"
[ "$(share "$1" "$2" "$3" "$4")" -lt 10 ] ||
    { echo "the relaunched program interpreted more than 1 % of the guest's instructions"; exit 1; }

cmake --build "$build" -j 4 --target psx-harness > "$work/harness.log" 2>&1 || { tail -n 60 "$work/harness.log"; exit 1; }
# code_figures LOG: "static_hits translated interpreted wait" of a
# harness run.
code_figures() {
    sed -n 's/^code: .* translated=\([0-9]*\) interpreted=\([0-9]*\) static_hits=\([0-9]*\) wait=\([0-9]*\).*/\3 \1 \2 \4/p' "$1"
}
# harness PROGRAM NAME [ENV...]: 300 frames of the test disc with the stats
# and the machine state; the frame cap ends the run with exit code 124.
harness() {
    prog=$1 name=$2
    shift 2
    env "$@" "$prog" --bios "$bios" --disc "$disc" --max-frames 300 --stats --state "$work/state.$name" \
        > "$work/run.$name.log" 2>&1 || true
    grep "frames=300 " "$work/run.$name.log" || { cat "$work/run.$name.log"; exit 1; }
}
harness "$build/bin/psx-harness" native PSX_FORCE_INTERP=0
harness "$parent/bin/psx-harness" tree PSX_FORCE_INTERP=0
harness "$build/bin/psx-harness" interp PSX_FORCE_INTERP=1
cmp "$work/state.native" "$work/state.interp" || { echo "machine states differ"; exit 1; }
echo "states identical"
set -- $(code_figures "$work/run.native.log") $(code_figures "$work/run.tree.log")
[ $# -eq 8 ] || { echo "the harness printed no code line"; cat "$work/run.native.log" "$work/run.tree.log"; exit 1; }
native_game_code "rebuilt harness, 300 frames" "$2" "$3" "$4" "$6" $(( $7 - $8 ))

rc=0; "$build/bin/setup_job_chain" --generate-only "$noexe" > "$work/noexe.log" 2>&1 || rc=$?
grep "generate failed: Disc verification failed: " "$work/noexe.log" || { cat "$work/noexe.log"; exit 1; }
# The generate refuses the other program's disc naming both serials, and
# the disc it refused is not remembered: disc.cfg keeps the test disc.
cfg_before=$(cat "$src/disc.cfg")
rc=0; "$build/bin/setup_job_chain" --generate-only "$other" > "$work/other.log" 2>&1 || rc=$?
grep "generate failed: Disc verification failed: vandrosel-other.cue: not the title's disc TKRZ-00417 (boot program TKRZ_004.17): this disc is SLUS-01234 (boot program SLUS_012.34)" "$work/other.log" ||
    { echo "the other program's disc was not refused naming both serials"; cat "$work/other.log"; exit 1; }
[ "$(cat "$src/disc.cfg")" = "$cfg_before" ] || { echo "the refused disc was written to disc.cfg"; cat "$src/disc.cfg"; exit 1; }

# A rebuild that fails (a file where the translation's object folder goes):
# its text names the compiler's error, the program stays as it was and no
# second name of it is left beside it.
sum=$(cksum < "$build/bin/vandrosel")
rm -rf "$objs"
echo "not a folder" > "$objs"
rc=0; "$build/bin/setup_job_chain" --no-relaunch "$disc" > "$work/broken.log" 2>&1 || rc=$?
sed -n '/^rebuild failed:/,/^Whole log: /p' "$work/broken.log" > "$work/broken.text"
cat "$work/broken.text"
{ [ "$rc" = 4 ] && grep -q "^rebuild failed: Build failed (exit 1); the program was not changed. " "$work/broken.text" &&
  grep -q "Failed step: [^ ]*\.o\. " "$work/broken.text" && grep -q "fatal error: .*Not a directory" "$work/broken.text"; } ||
    { echo "the failed rebuild (exit $rc) does not say why"; cat "$work/broken.log"; exit 1; }
[ ! -e "$build/bin/vandrosel.previous" ] || { echo "the failed rebuild left bin/vandrosel.previous"; exit 1; }
[ "$(cksum < "$build/bin/vandrosel")" = "$sum" ] || { echo "the failed rebuild changed the program"; exit 1; }

cd "$parent"
rm -rf "$work"
echo "setup e2e passed"
