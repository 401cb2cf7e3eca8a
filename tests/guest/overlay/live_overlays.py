#!/usr/bin/env python3
"""live_overlays.py - live native overlays from end to end on the overlay
test disc: the program's overlay start-up worker with the staged toolchain,
the autocapture, the compile job running the real compile script, shards
published while the game runs and dispatched natively afterwards.

    live_overlays.py --harness EXE --bios FILE --disc CUE
                     --toolchain DIR --work DIR --passes N --checksums A B [--compiler gcc|tcc]

WORK is emptied, then holds what the program's folder would: a link to the
toolchain (overlay_toolchain), the shard cache, the capture store and the
title configuration (overlay_cache on, the exe named as the boot EXE sits
on the disc, as the title's own game.toml names it: no such file exists
beside it). Two runs, as two starts of the program:

  1. nothing cached: the compile job publishes at least one shard (it is
     in the cache and loaded; no failed run, no degraded reason); with
     --overlay-compile-barrier the guest waits at a vblank while a compile
     runs, so the host's speed does not decide the outcome; native overlay
     dispatches happen and the guest prints the checksums an interpreted
     run prints (--checksums) after each of its N passes, OVL_A.BIN's and
     OVL_B.BIN's in turn. The program's first overlay runs a few frames
     after its start, while the drive is still busy, and which periodic
     snapshot first holds it depends on when the host reaches the
     snapshot's interval (frames or wall time): the passes outlast the
     snapshot interval after the first, so a snapshot taken before the
     overlay ran is followed by one that holds it, compiled in time for
     the passes after it;
  2. the shards are in the cache, and the configuration names a compile
     command that fails, so nothing this start compiles can run: its native
     dispatches are the cache's, filled by run 1; the same checksums, and
     the shards of run 1 are still there.

Prints the wall time from the first snapshot to the first native dispatch
of run 1 ("first snapshot to first native dispatch: N ms"). Exit 0 when
every check holds.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

CHECKSUM = re.compile(r"overlay: (OVL_[AB]\.BIN) checksum ([0-9A-F]{8})")
NATIVE = re.compile(r"overlay: [^\n]* native=([0-9]+) ")
LOADED = re.compile(r"overlay: [^\n]* shards=([0-9]+) ")
STATUS = re.compile(r"^autocompile_status: (\{.*\})$", re.M)
TIMING = re.compile(r"overlay timing: first_snapshot_ms=([0-9]+) first_native_ms=([0-9]+)")
EXIT_ALL_PASSES = 0x4F
DISC_EXE = "OVERLAY.EXE"   # the disc's boot EXE as SYSTEM.CNF names it (make_overlay_disc.cpp)
# A run holds the guest for each compile run (at most two minutes one), and a
# busy machine slows both: a hang detector, not a speed target.
RUN_TIMEOUT_S = 900
BROKEN_CMD = "echo cannot find the compiler; exit 3"   # run 2's compile command


def run(argv, env_extra=None):
    env = dict(os.environ)
    for k in list(env):
        if k.startswith("PSX_OVERLAY_"):
            del env[k]   # the runs' own settings only
    env.update(env_extra or {})
    t0 = time.monotonic()
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT_S)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"), \
        time.monotonic() - t0


def version_of(shard):
    """A shard's path without its build number: X_Y of X_Y_G.so."""
    return re.sub(r"^(.*/[0-9A-Fa-f]{8}_[0-9A-Fa-f]{8})(?:_[0-9A-Fa-f]{8})?\.so$", r"\1", shard)


def cached_shards(work):
    """The shard libraries in the cache, as paths below it, sorted."""
    root = os.path.join(work, "cache")
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root)
                  for f in files if f.endswith(".so"))


def write_game(work, a, runtime_extra=""):
    """WORK's title configuration; its path."""
    game = os.path.join(work, "game.toml")
    with open(game, "w") as f:
        f.write('[game]\nname = "Overlay Test"\nid = "OVERLAY"\nexe = "%s"\ndisc = "%s"\n\n'
                '[recompiler]\nseeds = "seeds.txt"\n\n[runtime]\noverlay_cache = true\noverlay_backend = "%s"\n%s'
                % (DISC_EXE, os.path.abspath(a.disc), a.compiler, runtime_extra))
    return game


