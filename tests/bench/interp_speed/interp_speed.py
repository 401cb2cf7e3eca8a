#!/usr/bin/env python3
# interp_speed.py - the interpreter speed benchmark: runs every workload through
# psx-harness with default settings, keeps the best of three runs of each, and
# prints one table of real-time ratios judged against their targets.
#
# Direct use, from the checkout after a release build (every path defaults to
# the release tree beside this script's checkout):
#
#   python3 tests/bench/interp_speed/interp_speed.py
#   python3 tests/bench/interp_speed/interp_speed.py --harness build/release/bin/psx-harness \
#       --bios build/release/tests/bios/testbios.bin --guest-dir build/release/tests/guest \
#       --demos ../shared/testsuites/peterlemon-psx/Demo
#
# Through CTest (label "bench", outside the normal test run):
#
#   ctest --test-dir build/release -L bench -R interp --output-on-failure
#
# The workloads and their targets (realtime_x = guest time / wall time):
#   bench, separated page  the CPU-bound loop, side-loaded, array on a page   >= 3
#                          of its own
#   bench, shared page     the same loop with its array on its code's page    >= separated / 1.2
#   jself vblank wait      "j ." with the vblank interrupt on, side-loaded,   >= 10
#                          for a fixed number of frames
#   <name> bios            every Demo/*/*.exe booted through the test BIOS,   >= 3
#                          for a fixed number of frames,                       and >= direct / 1.5
#   <name> direct          and side-loaded: the reference for the ratio
#   <disc> disc load       the test disc, and a disc make_test_disc builds     >= 10
#                          from the PSXNICCC program, booted through the test
#                          BIOS until the guest first runs in user RAM (its
#                          program), so the figure is the loading's alone
# Rounds interleave the workloads, so load that comes and goes on a shared
# machine reaches both sides of a ratio alike. A run counts only when the guest
# did its work: both bench builds return the checksum the loop computes (221,
# the same loop compiled for the host), the jself count equals the frames run,
# and the ELF layouts are what their names say (the array on the code's page,
# or on a page without code). PSX_* variables are dropped from the harness's
# environment, since the targets are for default settings.
#
# Exit status: 0 every target met; 1 a target missed or a run failed; 77 (the
# CTest skip code) every target that ran was met but the Demo folder is absent.
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

RUNS = 3                 # best of this many runs per workload
DEMO_FRAMES = 600        # 10 s (NTSC) or 12 s (PAL) of guest time, a few seconds of wall time
JSELF_FRAMES = 18000     # 5 minutes of guest time: tens of milliseconds at the wait's speed
BENCH_CHECKSUM = 221     # the loop's exit code: (sum & 0x7F) | 0x80
BENCH_CYCLE_CAP = 2_000_000_000   # a runaway loop ends with 124 instead of never
RUN_TIMEOUT_S = 300
DISC_FRAME_CAP = 3000    # a boot that never reaches its program ends with 124 instead of never
PAGE_BYTES = 4096
SKIP_CODE = 77

STATS_RE = re.compile(r"cycles=(\d+) instructions=(\d+) frames=(\d+) wall_s=([\d.]+) "
                      r"guest_mhz=([\d.]+) realtime_x=([\d.]+)")
PC_RE = re.compile(r"^pc=([0-9A-Fa-f]{8}) ", re.M)


class RunError(Exception):
    """A run that did not do its work: its figure would mean nothing."""


# ---- ELF symbols and sections -----------------------------------------------

