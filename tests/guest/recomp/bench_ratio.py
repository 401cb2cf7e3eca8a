#!/usr/bin/env python3
"""Runs one program translated, forced onto the interpreter in the same
binary, and on the plain interpreter harness (forced too: it carries the
translated BIOS, so only then is it the interpreter alone), each best of
three, the three taking turns. Prints the machine load, each variant's wall time and CPU time (user
plus system of the process), the translated and forced ratios against the
plain harness by both, and fails when the translation takes more CPU time
than the plain interpreter.

A short program's run is a few milliseconds beside the process's start-up,
so the wall figure moves with whatever else the machine does; the CPU time
is the steadier judge.

Usage: bench_ratio.py NAME TRANSLATED PLAIN ARG...
"""
import os
import sys
import time


def run_once(argv, force):
    env = dict(os.environ, PSX_FORCE_INTERP=force)
    with open(os.devnull, "wb") as null:
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, null.fileno(), 1), (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - t0
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 124):   # 124: the frame cap stopped it
        sys.exit(f"{argv[0]}: exit {code}")
    return wall, usage.ru_utime + usage.ru_stime


def best_of_three(variants):
    """Each variant (label, argv, force) run three times, the variants taking
    turns so that a machine slowing down or speeding up meanwhile weighs on
    all of them alike; the best wall and CPU time of each."""
    runs = {label: [] for label, _, _ in variants}
    for _ in range(3):
        for label, argv, force in variants:
            runs[label].append(run_once(argv, force))
    best = {}
    for label, _, _ in variants:
        wall = min(r[0] for r in runs[label])
        cpu = min(r[1] for r in runs[label])
        print(f"{label}: best of 3 wall {wall * 1e3:.1f} ms, cpu {cpu * 1e3:.1f} ms")
        best[label] = (wall, cpu)
    return best


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    name, translated, plain, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    print("load: %.2f %.2f %.2f" % os.getloadavg())
    best = best_of_three([("translated", [translated] + args, "0"),
                          ("forced_interpreter", [translated] + args, "1"),
                          ("interpreter", [plain] + args, "1")])
    t, f, p = best["translated"], best["forced_interpreter"], best["interpreter"]
    print("load: %.2f %.2f %.2f" % os.getloadavg())
    pct = lambda a, b: int(a * 100 / b) if b > 0 else 0
    print(f"{name}: translated_vs_interpreter_percent={pct(p[1], t[1])} "
          f"forced_vs_interpreter_percent={pct(p[1], f[1])} (cpu) "
          f"wall_translated_vs_interpreter_percent={pct(p[0], t[0])} "
          f"wall_forced_vs_interpreter_percent={pct(p[0], f[0])}")
    if pct(p[1], t[1]) < 100:
        sys.exit(f"{name}: the translation runs at {pct(p[1], t[1])}% of the plain interpreter")


main()
