#!/usr/bin/env python3
"""bad_manifests.py - start-up with a shard whose range manifest is no
manifest: a FIFO, a link to /dev/zero, 100 MB of NUL bytes. Each once:

    bad_manifests.py --harness EXE --bios FILE --disc CUE --make-cache EXE
                     --shard SO --blob BIN --work DIR --checksums A B

WORK is emptied, then holds one shard cache per case: OVL_A.BIN's
hand-written shard (SO over BIN, made by make_overlay_cache) with its
manifest replaced. The harness starts the shard loader on it and runs the
overlay test disc. Each run must end within the time out (a hang detector,
not a speed target) with the program's exit code and the checksums of an
interpreted run (A for OVL_A.BIN, B for OVL_B.BIN, A again), nothing native,
and the loader's last message naming the manifest and why it was refused,
which standard error says too, once. Then a cache whose tag folder others
may write: the same run, nothing of the folder loaded, the folder named
once on standard error and listed in the run report's refused shards.
Exit 0 when every case holds.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys

TIMEOUT_S = 120
EXIT_ALL_PASSES = 0x4F
CHECKSUM = re.compile(r"overlay: (OVL_[AB]\.BIN) checksum ([0-9A-F]{8})")
STATS = re.compile(r"^overlay: loads=([0-9]+) .* native=([0-9]+) ", re.M)
LAST = re.compile(r"^overlay: last message: (.*)$", re.M)


def fifo(path):
    os.mkfifo(path, 0o600)


def dev_zero(path):
    os.symlink("/dev/zero", path)


def nuls(path):
    with open(path, "wb") as f:
        f.truncate(100 << 20)   # sparse: 100 MB of NULs without writing them


CASES = [
    ("a FIFO", fifo, "is a FIFO, not a regular file"),
    ("a link to /dev/zero", dev_zero, "is a character device, not a regular file"),
    ("100 MB of NULs", nuls, "holds 104857600 bytes, more than the 16777216 it may"),
]


def main():
    ap = argparse.ArgumentParser()
    for name in ("--harness", "--bios", "--disc", "--make-cache", "--shard", "--blob", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--checksums", nargs=2, required=True, metavar=("A", "B"))
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    reference = [("OVL_A.BIN", a.checksums[0]), ("OVL_B.BIN", a.checksums[1]), ("OVL_A.BIN", a.checksums[0])]
    failures = []
    for i, (what, make, reason) in enumerate(CASES):
        cache = os.path.join(work, "case%d" % i)
        subprocess.run([a.make_cache, cache, "OVERLAY", a.shard, a.blob, a.shard, a.blob], check=True)
        for f in glob.glob(os.path.join(cache, "OVERLAY", "*", "*", "*", "000A0000_0000000B.*")):
            os.remove(f)   # one shard, so its refusal stays the loader's last message
        (manifest,) = glob.glob(os.path.join(cache, "OVERLAY", "*", "*", "*", "000A0000_0000000A.ranges"))
        os.remove(manifest)
        make(manifest)
        argv = [a.harness, "--bios", a.bios, "--disc", a.disc, "--max-cycles", "400000000", "--overlay-cache", cache,
                "--overlay-game-id", "OVERLAY", "--overlay-stats"]
        try:
            r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            failures.append("%s: the run did not end within %d s" % (what, TIMEOUT_S))
            continue
        out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
        stats, last = STATS.search(out), LAST.search(out)
        problems = []
        if r.returncode != EXIT_ALL_PASSES:
            problems.append("exit %d" % r.returncode)
        if CHECKSUM.findall(err) != reference:
            problems.append("checksums %s, an interpreted run prints %s" % (CHECKSUM.findall(err), reference))
        if not stats or stats.group(1) != "0" or stats.group(2) != "0":
            problems.append("a shard loaded or ran natively")
        want = "%s %s -- left to the interpreter" % (manifest, reason)
        if not last or last.group(1) != want:
            problems.append("last message %r, expected %r" % (last.group(1) if last else None, want))
        named = [l for l in err.splitlines() if l.startswith("vandrosel runtime: overlay shard refused: ")]
        if named != ["vandrosel runtime: overlay shard refused: " + want]:
            problems.append("standard error named %r, expected the refusal once" % named)
        if problems:
            failures.append("%s: %s\n%s%s" % (what, "; ".join(problems), out, err))
        else:
            print("%s: refused at start-up, the program ran on" % what)
    untrusted_folder(a, work, reference, failures)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


def untrusted_folder(a, work, reference, failures):
    """The tag folder writable by others: refused whole, said once."""
    folder = os.path.join(work, "untrusted")
    os.makedirs(folder)
    harness = os.path.join(folder, "psx-harness")   # its run report is written beside it
    try:
        os.link(a.harness, harness)
    except OSError:
        shutil.copy2(a.harness, harness)
    cache = os.path.join(folder, "cache")
    subprocess.run([a.make_cache, cache, "OVERLAY", a.shard, a.blob, a.shard, a.blob], check=True)
    (tag,) = glob.glob(os.path.join(cache, "OVERLAY", "*", "*", "*"))
    os.chmod(tag, os.stat(tag).st_mode | 0o002)
    argv = [harness, "--bios", a.bios, "--disc", a.disc, "--max-cycles", "400000000", "--overlay-cache", cache,
            "--overlay-game-id", "OVERLAY", "--overlay-stats"]
    try:
        r = subprocess.run(argv, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        failures.append("the untrusted folder: the run did not end within %d s" % TIMEOUT_S)
        return
    out, err = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
    want = ("overlay shard cache not used: %s is writable by others (fix the folder's owner or permissions); its "
            "shards run interpreted" % tag)
    try:
        with open(os.path.join(folder, "psx_last_run_report.json"), encoding="utf-8") as f:
            refused = json.load(f)["overlay_loader"]["refused"]
    except (OSError, ValueError, KeyError) as e:
        refused = "no run report (%s)" % e
    stats = STATS.search(out)
    problems = []
    if r.returncode != EXIT_ALL_PASSES or CHECKSUM.findall(err) != reference:
        problems.append("exit %d, checksums %s" % (r.returncode, CHECKSUM.findall(err)))
    if not stats or stats.group(1) != "0" or stats.group(2) != "0":
        problems.append("a shard loaded or ran natively")
    if [l for l in err.splitlines() if "overlay shard" in l] != ["vandrosel runtime: " + want]:
        problems.append("standard error does not name the folder once")
    if refused != [{"shard": tag, "reason": want}]:
        problems.append("the run report's refused shards are %r" % (refused,))
    if problems:
        failures.append("the untrusted folder: %s\n%s%s" % ("; ".join(problems), out, err))
    else:
        print("a tag folder others may write: refused whole and named once, the program ran on")


if __name__ == "__main__":
    sys.exit(main())