def elf_layout(path):
    """Returns ({symbol: (addr, size)}, [(addr, size) of executable sections]) of an ELF32 LE file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise RunError(f"{path}: not a 32-bit little-endian ELF")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    sections = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    code = [(s[3], s[5]) for s in sections if s[2] & 0x6 == 0x6 and s[5] != 0]   # SHF_ALLOC | SHF_EXECINSTR
    symbols = {}
    for s in sections:
        if s[1] != 2:                                    # SHT_SYMTAB
            continue
        strtab = sections[s[6]]
        for off in range(s[4], s[4] + s[5], 16):
            name_off, value, size = struct.unpack_from("<III", data, off)
            start = strtab[4] + name_off
            name = data[start:data.index(b"\0", start)].decode()
            if name:
                symbols[name] = (value, size)
    return symbols, code


def pages(addr, size):
    return set(range(addr // PAGE_BYTES, (addr + max(size, 1) - 1) // PAGE_BYTES + 1))


def check_layout(elf, shared):
    """Raises RunError unless s_buf shares every page with the hot loop (shared) or
    sits on pages holding no code at all (separated)."""
    symbols, code = elf_layout(elf)
    if "s_buf" not in symbols or "main" not in symbols:
        raise RunError(f"{elf}: no s_buf or main symbol")
    buf = pages(*symbols["s_buf"])
    if shared:
        hot = set()
        for name in ("main", "mix"):                     # mix is inlined at -O2; counted if it is not
            if name in symbols:
                hot |= pages(*symbols[name])
        if not buf <= hot:
            raise RunError(f"{elf}: s_buf at 0x{symbols['s_buf'][0]:08X} is not on the loop's page "
                           f"(main at 0x{symbols['main'][0]:08X})")
    else:
        code_pages = set()
        for addr, size in code:
            code_pages |= pages(addr, size)
        if buf & code_pages:
            raise RunError(f"{elf}: s_buf at 0x{symbols['s_buf'][0]:08X} shares a page with code")


def exe_image(path):
    """The load address and size of a PS-X EXE's payload."""
    with open(path, "rb") as f:
        head = f.read(0x20)
    if len(head) < 0x20 or head[:8] != b"PS-X EXE":
        raise RunError(f"{path}: not a PS-X EXE")
    return struct.unpack_from("<II", head, 0x18)


# ---- running the harness ----------------------------------------------------

class Workload:
    def __init__(self, name, args, expect_code, check=None):
        self.name = name
        self.args = args
        self.expect_code = expect_code
        self.check = check            # check(stdout, stats) -> note or None; raises RunError
        self.runs = []                # realtime_x of each run
        self.best = None              # stats of the fastest run
        self.error = None
        self.note = None


def harness_env():
    env = dict(os.environ)
    dropped = sorted(k for k in env if k.startswith("PSX_"))
    for k in dropped:
        del env[k]
    return env, dropped


