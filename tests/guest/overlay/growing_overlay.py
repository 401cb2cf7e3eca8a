#!/usr/bin/env python3
"""growing_overlay.py - an overlay shard that grows with the game: the
program's overlay start-up worker with the staged toolchain (as in
live_overlays.py), on a disc whose one pass over OVL_A.BIN calls its mix
alone for a while, then mix, sum and step.

    growing_overlay.py --harness EXE --bios FILE --disc CUE --exe MAIN_EXE
                       --toolchain DIR --work DIR --checksum A

The captures taken while the pass calls mix alone hold no entry of sum or
step, so the first shard of the overlay's window (X_Y.so) has none; a later
capture of the same bytes holds them, and the compile job rebuilds the
shard (X_Y_G.so) with them. Checks: the program's exit code and the
checksum of an interpreted run (A); a rebuild of the overlay's first shard
was published, holds entries of sum or step, and the first shard is still
in the cache (the running program has it loaded: the compile script's bound
on the cache leaves it); among the program's most recent native calls are
calls of sum or step at entries the rebuild added. Exit 0 when every check
holds.
"""
import argparse
import os
import re
import sys

import live_overlays as live

OVERLAY = 0x000A0000          # the overlay's window: the first shard's region
LATE = range(0x000A0200, 0x000A0400)   # sum and step (overlay.h: functions 1 and 2)
RECENT = re.compile(r"^overlay: recent native calls by entry:((?: 0x[0-9A-F]{8}=[0-9]+)+)$", re.M)
SHARD = re.compile(r"^000A0000_([0-9A-F]{8})(?:_([0-9A-F]{8}))?\.so$")
ENTRY = re.compile(r"^F ([0-9A-F]{8}) ", re.M)


def entries(tag_dir, name):
    with open(os.path.join(tag_dir, name[:-3] + ".ranges")) as f:
        return {int(a, 16) & 0x1FFFFFFF for a in ENTRY.findall(f.read())}


def main():
    ap = argparse.ArgumentParser()
    for name in ("--harness", "--bios", "--disc", "--exe", "--toolchain", "--work", "--checksum"):
        ap.add_argument(name, required=True)
    a = ap.parse_args()
    a.compiler = "gcc"
    work, argv = live.make_work(a)
    rc, out, err, wall = live.run(argv)
    print("exit %d in %.1f s" % (rc, wall))
    failures = []
    if rc != live.EXIT_ALL_PASSES or live.CHECKSUM.findall(err) != [("OVL_A.BIN", a.checksum)]:
        failures.append("exit %d and checksums %s, an interpreted run prints %s" %
                        (rc, live.CHECKSUM.findall(err), a.checksum))
    builds = {}   # the overlay window's shards: (version, build) -> file name
    for d, _, files in os.walk(os.path.join(work, "cache")):
        for f in files:
            m = SHARD.match(f)
            if m:
                builds[(m.group(1), int(m.group(2) or "0", 16))] = (d, f)
    firsts = [k for k in builds if k[1] == 0 and any(v == k[0] and b > 0 for v, b in builds)]
    if not firsts:
        failures.append("no rebuild of a shard of the overlay's window: %s" % sorted(builds))
    else:
        version = firsts[0][0]
        tag_dir, first = builds[(version, 0)]
        last = builds[max(k for k in builds if k[0] == version)][1]
        before, after = entries(tag_dir, first), entries(tag_dir, last)
        added = after - before
        print("first shard %s: %d entries; its latest build %s: %d more" % (first, len(before), last, len(added)))
        if not any(e in LATE for e in added) or any(e in LATE for e in before):
            failures.append("the rebuild added no entry of sum or step: %s then %s" %
                            (sorted(map(hex, before)), sorted(map(hex, after))))
        m = RECENT.search(out)
        recent = {int(k, 16): int(v) for k, v in (p.split("=") for p in m.group(1).split())} if m else {}
        native_added = {e: n for e, n in recent.items() if e in added and e in LATE}
        print("recent native calls of entries the rebuild added: %s" %
              ", ".join("0x%08X=%d" % kv for kv in sorted(native_added.items())))
        if not native_added:
            failures.append("no recent native call of sum or step at an entry the rebuild added:\n" + out)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
