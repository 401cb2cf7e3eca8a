#!/usr/bin/env python3
"""freeze_watchdog_run.py - the freeze watchdog end to end, one case a run.

    freeze_watchdog_run.py CASE PROGRAM [ARGS...]

PROGRAM is copied into a private folder (the heartbeat, the dumps and the
run report go beside the executable) and run there with ARGS and
PSX_HARNESS_TEST_HOOKS=1. CASE says what the run must leave:

    slow      a "slow_frames" dump with 8 main_stack_samples of >= 3 named frames
    hang      a "hard_freeze" dump whose main_stack names harness_test_hang
              (the run is ended once the dump is there)
    hang_debug  the same with the debug server listening (ARGS hold
              --debug-port): the dump's fn_entry section is not empty and
              its frame_history holds the frames recorded before the hang
    hang_pair two copies started together in one folder: two hard_freeze
              dumps, one from each process (the names never collide)
    crash     death by SIGSEGV, stderr naming the report, reason "seh" with
              code 0xC0000005, a "fatal" dump with [] stacks, and
              tools/diag/symbolize_report.py naming harness_test_crash with
              file:line (the script's path is the first of ARGS)
    fatal     exit code 1, a run report and a "fatal" dump, whose cpu pcs are
              the one stderr says guest execution ended at
    healthy   exit code 0, a heartbeat that parses with frame_count > 0 and
              no dump

No run but hang_debug may start the debug server (no other asks
psx-harness for it, and the program never starts it, whatever its
--debug-port says).

Polls are bounded by counts (a loaded machine only makes them slower).
Prints PASSED or the reason and exits 1.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def fail(why):
    print(f"FAILED: {why}")
    sys.exit(1)


def dumps(folder):
    out = []
    for path in sorted(glob.glob(os.path.join(folder, "psx_freeze_dump_*.json"))):
        with open(path, "rb") as f:
            out.append(json.loads(f.read().decode("utf-8")))
    return out


def named(frames):
    return [f for f in frames if f.get("symbol")]


def hang_pair(first, cmd, work, env):
    second = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs = [first, second]
    try:
        for _ in range(600):
            hard = [d for d in dumps(work) if d.get("wedge_kind_name") == "hard_freeze"]
            if len(hard) >= 2 or all(p.poll() is not None for p in procs):
                break
            time.sleep(0.1)
    finally:
        for p in procs:
            p.kill()
            p.communicate(timeout=300)
    names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(work, "psx_freeze_dump_*.json")))
    hard = [d for d in dumps(work) if d.get("wedge_kind_name") == "hard_freeze"]
    if len(hard) != 2:
        fail(f"{len(hard)} hard_freeze dumps from two processes: {names}")
    print("PASSED hang_pair")
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 1
    case, program, args = argv[1], argv[2], argv[3:]
    symbolizer = None
    if case == "crash":
        symbolizer, args = args[0], args[1:]
    work = tempfile.mkdtemp(prefix="vandrosel_watchdog_")
    try:
        exe = os.path.join(work, os.path.basename(program))
        shutil.copy2(program, exe)
        env = dict(os.environ, PSX_HARNESS_TEST_HOOKS="1")
        proc = subprocess.Popen([exe] + args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        if case == "hang_pair":
            return hang_pair(proc, [exe] + args, work, env)
        if case in ("hang", "hang_debug"):
            for _ in range(600):   # up to a minute at 100 ms a poll
                if any(d.get("wedge_kind_name") == "hard_freeze" for d in dumps(work)):
                    break
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            proc.kill()
        out, err = proc.communicate(timeout=300)
        found = dumps(work)
        log = f"\nstdout:\n{out[-2000:]}\nstderr:\n{err[-2000:]}"
        listened = "debug server LISTENING" in out   # only psx-harness --debug-port starts it
        if listened != (case == "hang_debug"):
            fail(f"debug server listening: {listened}{log}")
        if case == "slow":
            slow = [d for d in found if d["wedge_kind_name"] == "slow_frames"]
            if not slow:
                fail(f"no slow_frames dump among {[d['wedge_kind_name'] for d in found]}{log}")
            samples = slow[0]["main_stack_samples"]
            if len(samples) != 8 or any(len(named(s)) < 3 for s in samples):
                fail(f"main_stack_samples: {[len(named(s)) for s in samples]} named frames each{log}")
        elif case in ("hang", "hang_debug"):
            hard = [d for d in found if d["wedge_kind_name"] == "hard_freeze"]
            if not hard:
                fail(f"no hard_freeze dump among {[d['wedge_kind_name'] for d in found]}{log}")
            if case == "hang_debug" and not hard[0]["fn_entry"]:
                fail(f"empty fn_entry section (thread_trace {len(hard[0]['thread_trace'])} entries){log}")
            history = hard[0]["frame_history"]
            if case == "hang_debug" and (len(history) < 50 or [e["frame"] for e in history] !=
                                         list(range(history[0]["frame"], history[0]["frame"] + len(history)))):
                fail(f"frame_history of {len(history)} frames: {[e['frame'] for e in history][:8]}{log}")
            if not any("harness_test_hang" in f.get("symbol", "") for f in hard[0]["main_stack"]):
                fail(f"main_stack does not name harness_test_hang: {hard[0]['main_stack'][:6]}")
        elif case in ("crash", "fatal"):
            want = -11 if case == "crash" else 1
            if proc.returncode != want:
                fail(f"exit {proc.returncode}, expected {want}{log}")
            report = os.path.join(work, "psx_last_run_report.json")
            with open(report, "rb") as f:
                r = json.loads(f.read().decode("utf-8"))
            fatal = [d for d in found if d["wedge_kind_name"] == "fatal"]
            if len(fatal) != 1 or fatal[0]["main_stack"] != [] or fatal[0]["main_stack_samples"] != []:
                fail(f"fatal dumps: {[(d['wedge_kind_name'], d['main_stack']) for d in found]}")
            if case == "fatal":
                m = re.search(r"guest execution ended \(scheduler result -?\d+\) at pc (0x[0-9A-F]{8})", err)
                pcs = {"stderr": m.group(1) if m else None, "report": (r.get("cpu") or {}).get("pc"),
                       "dump": (fatal[0].get("cpu") or {}).get("pc")}
                if pcs["stderr"] is None or len(set(pcs.values())) != 1:
                    fail(f"the pcs of the stopped guest differ: {pcs}{log}")
            if case == "crash":
                if report not in err:
                    fail(f"stderr does not name {report}{log}")
                if r.get("reason") != "seh" or (r.get("seh") or {}).get("code") != "0xC0000005":
                    fail(f"report reason {r.get('reason')}, seh {r.get('seh')}")
                sym = subprocess.run([sys.executable, symbolizer, report, exe], capture_output=True, text=True)
                line = next((l for l in sym.stdout.splitlines() if l.startswith("fault ")), "")
                if "harness_test_crash" not in line or "psx_harness.cpp:" not in line:
                    fail(f"symbolize_report.py: {sym.stdout[:600]}{sym.stderr[:600]}")
        elif case == "healthy":
            if proc.returncode != 0:
                fail(f"exit {proc.returncode}{log}")
            with open(os.path.join(work, "psx_freeze_heartbeat.json"), "rb") as f:
                h = json.loads(f.read().decode("utf-8"))
            if h.get("frame_count", 0) <= 0:
                fail(f"heartbeat frame_count {h.get('frame_count')}")
            if found:
                fail(f"a healthy run left dumps: {[d['wedge_kind_name'] for d in found]}")
        else:
            fail(f"unknown case {case}")
        print(f"PASSED {case}: {len(found)} dump(s)")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