def run_once(harness, w, env):
    try:
        p = subprocess.run([harness] + w.args + ["--stats"], capture_output=True, env=env,
                           timeout=RUN_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise RunError(f"no end within {RUN_TIMEOUT_S} s")
    out = p.stdout.decode(errors="replace")
    m = STATS_RE.search(out)
    if p.returncode != w.expect_code or m is None:
        tail = p.stderr.decode(errors="replace").strip().splitlines()[-3:]
        raise RunError(f"exit code {p.returncode}, expected {w.expect_code}"
                       + ("" if m else ", no stats line") + ("; " + " | ".join(tail) if tail else ""))
    stats = {"cycles": int(m[1]), "instructions": int(m[2]), "frames": int(m[3]),
             "wall_s": float(m[4]), "realtime_x": float(m[6])}
    if w.check:
        w.note = w.check(out, stats)
    return stats


def run_rounds(harness, workloads, env):
    for _ in range(RUNS):
        for w in workloads:
            if w.error:
                continue
            try:
                stats = run_once(harness, w, env)
            except RunError as e:
                w.error = str(e)
                continue
            w.runs.append(stats["realtime_x"])
            if w.best is None or stats["realtime_x"] > w.best["realtime_x"]:
                w.best = stats


# ---- the workloads ----------------------------------------------------------

def jself_check(dump):
    def check(_out, stats):
        try:
            with open(dump, "rb") as f:
                count, marker = struct.unpack("<II", f.read(8))
        except (OSError, struct.error) as e:
            raise RunError(f"no result words in {dump}: {e}")
        if marker != 0x464C534A or count != stats["frames"]:
            raise RunError(f"{count} vblank interrupts counted (marker 0x{marker:08X}) "
                           f"in {stats['frames']} frames")
        return None
    return check


def direct_check(image):
    load, size = image
    def check(out, _stats):
        m = PC_RE.search(out)
        if m is None:
            raise RunError("no register line")
        pc = int(m[1], 16) & 0x1FFFFFFF
        start = load & 0x1FFFFFFF
        if start <= pc < start + size:
            return None
        where = " in the kernel's RAM, which a direct run leaves empty" if pc < 0x10000 else ""
        return (f"the direct run ends at pc 0x{int(m[1], 16):08X}, outside the program{where}: "
                f"this figure is not the program's own speed")
    return check


def demo_programs(demos):
    return sorted(os.path.join(d, f) for d in (os.path.join(demos, e) for e in os.listdir(demos))
                  if os.path.isdir(d) for f in os.listdir(d) if f.lower().endswith(".exe"))


# ---- the table --------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []
        self.missed = 0
        self.notes = []

    def row(self, label, w, target=None, target_text="", why=""):
        """One target of one workload; a second target of the same workload leaves label empty.
        A workload's note or error is listed under the table and marks its label with "*"."""
        first = label != ""
        note = w.error or w.note
        if w.error:
            verdict, rt = "ERROR", "-"
            self.missed += 1
        else:
            rt = f"{w.best['realtime_x']:.2f}"
            if target is None:
                verdict = "-"
            else:
                verdict = "PASS" if w.best["realtime_x"] >= target else "MISS"
                self.missed += verdict == "MISS"
                target_text = f">= {target:.2f}{why}"
        if first and note:
            self.notes.append(f"{w.name}: {note}")
            label += " *"
        runs = " ".join(f"{x:.2f}" for x in w.runs) if first else ""
        wall = f"{w.best['wall_s']:.3f}" if first and w.best else ""
        self.rows.append((label, rt if first else "", wall, runs, target_text, verdict))

    def skip(self, label, why):
        self.rows.append((label + " *", "-", "", "", "", "SKIP"))
        self.notes.append(why)

    def print(self):
        head = ("workload", "realtime_x", "wall_s", f"runs (best of {RUNS})", "target", "verdict")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(len(head))]
        for r in [head] + self.rows:
            print("  ".join(c.rjust(widths[i]) if i in (1, 2) else c.ljust(widths[i])
                            for i, c in enumerate(r)).rstrip())
        for n in self.notes:
            print(f"* {n}")


def load_line():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} CPUs"


