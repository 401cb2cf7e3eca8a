#!/usr/bin/env python3
"""product_overlays.py - live native overlays from end to end through the
program itself, as a new player would have them: `vandrosel --headless` on
the overlay test disc with `[runtime] overlay_cache = true` and the staged
toolchain beside the program, nothing else configured.

    product_overlays.py --vandrosel EXE --bios FILE --disc CUE --long-disc CUE
                        --toolchain DIR --work DIR --passes N --checksums A B

WORK is emptied, then holds what a player's folder would: the program (a
hard link, or a copy across file systems), the toolchain (a link to
overlay_toolchain), the title's folder title/ with the title configuration
in the title's own form (its exe named as the boot EXE sits on the disc,
OVERLAY.EXE, with no such file beside it: the program reads it from the
disc, and the compile job keys the shard cache by the same configuration)
and, once the program ran, its shard cache, capture store and run report.
The program is started in WORK with `--game title/game.toml`, a path
relative to the folder it starts in, as a player types it; the compile job
runs in the title's folder, so it must be handed the configuration by the
path the program read it from. The disc's program passes over
OVL_A.BIN and OVL_B.BIN in turn (N passes on CUE, many more on the long
disc, the same program otherwise) and ends by jumping to 0, which ends the
program. The program shows no guest text, so the disc's program also keeps
its result and every pass's checksum in the scratchpad, which the run
report shows whole. Three runs, as three starts of the program:

  0. the configuration names a compile command that fails: the game plays
     on interpreted, and the failure is said once on standard error and in
     the run report (its failed runs and why the last one failed);
  1. the configuration as the player has it, nothing cached, on the long
     disc: the compile job compiles shards while the game runs and
     publishes them into the cache, and the program loads them and
     runs an overlay's functions natively. The program holds nothing for
     the compile job, which runs at a lower priority than the game, so how
     far the game got meanwhile is the machine's business: the test waits
     for the cadence line that shows an overlay's functions running natively
     (at least HOT_NATIVE native dispatches in the overlay's window; at
     most LIVE_WAIT_S) and then ends the start as a player closes the game
     (SIGTERM). No degraded reason, no failed compile run, shards in the
     cache, and every pass done has the checksum an interpreted run gives
     (--checksums);
  2. the next start, on CUE to its end, with the compile command failing
     again: nothing this start compiles can run, so its native dispatches,
     an overlay's functions among them, are the cache's, filled by run 1;
     every pass's checksum is an interpreted run's.

The runs set PSX_RUNTIME_PERF_DIAG so the program prints its cadence line
(every 250 ms): the first line with native dispatches dates the first one.
Prints the wall time from run 1's first snapshot (its first capture file)
to that line ("first snapshot to first native dispatch: N ms"). Exit 0 when
every check holds.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

CADENCE_MS = 250   # the program's shortest cadence interval
NATIVE = re.compile(r"^vandrosel: runtime cadence: .* overlay native=\+([0-9]+) .* hot_native_owner=0x([0-9A-F]{8})/")
OVERLAY_WINDOW = range(0x000A0000, 0x000A8000)   # overlay.h's OVERLAY_BASE and OVERLAY_MAX_BYTES, physical
# Native dispatches in one cadence interval that show an overlay's functions
# running natively: the game calls them some 180,000 times a pass, while a
# shard built from an early capture may hold no more than a block of one.
HOT_NATIVE = 100
RESULTS_MAGIC = 0x524C564F   # "OVLR", see main.c
ALL_PASSES = 0x4F
RUN_TIMEOUT_S = 240   # a start that ends itself; a hang detector, not a speed target
LIVE_WAIT_S = 420     # the longest run 1 waits for an overlay compiled meanwhile to run natively; likewise
DISC_EXE = "OVERLAY.EXE"   # the disc's boot EXE as SYSTEM.CNF names it (make_overlay_disc.cpp)


BROKEN_CMD = "echo cannot find the compiler; exit 3"   # run 0's and run 2's compile command
BROKEN_REASON = "the compile run exited 3 with no PSX_SHARD_RESULT line: cannot find the compiler"


TITLE_DIR = "title"   # the title's project folder inside WORK, named relative to it by --game


def write_config(work, disc, runtime_extra=""):
    with open(os.path.join(work, TITLE_DIR, "game.toml"), "w") as f:
        f.write('[game]\nname = "Overlay Test"\nid = "OVERLAY"\nexe = "%s"\ndisc = "%s"\n\n'
                '[recompiler]\nseeds = "seeds.txt"\n\n[runtime]\noverlay_cache = true\n%s'
                % (DISC_EXE, disc, runtime_extra))


def make_work(a):
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = os.path.join(work, "vandrosel")
    try:
        os.link(a.vandrosel, program)
    except OSError:
        shutil.copy2(a.vandrosel, program)
    os.symlink(a.toolchain, os.path.join(work, "overlay_toolchain"))
    # The title's folder is its project folder (its marker file), so no
    # environment file of the source tree can move the capture store.
    title = os.path.join(work, TITLE_DIR)
    os.makedirs(title)
    open(os.path.join(title, ".gitignore"), "w").close()
    with open(os.path.join(title, "seeds.txt"), "w") as f:
        f.write("# the main program runs interpreted: no seeds\n")
    return work, program


def failing_compile_is_said(work, program, a, expected, failures):
    """Run 0: a compile command that fails, said once and in the report."""
    write_config(work, a.disc, 'overlay_autocompile_cmd = "%s"\n' % BROKEN_CMD)
    rc, out, err, _, _, _ = run(work, program, a, a.disc, "run0")
    report = read_report(os.path.join(work, "psx_last_run_report.json"))
    said = [l for l in err.splitlines() if l.startswith("vandrosel: overlay autocompile failed: ")]
    results = scratchpad_results(report) if report else None
    print("run 0: exit %d; %d compile run(s) failed, said %d time(s)"
          % (rc, report.get("autocompile_failed_runs", 0) if report else 0, len(said)))
    if rc != 0 or results != (ALL_PASSES, expected):
        failures.append("run 0: exit %d, results %s: the game did not play on interpreted:\n%s%s"
                        % (rc, results, out, err))
    if len(said) != 1 or not said[0].startswith("vandrosel: overlay autocompile failed: " + BROKEN_REASON + ";"):
        failures.append("run 0: the failed compile run was said %s on standard error:\n%s" % (said, err))
    if not report or report.get("autocompile_failed_runs", 0) < 1 or \
            report.get("autocompile_last_failure") != BROKEN_REASON:
        failures.append("run 0: the run report says %r runs failed, the last because %r"
                        % (report.get("autocompile_failed_runs"), report.get("autocompile_last_failure")))
    for stale in glob.glob(os.path.join(work, "overlay_captures.json*")):   # run 1 starts with no capture
        shutil.rmtree(stale) if os.path.isdir(stale) else os.remove(stale)


def read_report(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def run(work, program, a, disc, tag, close_once_native=False):
    """One start of the program on disc; (exit code, standard output,
    standard error, wall time of the first cadence line with native
    dispatches or None, wall time the run started, whether a cadence line
    showed an overlay's functions running natively). The game ends itself,
    or with close_once_native the program is ended as a player closes it
    (SIGTERM) after the first line that shows them, or LIVE_WAIT_S after the
    start without one."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}   # the run's own settings only
    env.update(PSX_RUNTIME_PERF_DIAG="1", PSX_RUNTIME_PERF_DIAG_MS=str(CADENCE_MS))
    argv = [program, "--headless", "--game", os.path.join(TITLE_DIR, "game.toml"), "--bios", a.bios,
            "--disc", disc]
    err_path = os.path.join(work, "%s.stderr" % tag)
    started = time.time()
    with open(err_path, "wb") as err:
        p = subprocess.Popen(argv, cwd=work, stdout=subprocess.PIPE, stderr=err, env=env)
        timers = [threading.Timer(RUN_TIMEOUT_S + (LIVE_WAIT_S if close_once_native else 0), p.kill)]
        if close_once_native:
            timers.append(threading.Timer(LIVE_WAIT_S, p.terminate))
        for t in timers:
            t.start()
        lines, first_native, overlay_native = [], None, False
        for raw in p.stdout:
            line = raw.decode("utf-8", "replace")
            lines.append(line)
            m = NATIVE.match(line)
            if first_native is None and m and int(m.group(1)) > 0:
                first_native = time.time()
            if not overlay_native and m and int(m.group(1)) >= HOT_NATIVE and int(m.group(2), 16) in OVERLAY_WINDOW:
                overlay_native = True
                if close_once_native:
                    p.terminate()
        rc = p.wait()
        for t in timers:
            t.cancel()
    with open(err_path, encoding="utf-8", errors="replace") as f:
        err_text = f.read()
    out_text = "".join(lines)
    with open(os.path.join(work, "%s.stdout" % tag), "w", encoding="utf-8") as f:
        f.write(out_text)
    return rc, out_text, err_text, first_native, started, overlay_native


def snapshot_times(work, since):
    """Modification times of the capture history's files written at or after `since`."""
    times = []
    for path in glob.glob(os.path.join(work, "overlay_captures.json.d", "*.json")):
        t = os.stat(path).st_mtime
        if t >= since:
            times.append(t)
    return sorted(times)


def version_of(shard):
    """A shard's path without its build number: X_Y of X_Y_G.so."""
    return re.sub(r"^(.*/[0-9A-Fa-f]{8}_[0-9A-Fa-f]{8})(?:_[0-9A-Fa-f]{8})?\.so$", r"\1", shard)


def cached_shards(work):
    """The shard libraries in the cache that have their range manifest, as paths below it, sorted."""
    root = os.path.join(work, "cache")
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files
                  if f.endswith(".so") and f[:-3] + ".ranges" in files)


