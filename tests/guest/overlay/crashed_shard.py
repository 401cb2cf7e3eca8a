#!/usr/bin/env python3
"""crashed_shard.py - start-up with shards damaged in the ways a player's
cache can hold them: one that crashes the dynamic loader (beside a stale
shard whose constructor must never run), one whose code was lost to zeros
since it was built, one whose code crashes when it runs, one whose code
jumps out of its library after its first call, and the last on a full and
on a read-only file system:

    crashed_shard.py --harness EXE --recomp EXE --bios FILE --disc CUE
                     --make-cache EXE --shard-a SO --blob-a BIN --shard-b SO
                     --blob-b BIN --stale SO --cut PY --work DIR --checksums A B

WORK is emptied, then holds a copy of the harness (its run report is
written beside it) and shard caches made by make_overlay_cache: the
hand-written shards of OVL_A.BIN and OVL_B.BIN, both taken at start-up, A's
library damaged. A damage done before a shard's digest was written (a
build that went wrong) is sealed again with `psx-recomp seal` (the digest is
then the damaged bytes'), so only the crash can tell; damage done since
(a lost write) is not, so the digest tells before anything of it loads.

  - case 1, A cut into its dynamic section with its section headers
    appended (cut_dynamic_section.py: every byte its headers name is in the
    file), sealed, beside a shard of another ABI whose constructor leaves a
    file: the first start may crash inside the dynamic loader (its run
    report then names A as being loaded); the second finds A's load mark,
    removes A (library, manifest, resident marker), says so in one line
    naming it and plays the disc to its end: the interpreted checksums, B
    native, A not. Neither start ran the stale shard's constructor, which is
    named refused with its ABI tag read from the file; the second start's
    run report lists both refused shards.
  - case 2, A's functions zero-filled since it was built: the first start
    refuses A by its digest, removes it, says so and plays with B native.
  - case 3, A's functions begun with an undefined instruction, sealed
    (headers, dynamic section, exports and registration whole; zeros where
    code was can run on, or crash, by what the registers hold): a start
    crashes in A's code, the first call of it: standard error names A by
    its path, and so do the run report's fault and its "native_loading"
    (stage "first run"), which lists A alone (B, on its first run too, is
    not to blame); the next start finds the mark A's run left, removes A,
    says so and plays with B native.
  - case 4, A's sum patched, sealed, to jump to an address no library
    holds: its first call (the guest calls step first) returns, then a call
    of sum crashes outside A: standard error and the run report's
    "native_blamed" name A all the same, and the next start removes it and
    plays.
  - case 5, case 4 with the cache on a full file system (a small tmpfs
    filled to its last block): no crash at the second start. Then the cache
    remounted read-only after the crash: the start finds the mark, refuses
    A, says it cannot be removed, and plays; so does the start after it.
    Needs a mount namespace of its own (private_mounts.py); skipped, and
    said, where there is none.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import private_mounts  # noqa: E402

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


def functions(data):
    """{name: (file offset, size)} of the library's exported func_ functions."""
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x36)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    loads = [struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
    out = {}
    for s in sections:
        if s[1] != 11:   # SHT_DYNSYM
            continue
        names = sections[s[6]][4]
        for i in range(s[5] // 24):
            name, _, _, _, value, size = struct.unpack_from("<IBBHQQ", data, s[4] + i * 24)
            end = data.index(b"\0", names + name)
            text = data[names + name:end].decode()
            if not text.startswith("func_"):
                continue
            for p_type, _, p_offset, p_vaddr, _, p_filesz in loads:
                if p_type == 1 and p_vaddr <= value and value + size <= p_vaddr + p_filesz:
                    out[text] = (value - p_vaddr + p_offset, size)
    return out


def patch(path, change):
    """Applies change(bytearray, functions) to the library at path; its result."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    result = change(data, functions(data))
    with open(path, "wb") as f:
        f.write(data)
    return result


def trap_functions(data, fns):
    """The exported func_ functions begin with an undefined instruction
    (ud2): they fault on their first instruction, inside the library."""
    for at, _ in fns.values():
        data[at:at + 2] = b"\x0F\x0B"
    return len(fns)


def zero_functions(data, fns):
    """Zero-fills the code of the exported func_ functions, leaving
    everything else of the library whole; how many."""
    for at, size in fns.values():
        data[at:at + size] = b"\0" * size
    return len(fns)


JUMP_TARGET = 0xDEAD0000   # an address no library holds


def jump_out(data, fns):
    """sum's entry becomes `movabs rax, JUMP_TARGET; jmp rax`."""
    at, size = fns.get("func_800A0200", (None, 0))
    if at is None or size < 12:
        return False
    data[at:at + 12] = b"\x48\xB8" + struct.pack("<Q", JUMP_TARGET) + b"\xFF\xE0"
    return True


class Run:
    """The harness over one cache, started as a player's program is."""

    def __init__(self, a, work, harness, cache, env, failures):
        self.a, self.work, self.cache, self.env, self.failures = a, work, cache, env, failures
        self.argv = [harness, "--bios", a.bios, "--disc", a.disc, "--max-cycles", "400000000", "--overlay-cache",
                     cache, "--overlay-game-id", "OVERLAY", "--overlay-stats"]
        self.report_path = os.path.join(work, "psx_last_run_report.json")

    def start(self, what):
        try:
            r = subprocess.run(self.argv, cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.failures.append("%s: did not end within %d s" % (what, TIMEOUT_S))
            return None
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    def report(self):
        return read_report(self.report_path)

    def played_with_b_alone(self, what, got, said, removed=True):
        """The start played the disc to its end with B native and A not,
        saying `said` (a line of standard error); A's files are gone."""
        if got is None:
            return
        rc, out, err = got
        shard_a = self.shard_a()
        checksums = [l.split()[-1] for l in err.splitlines() if " checksum " in l]
        problems = []
        if rc != EXIT_ALL_PASSES or checksums != [self.a.checksums[0], self.a.checksums[1], self.a.checksums[0]]:
            problems.append("exit %d, checksums %s" % (rc, checksums))
        if said not in err.splitlines():
            problems.append("no line %r" % said)
        if "overlay: loads=1 " not in out:
            problems.append("not B alone loaded")
        if removed:
            left = sorted(os.listdir(os.path.dirname(shard_a)))
            if any(f.startswith("000A0000_0000000A.") for f in left) or any(f.endswith(".running") for f in left):
                problems.append("the cache holds %s" % left)
        if problems:
            self.failures.append("%s: %s\n%s%s" % (what, "; ".join(problems), out, err))

    def shard_a(self):
        return os.path.join(self.tag, "000A0000_0000000A.so")

    def make(self, make_cache):
        subprocess.run([make_cache, self.cache, "OVERLAY", self.a.shard_a, self.a.blob_a, self.a.shard_b,
                        self.a.blob_b], check=True)
        (shard_a,) = glob.glob(os.path.join(self.cache, "OVERLAY", "*", "*", "*", "000A0000_0000000A.so"))
        self.tag = os.path.dirname(shard_a)
        return shard_a


def seal(a, path):
    subprocess.run([a.recomp, "seal", path], check=True)


def removed_line(shard, why):
    return REFUSED + shard + " " + why + ": removed from the cache, its code runs interpreted until it is " \
                                        "compiled again"


def cut_and_stale(a, work, harness, env, failures):
    """Case 1."""
    run = Run(a, work, harness, os.path.join(work, "cache"), env, failures)
    shard_a = run.make(a.make_cache)
    subprocess.run([sys.executable, a.cut, a.shard_a, shard_a], check=True)
    seal(a, shard_a)
    stale = os.path.join(run.tag, "000B0000_00000001.so")
    shutil.copy(a.stale, stale)
    shutil.copy(shard_a[:-3] + ".ranges", stale[:-3] + ".ranges")
    first = run.start("case 1, the first start")
    if first is not None and first[0] != EXIT_ALL_PASSES:
        loading = run.report().get("native_loading")
        if loading != [{"kind": "shard", "path": shard_a, "stage": "loading"}]:
            failures.append("case 1: the first start ended with %d; its run report names %r as being loaded, "
                            "not A:\n%s%s" % (first[0], loading, first[1], first[2]))
    second = run.start("case 1, the second start")
    run.played_with_b_alone("case 1, the second start", second,
                            removed_line(shard_a, "crashed the last start while it was being loaded"))
    if second is not None:
        for ext in (".resident", ".loading"):
            if os.path.exists(shard_a[:-3] + ext):
                failures.append("case 1: A's %s is still there" % ext)
        loader = run.report()
        refused = [r.get("shard") for r in loader.get("overlay_loader", {}).get("refused", [])]
        if sorted(refused) != sorted([shard_a, stale]) or loader.get("native_loading") != []:
            failures.append("case 1: the run report's loader section lists %s refused and %s being loaded"
                            % (refused, loader.get("native_loading")))
    if os.path.exists(env["VANDROSEL_FIXTURE_CONSTRUCTOR_FILE"]):
        failures.append("case 1: the stale shard's constructor ran")
    if second is not None and not any(l.startswith(REFUSED + "ABI/flavor mismatch in " + stale + ": dll=0x21 ")
                                      for l in second[2].splitlines() + (first[2].splitlines() if first else [])):
        failures.append("case 1: the stale shard was not named refused for its ABI tag")


def zeroed_since_built(a, work, harness, env, failures):
    """Case 2."""
    run = Run(a, work, harness, os.path.join(work, "cache_lost"), env, failures)
    shard_a = run.make(a.make_cache)
    if patch(shard_a, zero_functions) != 3:
        failures.append("case 2: A's three functions were not found to zero-fill")
    run.played_with_b_alone("case 2, the start", run.start("case 2, the start"),
                            REFUSED + shard_a + ": its bytes do not match the digest its build wrote (damaged since "
                            "it was built): removed from the cache, its code runs interpreted until it is compiled "
                            "again")


def crashes_then_removed(run, what, shard_a, crash_line, blamed_how, second_start=True):
    """A start that crashes in or under A's code and names A, then (with
    second_start) one that removes it and plays."""
    crashed = run.start(what + ", the crash")
    run.crash_report = run.report()
    if crashed is not None:
        rc, out, err = crashed
        got = run.crash_report
        problems = []
        if rc >= 0:
            problems.append("it ended with %d, not by a signal" % rc)
        if not any(l.startswith(crash_line) for l in err.splitlines()):
            problems.append("standard error has no line %r" % crash_line)
        blamed = got.get("native_blamed", {})
        if os.path.realpath(blamed.get("path", "")) != os.path.realpath(shard_a) or \
                blamed.get("how") != blamed_how or blamed.get("marked") != 1:
            problems.append("the run report's native_blamed is %r" % blamed)
        if problems:
            run.failures.append("%s, the crash: %s\n%s%s" % (what, "; ".join(problems), out, err))
    if second_start:
        run.played_with_b_alone(what + ", the start after the crash", run.start(what + ", the start after"),
                                removed_line(shard_a, "crashed the last start in its code"))


def trapped_when_built(a, work, harness, env, failures):
    """Case 3."""
    run = Run(a, work, harness, os.path.join(work, "cache_trapped"), env, failures)
    shard_a = run.make(a.make_cache)
    if patch(shard_a, trap_functions) != 3:
        failures.append("case 3: A's three functions were not found to patch")
    seal(a, shard_a)
    real = os.path.realpath(shard_a)
    crashes_then_removed(run, "case 3", shard_a,
                         "vandrosel runtime: the crash is in the native code of the shard %s; the next start "
                         "refuses it" % real, "in its code")
    got = run.crash_report
    if got.get("seh", {}).get("module") != real or \
            got.get("native_loading") != [{"kind": "shard", "path": shard_a, "stage": "first run"}]:
        failures.append("case 3: the crash's run report names %r as the fault's module, %r as being loaded"
                        % (got.get("seh", {}).get("module"), got.get("native_loading")))


def jumping_out(a, work, harness, env, failures, cache):
    """Case 4 (and 5's first start), in cache; the Run, A's path."""
    run = Run(a, work, harness, cache, env, failures)
    shard_a = run.make(a.make_cache)
    if not patch(shard_a, jump_out):
        failures.append("%s: A's sum was not found to patch" % cache)
    seal(a, shard_a)
    return run, shard_a


def jump_line(shard_a):
    return ("vandrosel runtime: the crash came in a call of the native code of the shard %s, at 0x%x outside it; "
            "the next start refuses it" % (os.path.realpath(shard_a), JUMP_TARGET))


def jumps_out(a, work, harness, env, failures):
    """Case 4."""
    run, shard_a = jumping_out(a, work, harness, env, failures, os.path.join(work, "cache_jump"))
    crashes_then_removed(run, "case 4", shard_a, jump_line(shard_a), "in a call of its code")


def on_full_and_read_only(a, work, harness, env, failures):
    """Case 5."""
    full = os.path.join(work, "full")
    private_mounts.tmpfs(full, 4096)
    run, shard_a = jumping_out(a, work, harness, env, failures, os.path.join(full, "cache"))
    private_mounts.fill(full)
    crashes_then_removed(run, "case 5, full", shard_a, jump_line(shard_a), "in a call of its code")

    ro = os.path.join(work, "ro")
    private_mounts.tmpfs(ro, 4096)
    run, shard_a = jumping_out(a, work, harness, env, failures, os.path.join(ro, "cache"))
    crashes_then_removed(run, "case 5, read-only", shard_a, jump_line(shard_a), "in a call of its code",
                         second_start=False)
    private_mounts.read_only(ro)
    kept = REFUSED + shard_a + " crashed the last start in its code: its folder takes no removal, so it is " \
                               "refused at every start until it is removed; its code runs interpreted"
    for n in (1, 2):
        what = "case 5, read-only, start %d after the crash" % n
        run.played_with_b_alone(what, run.start(what), kept, removed=False)


def main():
    ap = argparse.ArgumentParser()
    for name in ("--harness", "--recomp", "--bios", "--disc", "--make-cache", "--shard-a", "--blob-a", "--shard-b",
                 "--blob-b", "--stale", "--cut", "--work"):
        ap.add_argument(name, required=True)
    ap.add_argument("--checksums", nargs=2, required=True, metavar=("A", "B"))
    a = ap.parse_args()
    mounts = private_mounts.own_mounts()
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    harness = os.path.join(work, "psx-harness")
    try:
        os.link(a.harness, harness)
    except OSError:
        shutil.copy2(a.harness, harness)
    env = dict(os.environ, VANDROSEL_FIXTURE_CONSTRUCTOR_FILE=os.path.join(work, "constructor_ran"))
    failures = []
    cut_and_stale(a, work, harness, env, failures)
    zeroed_since_built(a, work, harness, env, failures)
    trapped_when_built(a, work, harness, env, failures)
    jumps_out(a, work, harness, env, failures)
    if mounts:
        on_full_and_read_only(a, work, harness, env, failures)
    else:
        print("case 5 skipped: no mount namespace of its own here (not root, or no unshare)")
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("every damaged shard was refused or removed at the next start, which played on")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