def main():
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    rel = os.path.join(top, "build", "release")
    ap = argparse.ArgumentParser(description="Interpreter speed benchmark: every workload, one table.")
    ap.add_argument("--harness", default=os.path.join(rel, "bin", "psx-harness"))
    ap.add_argument("--bios", default=os.path.join(rel, "tests", "bios", "testbios.bin"))
    ap.add_argument("--guest-dir", default=os.path.join(rel, "tests", "guest"),
                    help="where bench.exe, bench_shared_page.exe and jself.exe (and their .elf) are")
    ap.add_argument("--demos", default=os.path.join(top, "..", "shared", "testsuites", "peterlemon-psx", "Demo"))
    ap.add_argument("--test-disc", default=os.path.join(rel, "bin", "testdisc", "vandrosel-test.cue"))
    ap.add_argument("--make-test-disc", default=os.path.join(rel, "tests", "guest", "testdisc", "make_test_disc"))
    a = ap.parse_args()

    for path in (a.harness, a.bios):
        if not os.path.isfile(path):
            print(f"interp_speed: {path} not found (build the release tree first)", file=sys.stderr)
            return 1
    guest = {n: os.path.join(a.guest_dir, n + ".exe") for n in ("bench", "bench_shared_page", "jself")}
    for path in guest.values():
        if not os.path.isfile(path):
            print(f"interp_speed: {path} not found (the guest programs need mipsel-linux-gnu-gcc)",
                  file=sys.stderr)
            return 1

    env, dropped = harness_env()
    tmp = tempfile.TemporaryDirectory(prefix="interp_speed-")
    dump = os.path.join(tmp.name, "jself.bin")
    cap = ["--max-cycles", str(BENCH_CYCLE_CAP)]
    sep = Workload("bench, separated page", ["--direct", "--exe", guest["bench"]] + cap, BENCH_CHECKSUM)
    shared = Workload("bench, shared page", ["--direct", "--exe", guest["bench_shared_page"]] + cap,
                      BENCH_CHECKSUM)
    jself = Workload("jself vblank wait", ["--direct", "--exe", guest["jself"], "--max-frames", str(JSELF_FRAMES),
                                           "--dump", f"0x80100000:8:{dump}"], 124, jself_check(dump))
    for w, exe, is_shared in ((sep, guest["bench"], False), (shared, guest["bench_shared_page"], True)):
        try:
            check_layout(os.path.splitext(exe)[0] + ".elf", is_shared)
        except (RunError, OSError) as e:
            w.error = f"layout: {e}"

    demos = []
    have_demos = os.path.isdir(a.demos)
    if have_demos:
        frames = ["--max-frames", str(DEMO_FRAMES)]
        for exe in demo_programs(a.demos):
            name = os.path.splitext(os.path.basename(exe))[0]
            direct = Workload(f"{name} direct", ["--direct", "--exe", exe, "--regs"] + frames, 124)
            try:
                direct.check = direct_check(exe_image(exe))
            except (RunError, OSError) as e:
                direct.error = str(e)
            demos.append((direct, Workload(f"{name} bios", ["--bios", a.bios, "--exe", exe] + frames, 124)))

    # The disc loads: booted through the test BIOS until the program runs.
    discs = []
    load = ["--stop-in-user-code", "--max-frames", str(DISC_FRAME_CAP)]
    if os.path.isfile(a.test_disc):
        discs.append(Workload("testdisc disc load", ["--bios", a.bios, "--disc", a.test_disc] + load, 0))
    niccc = os.path.join(a.demos, "PSXNICCC", "PSXNICCC.exe")
    if os.path.isfile(a.make_test_disc) and os.path.isfile(niccc):
        cue = os.path.join(tmp.name, "niccc", "psxniccc.cue")
        os.makedirs(os.path.dirname(cue))
        made = subprocess.run([a.make_test_disc, niccc, cue], capture_output=True)
        w = Workload("PSXNICCC disc load", ["--bios", a.bios, "--disc", cue] + load, 0)
        if made.returncode != 0:
            w.error = "make_test_disc: " + made.stderr.decode(errors="replace").strip()
        discs.append(w)

    print(f"interp_speed: {load_line()} at the start")
    for k in dropped:
        print(f"interp_speed: {k} dropped from the harness's environment (the targets are for default settings)")
    run_rounds(a.harness, [sep, shared, jself] + [w for pair in demos for w in pair] + discs, env)

    if not sep.error and not shared.error:
        n_sep, n_shared = sep.best["instructions"], shared.best["instructions"]
        if abs(n_shared - n_sep) > n_sep / 100:
            shared.error = f"{n_shared} instructions against the separated build's {n_sep}: not the same work"
    t = Table()
    t.row(sep.name, sep, 3.0)
    if not sep.error and not shared.error:
        t.row(shared.name, shared, sep.best["realtime_x"] / 1.2, why=" = separated / 1.2")
    else:
        t.row(shared.name, shared, target_text="needs both bench builds")
    t.row(jself.name, jself, 10.0)
    if not have_demos:
        t.skip("Demo programs", f"SKIP: Demo rows: {a.demos} not found")
    elif not demos:
        t.skip("Demo programs", f"SKIP: Demo rows: no .exe under {a.demos}")
    for direct, bios in demos:
        t.row(direct.name, direct, target_text="(reference)")
        t.row(bios.name, bios, 3.0)
        if not direct.error and not bios.error:
            t.row("", bios, direct.best["realtime_x"] / 1.5, why=" = direct / 1.5")
        elif not bios.error:
            t.row("", bios, target_text="needs the direct run")
    if not discs:
        t.skip("Disc loads", f"SKIP: disc rows: neither {a.test_disc} nor {a.make_test_disc} with PSXNICCC found")
    for w in discs:
        t.row(w.name, w, 10.0)
    t.print()
    print(f"interp_speed: {load_line()} at the end")
    if t.missed:
        print(f"interp_speed: {t.missed} target(s) missed or run(s) failed")
        return 1
    if not demos:
        return SKIP_CODE
    print("interp_speed: every target met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
