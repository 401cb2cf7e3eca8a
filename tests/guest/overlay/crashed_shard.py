#!/usr/bin/env python3
"""crashed_shard.py - start-up with a shard that crashes the dynamic loader,
beside a stale shard whose constructor must never run, then with a shard
whose code crashes when it runs:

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

Then a second cache of the two shards, A's functions zero-filled (a lost
write: its headers, dynamic section, exports and registration are whole):

  4. The third start crashes in A's code, the first call of it: standard
     error names A by its path, and so do the run report's fault and its
     "native_loading" (stage "first run"), which lists A alone (B, on its
     first run too, is not to blame).
  5. The fourth start finds the mark A's run left, removes A, says so and
     plays the disc to its end with B native.

Exit 0 when every check holds.
"""
import argparse
import glob
import json
import os
import shutil
import struct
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


def zero_functions(path):
    """Zero-fills the code of the library's exported func_ functions (its
    dynamic symbols' bytes), leaving everything else of it whole."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x36)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    loads = [struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
    zeroed = 0
    for s in sections:
        if s[1] != 11:   # SHT_DYNSYM
            continue
        names = sections[s[6]][4]
        for i in range(s[5] // 24):
            name, _, _, _, value, size = struct.unpack_from("<IBBHQQ", data, s[4] + i * 24)
            if not data[names + name:names + name + 5] == b"func_":
                continue
            for p_type, _, p_offset, p_vaddr, _, p_filesz in loads:
                if p_type == 1 and p_vaddr <= value and value + size <= p_vaddr + p_filesz:
                    at = value - p_vaddr + p_offset
                    data[at:at + size] = b"\0" * size
                    zeroed += 1
    with open(path, "wb") as f:
        f.write(data)
    return zeroed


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
        if loading != [{"kind": "shard", "path": shard_a, "stage": "loading"}]:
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

    # A's code zero-filled, in a cache of its own.
    cache = os.path.join(work, "cache_zeroed")
    subprocess.run([a.make_cache, cache, "OVERLAY", a.shard_a, a.blob_a, a.shard_b, a.blob_b], check=True)
    (shard_a,) = glob.glob(os.path.join(cache, "OVERLAY", "*", "*", "*", "000A0000_0000000A.so"))
    if zero_functions(shard_a) != 3:
        failures.append("A's three functions were not found to zero-fill")
    argv[argv.index("--overlay-cache") + 1] = cache
    third = start("the third start")
    if third is not None:
        rc, out, err = third
        real = os.path.realpath(shard_a)
        got = read_report(report)
        problems = []
        if rc >= 0:
            problems.append("it ended with %d, not by a signal" % rc)
        if not any(l.startswith("vandrosel runtime: the crash is in the native code of the shard %s; " % real)
                   for l in err.splitlines()):
            problems.append("standard error does not name A")
        if got.get("seh", {}).get("module") != real:
            problems.append("the report's fault names %r" % got.get("seh", {}).get("module"))
        if got.get("native_loading") != [{"kind": "shard", "path": shard_a, "stage": "first run"}]:
            problems.append("the report's native_loading is %r" % got.get("native_loading"))
        if problems:
            failures.append("the third start: %s\n%s%s" % ("; ".join(problems), out, err))
    fourth = start("the fourth start")
    if fourth is not None:
        rc, out, err = fourth
        said = REFUSED + shard_a + " crashed the last start in its code: removed from the cache, its " \
                                   "code runs interpreted until it is compiled again"
        checksums = [l.split()[-1] for l in err.splitlines() if " checksum " in l]
        problems = []
        if rc != EXIT_ALL_PASSES or checksums != [a.checksums[0], a.checksums[1], a.checksums[0]]:
            problems.append("exit %d, checksums %s" % (rc, checksums))
        if said not in err.splitlines():
            problems.append("no line saying A was removed")
        if "overlay: loads=1 " not in out:
            problems.append("not B alone loaded")
        left = sorted(os.listdir(os.path.dirname(shard_a)))
        if any(f.startswith("000A0000_0000000A.") for f in left) or any(f.endswith(".running") for f in left):
            problems.append("the cache holds %s" % left)
        if problems:
            failures.append("the fourth start: %s\n%s%s" % ("; ".join(problems), out, err))
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("the crashed shards were removed at the next start, which played on")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