def make_work(a):
    """Empties WORK and makes it the program's folder for the disc: the
    toolchain link, the title configuration; the live run's arguments."""
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.symlink(os.path.abspath(a.toolchain), os.path.join(work, "overlay_toolchain"))
    # WORK is the title's project folder too (its marker file), so no environment
    # file of the source tree can move the capture store.
    open(os.path.join(work, ".gitignore"), "w").close()
    with open(os.path.join(work, "seeds.txt"), "w") as f:
        f.write("# the main program runs interpreted: no seeds\n")
    game = write_game(work, a)
    base = [a.harness, "--bios", a.bios, "--disc", a.disc, "--max-cycles", "2000000000"]
    return work, base + ["--game", game, "--overlay-worker", work, "--overlay-compile-barrier", "--overlay-stats",
                         "--autocompile-status"]


def main():
    ap = argparse.ArgumentParser()
    for name in ("--harness", "--bios", "--disc", "--toolchain", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--passes", type=int, required=True)
    ap.add_argument("--checksums", nargs=2, required=True, metavar=("A", "B"),
                    help="the checksums an interpreted run prints for OVL_A.BIN and OVL_B.BIN")
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    a = ap.parse_args()

    work, live = make_work(a)
    failures = []

    reference = [(("OVL_A.BIN", "OVL_B.BIN")[p & 1], a.checksums[p & 1]) for p in range(a.passes)]

    shards_after_run1 = []
    for n in (1, 2):
        if n == 2:
            write_game(work, a, 'overlay_autocompile_cmd = "%s"\n' % BROKEN_CMD)
        rc, out, err, wall = run(live)
        tag = "run %d" % n
        print("%s: exit %d in %.1f s" % (tag, rc, wall))
        status_m, native_m, timing_m = STATUS.search(out), NATIVE.search(out), TIMING.search(out)
        if rc != EXIT_ALL_PASSES or not status_m or not native_m or not timing_m:
            failures.append("%s: exit %d, or no status, statistics or timing:\n%s%s" % (tag, rc, out, err))
            break
        status = json.loads(status_m.group(1))
        native = int(native_m.group(1))
        loaded_m = LOADED.search(out)
        loaded = int(loaded_m.group(1)) if loaded_m else 0
        first_snapshot, first_native = int(timing_m.group(1)), int(timing_m.group(2))
        shards = cached_shards(work)
        print("%s: native dispatches %d, shards in the cache %d; status %s" % (tag, native, len(shards), json.dumps(
            {k: status[k] for k in ("state", "runs", "fails", "shard_ok", "shard_fail", "shard_skipped",
                                    "degraded")})))
        if CHECKSUM.findall(err) != reference:
            failures.append("%s: checksums %s, an interpreted run prints %s" % (tag, CHECKSUM.findall(err), reference))
        if native == 0 or first_native == 0:
            failures.append("%s: no native overlay dispatch" % tag)
        if n == 1:
            shards_after_run1 = shards
            if status["degraded"] != 0 or status["fails"] != 0:
                failures.append("run 1: the compile job degraded or failed: %s" % status_m.group(1))
            if not shards or status["runs"] < 1 or loaded < 1:
                failures.append("run 1: no shard was published and loaded (%d in the cache, %d loaded): %s"
                                % (len(shards), loaded, status_m.group(1)))
            if first_snapshot == 0 or first_native < first_snapshot:
                failures.append("run 1: first snapshot at %d ms, first native dispatch at %d ms"
                                % (first_snapshot, first_native))
            else:
                print("first snapshot to first native dispatch: %d ms" % (first_native - first_snapshot))
        else:
            # The next start keeps them (its compile runs fail before they write anything).
            if any(v not in map(version_of, shards) for v in map(version_of, shards_after_run1)):
                failures.append("run 2: shards of run 1 went missing: %s after %s" % (shards, shards_after_run1))
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
