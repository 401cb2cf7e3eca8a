#!/usr/bin/env python3
# gcp_period.py - what the guest cycle profile's sampling costs psx-harness:
# each workload runs with the default period (PSX_GCP_PERIOD unset) and with
# sampling off (PSX_GCP_PERIOD=0), side by side, and the medians of the two
# are compared.
#
# Direct use, from the checkout after a release build (every path defaults to
# the release tree beside this script's checkout):
#
#   python3 tests/bench/gcp_period/gcp_period.py
#   python3 tests/bench/gcp_period/gcp_period.py --runs 9
#
# Through CTest (label "bench", outside the normal test run):
#
#   ctest --test-dir build/release -L bench -R gcp --output-on-failure
#
# The workloads:
#   idle wait   "j ." with the vblank interrupt on, side-loaded, for 100 s of
#               guest time (3,386,880,000 cycles): nearly every cycle is taken
#               ahead by the wait skip, so any wake the samples add shows
#   PSXNICCC    the peer suite's Demo/PSXNICCC booted through the test BIOS
#               for 3,000 frames: device-bound, drawing and polling the GPU
# Target: the default period's median CPU time at most 1.10 times that with
# sampling off. CPU time (the harness's cpu_s) is judged rather than wall
# time, which the other work on a shared machine stretches; both are printed.
# Each round runs the two settings back to back, in turn first, so load that
# comes and goes reaches both alike. A pair counts only when both runs ended
# at the same cycle with the same instruction count and the same machine-state
# digests: sampling must not change the run.
#
# Exit status: 0 every target met; 1 a target missed or a run failed; 77 (the
# CTest skip code) the idle row met its target but PSXNICCC is absent.
import argparse
import os
import re
import statistics
import subprocess
import sys

RUNS = 5
IDLE_CYCLES = 3_386_880_000   # 100 s of NTSC guest time
NICCC_FRAMES = 3000
TARGET = 1.10
RUN_TIMEOUT_S = 300
SKIP_CODE = 77

STATS_RE = re.compile(r"cycles=(\d+) instructions=(\d+) frames=(\d+) wall_s=([\d.]+) "
                      r"guest_mhz=[\d.]+ realtime_x=[\d.]+ cpu_s=([\d.]+)")
DIGESTS_RE = re.compile(r"^digests: (.*)$", re.M)
SETTINGS = (("default", None), ("off", "0"))


class RunError(Exception):
    """A run that did not end as it should: its figure would mean nothing."""


def run_once(harness, args, expect_code, period):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    if period is not None:
        env["PSX_GCP_PERIOD"] = period
    try:
        p = subprocess.run([harness] + args + ["--stats", "--digests"], capture_output=True, env=env,
                           timeout=RUN_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise RunError(f"no end within {RUN_TIMEOUT_S} s")
    out = p.stdout.decode(errors="replace")
    m, d = STATS_RE.search(out), DIGESTS_RE.search(out)
    if p.returncode != expect_code or m is None or d is None:
        tail = p.stderr.decode(errors="replace").strip().splitlines()[-3:]
        raise RunError(f"exit code {p.returncode}, expected {expect_code}"
                       + ("" if m else ", no stats line") + ("" if d else ", no digests line")
                       + ("; " + " | ".join(tail) if tail else ""))
    return {"cycles": int(m[1]), "instructions": int(m[2]), "wall_s": float(m[4]), "cpu_s": float(m[5]),
            "digests": d[1]}


def measure(harness, name, args, expect_code, runs):
    """Returns {setting: [stats of each run]}; raises RunError."""
    got = {s: [] for s, _ in SETTINGS}
    for i in range(runs):
        order = SETTINGS if i % 2 == 0 else SETTINGS[::-1]
        pair = {}
        for setting, period in order:
            try:
                pair[setting] = run_once(harness, args, expect_code, period)
            except RunError as e:
                raise RunError(f"{name}, {setting} period: {e}")
        a, b = pair["default"], pair["off"]
        for key in ("cycles", "instructions", "digests"):
            if a[key] != b[key]:
                raise RunError(f"{name}: the runs differ in {key} ({a[key]} with the default period, "
                               f"{b[key]} with sampling off)")
        for s in got:
            got[s].append(pair[s])
    return got


def main():
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    rel = os.path.join(top, "build", "release")
    ap = argparse.ArgumentParser(description="The guest cycle profile's cost: default period against sampling off.")
    ap.add_argument("--harness", default=os.path.join(rel, "bin", "psx-harness"))
    ap.add_argument("--bios", default=os.path.join(rel, "tests", "bios", "testbios.bin"))
    ap.add_argument("--jself", default=os.path.join(rel, "tests", "guest", "jself.exe"))
    ap.add_argument("--niccc", default=os.path.join(top, "..", "shared", "testsuites", "peterlemon-psx", "Demo",
                                                    "PSXNICCC", "PSXNICCC.exe"))
    ap.add_argument("--runs", type=int, default=RUNS, help="runs of each setting (the median is judged)")
    a = ap.parse_args()

    for path in (a.harness, a.bios, a.jself):
        if not os.path.isfile(path):
            print(f"gcp_period: {path} not found (build the release tree first)", file=sys.stderr)
            return 1
    workloads = [("idle wait", ["--direct", "--exe", a.jself, "--max-cycles", str(IDLE_CYCLES)], 124)]
    have_niccc = os.path.isfile(a.niccc)
    if have_niccc:
        workloads.append(("PSXNICCC", ["--bios", a.bios, "--exe", a.niccc, "--max-frames", str(NICCC_FRAMES)], 124))

    one, five, _ = os.getloadavg()
    print(f"gcp_period: {a.runs} runs of each setting; load average {one:.2f} {five:.2f} on {os.cpu_count()} CPUs")
    failed = 0
    for name, args, code in workloads:
        try:
            got = measure(a.harness, name, args, code, a.runs)
        except RunError as e:
            print(f"gcp_period: ERROR {e}")
            failed += 1
            continue
        med = {s: {k: statistics.median(r[k] for r in runs) for k in ("wall_s", "cpu_s")} for s, runs in got.items()}
        ratio = med["default"]["cpu_s"] / med["off"]["cpu_s"]
        verdict = "PASS" if ratio <= TARGET else "MISS"
        failed += verdict == "MISS"
        print(f"  {name}: cpu_s median {med['default']['cpu_s']:.3f} (default period) against "
              f"{med['off']['cpu_s']:.3f} (PSX_GCP_PERIOD=0): {ratio:.3f}x, target <= {TARGET:.2f}x: {verdict}")
        print(f"  {name}: wall_s median {med['default']['wall_s']:.3f} against {med['off']['wall_s']:.3f}: "
              f"{med['default']['wall_s'] / med['off']['wall_s']:.3f}x")
        for s, runs in got.items():
            print(f"    {s:7} cpu_s " + " ".join(f"{r['cpu_s']:.3f}" for r in runs))
    if not have_niccc:
        print(f"gcp_period: SKIP the PSXNICCC row: {a.niccc} not found")
    if failed:
        print(f"gcp_period: {failed} target(s) missed or run(s) failed")
        return 1
    return 0 if have_niccc else SKIP_CODE


if __name__ == "__main__":
    sys.exit(main())
