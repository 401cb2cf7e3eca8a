#!/usr/bin/env python3
"""crashed_shard.py - start-up with a shard that crashes the dynamic loader,
beside a stale shard whose constructor must never run:

    crashed_shard.py --harness EXE --bios FILE --disc CUE --make-cache EXE
                     --shard-a SO --blob-a BIN --shard-b SO --blob-b BIN
                     --stale SO --cut PY --work DIR --checksums A B

WORK is emptied, then holds a copy of the harness (its run report is
written beside it) and a shard cache made by make_overlay_cache: the
hand-written shards of OVL_A.BIN and OVL_B.BIN, both taken at start-up,
with A's library cut into its dynamic section with its section headers
appended (cut_dynamic_section.py: every byte its headers name is in the
file), and a shard of another ABI whose constructor leaves a file.

  1. The first start may crash inside the dynamic loader; when it does,
     its run report names A as the shard being loaded.
  2. The second start finds A's load mark, removes A (library, manifest,
     resident marker), says so in one line naming it and plays the disc to
     its end: the interpreted checksums, B native, A not.
  3. Neither start ran the stale shard's constructor, and the stale shard
     was named refused with its ABI tag read from the file; the second
     start's run report lists both refused shards.

Exit 0 when every check holds.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys

TIMEOUT_S = 120   # a hang detector, not a speed target
EXIT_ALL_PASSES = 0x4F
REFUSED = "vandrosel runtime: overlay shard refused: "


def read_report(path):
    """The run report at path, or {} when there is none that parses."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return {}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--harness", "--bios", "--disc", "--make-cache", "--shard-a", "--blob-a", "--shard-b", "--blob-b",
                 "--stale", "--cut", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--checksums", nargs=2, required=True, metavar=("A", "B"))
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    harness = os.path.join(work, "psx-harness")
    try:
        os.link(a.harness, harness)
    except OSError:
        shutil.copy2(a.harness, harness)
    cache = os.path.join(work, "cache")
    subprocess.run([a.make_cache, cache, "OVERLAY", a.shard_a, a.blob_a, a.shard_b, a.blob_b], check=True)
    (shard_a,) = glob.glob(os.path.join(cache, "OVERLAY", "*", "*", "*", "000A0000_0000000A.so"))
    tag = os.path.dirname(shard_a)
    subprocess.run([sys.executable, a.cut, a.shard_a, shard_a], check=True)
    stale = os.path.join(tag, "000B0000_00000001.so")
    shutil.copy(a.stale, stale)
    shutil.copy(shard_a[:-3] + ".ranges", stale[:-3] + ".ranges")
    ran = os.path.join(work, "constructor_ran")
    env = dict(os.environ, VANDROSEL_FIXTURE_CONSTRUCTOR_FILE=ran)
    argv = [harness, "--bios", a.bios, "--disc", a.disc, "--max-cycles", "400000000", "--overlay-cache", cache,
            "--overlay-game-id", "OVERLAY", "--overlay-stats"]
    report = os.path.join(work, "psx_last_run_report.json")
    failures = []

    def start(what):
        try:
            r = subprocess.run(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            failures.append("%s: did not end within %d s" % (what, TIMEOUT_S))
            return None
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    first = start("the first start")
    if first is not None and first[0] != EXIT_ALL_PASSES:
        loading = read_report(report).get("native_loading")
        if loading != [{"kind": "shard", "path": shard_a}]:
            failures.append("the first start ended with %d; its run report names %r as being loaded, not A:\n%s%s"
                            % (first[0], loading, first[1], first[2]))
    second = start("the second start")
    if second is not None:
        rc, out, err = second
        said = [l for l in err.splitlines() if l.startswith(REFUSED)]
        crashed = REFUSED + shard_a + " crashed the last start while it was being loaded: removed from the cache, " \
                                      "its code runs interpreted until it is compiled again"
        checksums = [l.split()[-1] for l in err.splitlines() if " checksum " in l]
        problems = []
        if rc != EXIT_ALL_PASSES:
            problems.append("exit %d" % rc)
        if crashed not in said:
            problems.append("no line saying A was removed")
        if checksums != [a.checksums[0], a.checksums[1], a.checksums[0]]:
            problems.append("checksums %s" % checksums)
        if "overlay: loads=1 " not in out:
            problems.append("not B alone loaded")
        for ext in (".so", ".ranges", ".resident", ".loading"):
            if os.path.exists(shard_a[:-3] + ext):
                problems.append("A's %s is still there" % ext)
        loader = read_report(report)
        refused = [r.get("shard") for r in loader.get("overlay_loader", {}).get("refused", [])]
        if sorted(refused) != sorted([shard_a, stale]) or loader.get("native_loading") != []:
            problems.append("the run report's loader section lists %s refused and %s being loaded"
                            % (refused, loader.get("native_loading")))
        if problems:
            failures.append("the second start: %s\n%s%s" % ("; ".join(problems), out, err))
    if os.path.exists(ran):
        failures.append("the stale shard's constructor ran")
    if second is not None and not any(l.startswith(REFUSED + "ABI/flavor mismatch in " + stale + ": dll=0x21 ")
                                      for l in second[2].splitlines() + (first[2].splitlines() if first else [])):
        failures.append("the stale shard was not named refused for its ABI tag")
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("the crashed shard was removed at the next start, which played on")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