def scratchpad_results(report):
    """(result code, checksums) the disc's program left in the scratchpad, or None without its magic."""
    hexed = report["ram_peeks"]["scratchpad"]["hex"]
    words = [int.from_bytes(bytes.fromhex(hexed[i:i + 8]), "little") for i in range(0, len(hexed) - 7, 8)]
    if len(words) < 3 or words[0] != RESULTS_MAGIC or words[2] > len(words) - 3:
        return None
    return words[1], ["%08X" % w for w in words[3:3 + words[2]]]


def main():
    ap = argparse.ArgumentParser()
    for name in ("--vandrosel", "--bios", "--disc", "--long-disc", "--toolchain", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--passes", type=int, required=True, help="the passes of the program on --disc")
    ap.add_argument("--checksums", nargs=2, required=True, metavar=("A", "B"),
                    help="the checksums an interpreted run prints for OVL_A.BIN and OVL_B.BIN")
    a = ap.parse_args()
    for name in ("vandrosel", "bios", "disc", "long_disc", "toolchain"):
        setattr(a, name, os.path.abspath(getattr(a, name)))   # the program runs in WORK

    work, program = make_work(a)
    expected = [a.checksums[p & 1] for p in range(a.passes)]
    failures = []
    failing_compile_is_said(work, program, a, expected, failures)
    shards_after_run1 = []
    for n in (1, 2):
        tag = "run %d" % n
        if n == 1:   # the player's configuration, closed once an overlay compiled meanwhile runs natively
            write_config(work, a.long_disc)
            rc, out, err, first_native, started, overlay_native = run(work, program, a, a.long_disc, "run1", True)
        else:        # the compile command fails again: what runs natively is the cache's
            write_config(work, a.disc, 'overlay_autocompile_cmd = "%s"\n' % BROKEN_CMD)
            rc, out, err, first_native, started, overlay_native = run(work, program, a, a.disc, "run2")
        wall = time.time() - started
        report_path = os.path.join(work, "psx_last_run_report.json")
        try:
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
        except (OSError, ValueError) as e:
            report = None
            failures.append("%s: no run report %s: %s" % (tag, report_path, e))
        ended = "vandrosel runtime: execution completed" in out
        if rc != 0 or report is None or not (ended or n == 1):
            failures.append("%s: exit %d, or the game did not end:\n%s%s" % (tag, rc, out, err))
            break
        loader = report["overlay_loader"]
        results = scratchpad_results(report)
        shards = cached_shards(work)
        snapshots = snapshot_times(work, started)
        print("%s: exit %d in %.1f s (%s); native dispatches %d, shards loaded %d, in the cache %d, snapshots %d; "
              "degraded %d" % (tag, rc, wall, "the game ended" if ended else "closed by the test",
                               loader["disp_native"], loader["loads"], len(shards), len(snapshots),
                               report["autocompile_degraded"]))
        want = (ALL_PASSES, expected)
        if n == 1 and results is not None:   # closed by the test: the passes done by then, main not returned
            want = (ALL_PASSES if ended else 0, [a.checksums[p & 1] for p in range(len(results[1]))])
        if results is None:
            failures.append("%s: the disc's program left no results in the scratchpad" % tag)
        elif results != want:
            failures.append("%s: result 0x%X, checksums %s; an interpreted run gives 0x%X, %s"
                            % (tag, results[0], results[1], want[0], want[1]))
        if n == 1 and (report["autocompile_degraded"] != 0 or report["autocompile_failed_runs"] != 0):
            failures.append("run 1: the compile job degraded (%s) or %d run(s) failed, the last because %s"
                            % (report["autocompile_degraded_reason"], report["autocompile_failed_runs"],
                               report["autocompile_last_failure"]))
        if loader["disp_native"] == 0 or not overlay_native:
            failures.append("%s: an overlay's functions did not run natively (run report: %d native dispatches; "
                            "cadence lines: %s)" % (tag, loader["disp_native"], "none with any" if first_native is None
                                                    else "none with %d in the overlay's window" % HOT_NATIVE))
            continue
        if n == 1:
            shards_after_run1 = shards
            if not shards or loader["loads"] < 1:
                failures.append("run 1: no shard was published and loaded (%d in the cache, %d loaded)"
                                % (len(shards), loader["loads"]))
            if not snapshots or first_native < snapshots[0]:
                failures.append("run 1: native dispatches came before any snapshot")
            else:
                print("first snapshot to first native dispatch: %d ms (to the cadence line that shows it; one "
                      "every %d ms)" % ((first_native - snapshots[0]) * 1000, CADENCE_MS))
        # The next start keeps what run 1 left in the cache.
        elif any(v not in map(version_of, shards) for v in map(version_of, shards_after_run1)):
            failures.append("run 2: shards of run 1 went missing: %s after %s" % (shards, shards_after_run1))
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
