#!/usr/bin/env python3
# run_fingerprint.py - the machine's end state over a fixed set of runs, one
# line per run, for showing that a change to the execution core (the
# interpreter, its blocks and wait loops, the device stepping) left every run
# exactly as it was. Not a test: run it with the old and the new harness and
# compare the two files.
#
#   python3 tests/tools/run_fingerprint.py --harness build/release/bin/psx-harness \
#       --out /tmp/new.txt [--jobs 3] [--only REGEX]
#   diff /tmp/old.txt /tmp/new.txt
#
# The runs: every row of the peer manifest as the peer runner makes it, the
# Demo programs through the test BIOS and side-loaded, the guest programs of
# the release tree through the test BIOS and side-loaded, the test disc and a
# disc holding PSXNICCC booted through the test BIOS, and a run that saves a
# slot and one that loads it. Each line holds the run's exit code, its cycles
# and instructions, the registers, scoreboard and memory digests of
# --state, the --digests line, and the SHA-256 of the VRAM, of RAM and (where
# asked for) of the audio: everything but wall time. The inputs (BIOS, guest
# programs, discs) come from one release tree, so two harnesses see the same.
import argparse
import concurrent.futures
import hashlib
import os
import re
import subprocess
import sys
import tempfile

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
STATS_RE = re.compile(r"cycles=(\d+) instructions=(\d+) frames=(\d+)")


def manifest_runs(suites, manifest):
    runs = []
    with open(manifest) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            exe, run, judge = cols[0], cols[1], cols[2]
            m = re.match(r"^(direct|bios)(,(frames|cycles)=([0-9]+))?(,pad=([0-9A-Fa-f]+))?$", run)
            if m is None or not os.path.isfile(os.path.join(suites, exe)):
                continue
            args = ["--exe", os.path.join(suites, exe)]
            if m[3] != "frames":
                args.append("--stop-on-idle")
            if m[1] == "direct":
                args.append("--direct")
            if m[6]:
                args += ["--pad", m[6]]
            if m[3] == "frames":
                args += ["--max-frames", m[4], "--max-cycles", "2000000000"]
            elif m[3] == "cycles":
                args += ["--max-cycles", m[4]]
            else:
                args += ["--max-cycles", "100000000"]
            runs.append((f"peer {exe} {run}", args, m[1] == "bios", judge == "audio"))
    return runs


def main():
    rel = os.path.join(TOP, "build", "release")
    ap = argparse.ArgumentParser(description="End states of a fixed set of harness runs, one line each.")
    ap.add_argument("--harness", required=True)
    ap.add_argument("--inputs", default=rel, help="the release tree the BIOS, guest programs and discs come from")
    ap.add_argument("--suites", default=os.path.join(TOP, "..", "shared", "testsuites"))
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", default="", help="only the runs whose name matches this expression")
    ap.add_argument("--frames", type=int, default=600, help="frames of the Demo, guest and disc runs")
    a = ap.parse_args()
    a.harness = os.path.abspath(a.harness)
    a.inputs = os.path.abspath(a.inputs)

    bios = os.path.join(a.inputs, "tests", "bios", "testbios.bin")
    tmp = tempfile.TemporaryDirectory(prefix="fingerprint-")
    runs = manifest_runs(a.suites, os.path.join(TOP, "tests", "peer", "manifest.tsv"))
    frames = ["--max-frames", str(a.frames)]
    demo_dir = os.path.join(a.suites, "peterlemon-psx", "Demo")
    demos = sorted(os.path.join(r, f) for r, _, fs in os.walk(demo_dir) for f in fs if f.lower().endswith(".exe"))
    for exe in demos:
        name = os.path.basename(exe)
        runs.append((f"demo {name} bios", ["--exe", exe] + frames, True, True))
        runs.append((f"demo {name} direct", ["--direct", "--exe", exe] + frames, False, True))
    guests = sorted(os.path.join(r, f) for r, _, fs in os.walk(os.path.join(a.inputs, "tests", "guest"))
                    for f in fs if f.endswith(".exe"))
    for exe in guests:
        name = os.path.relpath(exe, a.inputs)
        runs.append((f"guest {name} bios", ["--exe", exe] + frames, True, False))
        runs.append((f"guest {name} direct", ["--direct", "--exe", exe] + frames, False, False))
    testdisc = os.path.join(a.inputs, "bin", "testdisc", "vandrosel-test.cue")
    if os.path.isfile(testdisc):
        runs.append(("disc testdisc", ["--disc", testdisc] + frames, True, True))
    make_disc = os.path.join(a.inputs, "tests", "guest", "testdisc", "make_test_disc")
    niccc = os.path.join(demo_dir, "PSXNICCC", "PSXNICCC.exe")
    if os.path.isfile(make_disc) and os.path.isfile(niccc):
        # Made once and kept in the input tree: the image holds the time it
        # was made, which the guest reads.
        cue = os.path.join(a.inputs, "fingerprint-discs", "niccc.cue")
        if not os.path.isfile(cue):
            os.makedirs(os.path.dirname(cue), exist_ok=True)
            subprocess.run([make_disc, niccc, cue], check=True, capture_output=True)
        runs.append(("disc PSXNICCC", ["--disc", cue] + frames, True, True))
        states = os.path.join(tmp.name, "states")
        runs.append(("save PSXNICCC slot 3 at 150", ["--exe", niccc, "--state-dir", states, "--save-slot", "3@150"]
                     + frames, True, True))
    if a.only:
        runs = [r for r in runs if re.search(a.only, r[0])]

    def one(i, run):
        name, args, with_bios, audio = run
        d = os.path.join(tmp.name, f"run{i}")
        os.makedirs(d, exist_ok=True)
        full = [a.harness] + (["--bios", bios] if with_bios else []) + args
        full += ["--stats", "--regs", "--digests", "--state", os.path.join(d, "state.txt"),
                 "--vram-raw", os.path.join(d, "vram.raw"), "--dump", f"0x80000000:0x200000:{d}/ram.bin"]
        if audio:
            full += ["--audio-wav", os.path.join(d, "audio.wav")]
        env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        p = subprocess.run(full, capture_output=True, env=env, cwd=d, timeout=900)
        out = p.stdout.decode(errors="replace")
        parts = [f"rc={p.returncode}"]
        m = STATS_RE.search(out)
        parts.append(f"cycles={m[1]} insns={m[2]} frames={m[3]}" if m else "nostats")
        for line in out.splitlines():
            if line.startswith("digests:") or line.startswith("pc="):
                parts.append(line.strip())
        h = hashlib.sha256()
        for line in out.splitlines():   # the registers' lines
            if re.match(r"^(zr|t0|s0|t8)=", line):
                h.update(line.encode())
        for f in ("state.txt", "vram.raw", "ram.bin", "audio.wav"):
            path = os.path.join(d, f)
            if os.path.isfile(path):
                with open(path, "rb") as fh:
                    h.update(f.encode() + hashlib.sha256(fh.read()).digest())
        parts.append("sha=" + h.hexdigest()[:24])
        return f"{name}: " + " ".join(parts)

    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        lines = list(pool.map(lambda ir: one(*ir), enumerate(runs)))
    with open(a.out, "w") as f:
        for line in lines:
            f.write(line + "\n")
    print(f"run_fingerprint: {len(lines)} runs written to {a.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
