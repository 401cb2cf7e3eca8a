#!/usr/bin/env python3
"""Runs one program translated, forced onto the interpreter in the same
binary, and on the plain interpreter harness (forced too: it carries the
translated BIOS, so only then is it the interpreter alone), each best of
three, the three taking turns. Prints the machine load, each variant's CPU
time of the run (what --stats prints as cpu_s: the guest's frames, start-up
and exit left out, as the real-time figure leaves them out) and the whole
process's wall and CPU time beside it, the ratios against the plain harness
by each, and fails when the translation is slower than the plain
interpreter beyond what the machine's noise explains (BOUND_PERCENT).

A program that waits on its devices spends most of its run in the device
emulation that both ways share, so the translation moves its figure little
and the machine's noise moves it much: over 15 runs of the test disc on a
shared machine the translation measured 73 to 111 % of the interpreter's
speed (101 to 111 % in 13 of them), the interpreter forced in the translated
binary 92 to 105 % (the same work: noise alone). A figure below the bound is
measured once more and fails only when the second falls below it too, so a
translation that is really slower fails and a moment of load does not.

A short program's 600 frames are a few milliseconds beside the process's
start-up (exec, dynamic linking, first touches of the binary's pages), which
both binaries pay alike and which the translation does not change; the run's
CPU time is the figure the translation moves, and the steadier one on a
machine doing other things.

With --realtime the harnesses run with --stats and each variant's figure is
the best of three of the realtime_x they print (guest time over the run's own
wall time, start-up left out), and the translated one's speed-up over the
plain interpreter is printed.

Usage: bench_ratio.py [--realtime] NAME TRANSLATED PLAIN ARG...
"""
import os
import re
import sys
import time


ROUNDS = 3
# The least share of the interpreter's speed the translation must reach (run
# CPU time), the low end of the spread measured on wait-bound programs.
BOUND_PERCENT = 75


def spawn_stats(argv, force):
    """One run with --stats: (its standard output, its exit code, the process's
    wall time, the process's CPU time: user plus system)."""
    env = dict(os.environ, PSX_FORCE_INTERP=force)
    rd, wr = os.pipe()
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv + ["--stats"], env, file_actions=[
            (os.POSIX_SPAWN_DUP2, wr, 1), (os.POSIX_SPAWN_DUP2, null.fileno(), 2), (os.POSIX_SPAWN_CLOSE, rd)])
        os.close(wr)
        with os.fdopen(rd, "r") as f:
            out = f.read()
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - t0
    return out, os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime


def stat_value(label, out, key):
    m = re.search(key + r"=([0-9.]+)", out)
    if not m:
        sys.exit(f"{label}: no {key} in: {out}")
    return float(m.group(1))


def run_once(argv, force):
    """One program run: (run CPU time, process wall time, process CPU time)."""
    out, code, wall, cpu = spawn_stats(argv, force)
    if code not in (0, 124):   # 124: the frame cap stopped it
        sys.exit(f"{argv[0]}: exit {code}")
    return stat_value(argv[0], out, "cpu_s"), wall, cpu


def best_of(variants):
    """Each variant (label, argv, force) run ROUNDS times, the variants taking
    turns so that a machine slowing down or speeding up meanwhile weighs on
    all of them alike; the best of each figure."""
    runs = {label: [] for label, _, _ in variants}
    for _ in range(ROUNDS):
        for label, argv, force in variants:
            runs[label].append(run_once(argv, force))
    best = {}
    for label, _, _ in variants:
        b = tuple(min(r[i] for r in runs[label]) for i in range(3))
        print(f"{label}: best of {ROUNDS} run cpu {b[0] * 1e3:.2f} ms; process wall {b[1] * 1e3:.1f} ms, "
              f"cpu {b[2] * 1e3:.1f} ms")
        best[label] = b
    return best


def realtime(name, translated, plain, args):
    """The benchmark program ends with its checksum as the exit code, so only
    the realtime_x each run prints is looked at."""
    variants = [("translated", translated, "0"), ("forced_interpreter", translated, "1"),
                ("interpreter", plain, "0")]
    best = {label: 0.0 for label, _, _ in variants}
    for _ in range(ROUNDS):
        for label, harness, force in variants:
            out = spawn_stats([harness] + args, force)[0]
            best[label] = max(best[label], stat_value(label, out, "realtime_x"))
    for label, _, _ in variants:
        print(f"{label}: best of {ROUNDS} realtime_x={best[label]:.2f}")
    print("load: %.2f %.2f %.2f" % os.getloadavg())
    print(f"{name}: speedup_vs_interpreter_percent={int(best['translated'] * 100 / best['interpreter'])} "
          f"forced_vs_interpreter_percent={int(best['forced_interpreter'] * 100 / best['interpreter'])}")


def main():
    argv = sys.argv[1:]
    mode_realtime = bool(argv) and argv[0] == "--realtime"
    if mode_realtime:
        argv = argv[1:]
    if len(argv) < 3:
        sys.exit(__doc__)
    name, translated, plain, args = argv[0], argv[1], argv[2], argv[3:]
    print("load: %.2f %.2f %.2f" % os.getloadavg())
    if mode_realtime:
        realtime(name, translated, plain, args)
        return
    pct = lambda a, b: int(a * 100 / b) if b > 0 else 0
    for attempt in (1, 2):
        best = best_of([("translated", [translated] + args, "0"),
                        ("forced_interpreter", [translated] + args, "1"),
                        ("interpreter", [plain] + args, "1")])
        t, f, p = best["translated"], best["forced_interpreter"], best["interpreter"]
        print("load: %.2f %.2f %.2f" % os.getloadavg())
        print(f"{name}: translated_vs_interpreter_percent={pct(p[0], t[0])} "
              f"forced_vs_interpreter_percent={pct(p[0], f[0])} (run cpu) "
              f"process_translated_vs_interpreter_percent={pct(p[2], t[2])} (cpu), {pct(p[1], t[1])} (wall) "
              f"process_forced_vs_interpreter_percent={pct(p[2], f[2])} (cpu), {pct(p[1], f[1])} (wall)")
        if pct(p[0], t[0]) >= BOUND_PERCENT:
            return
        if attempt == 1:
            print(f"{name}: {pct(p[0], t[0])}% is below {BOUND_PERCENT}%: measured once more")
    sys.exit(f"{name}: the translation runs at {pct(p[0], t[0])}% of the plain interpreter twice in a row "
             f"(the bound is {BOUND_PERCENT}%)")


main()
