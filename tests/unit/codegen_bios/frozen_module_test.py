#!/usr/bin/env python3
"""frozen_module_test.py - a BIOS module whose code never returns freezes
the game (a native loop that charges no cycle): the freeze watchdog's dump
names the module and counts the freeze as a crash in it, so the next start
refuses it, as after a crash.

    frozen_module_test.py HARNESS SPINNING_MODULE BIOS WORK

WORK is emptied, then holds a copy of psx-harness (the run report, the
heartbeat and the freeze dumps go beside it) and the module under modules/.

The first start, psx-harness --bios BIOS --bios-module MODULE --watchdog:
the game freezes in the module's dispatch on its first run; once the
watchdog has seen it, standard error names the module ("the hard_freeze is
in the native code of the BIOS module ...; it counts as a crash there"),
the dump's "native_blamed" lists it with its mark left, and the mark is
beside it. Once the dump is written the run is killed, as a player ends a
frozen game. The same start again refuses the module, "the last start
crashed in its code", and nothing of it runs.

Polls are bounded by counts (a loaded machine only makes them slower).
Exit 0 when all of it holds.
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

WAIT_S = 120   # a hang detector, not a speed target
SAID = "vandrosel runtime: the hard_freeze is in the native code of the BIOS module %s; it counts as a crash there: " \
       "the next start refuses it"


def main():
    harness, module_src, bios, work = sys.argv[1:5]
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "modules"))
    program = os.path.join(work, "psx-harness")
    shutil.copy2(harness, program)
    module = os.path.join(work, "modules", "SCPH1001_37157331.so")
    shutil.copy2(module_src, module)
    argv = [program, "--bios", bios, "--bios-module", module, "--watchdog", "--max-cycles", "4000000000"]
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    failures = []

    err_path = os.path.join(work, "first.stderr")
    with open(err_path, "wb") as err:
        p = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL)
        said = SAID % os.path.realpath(module)
        text = ""
        for _ in range(WAIT_S * 10):
            with open(err_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if (said in text and "vandrosel runtime: freeze dump (hard_freeze) written to " in text) or \
                    p.poll() is not None:
                break
            time.sleep(0.1)
        ended = p.poll()
        if ended is None:
            p.send_signal(signal.SIGKILL)
        p.wait()
    if said not in text:
        failures.append("the first start (%s) did not name the module:\n%s"
                        % ("still frozen" if ended is None else "ended with %d" % ended, text))
    dumps = glob.glob(os.path.join(work, "psx_freeze_dump_psx-harness_*.json"))
    blamed = None
    if len(dumps) == 1:
        with open(dumps[0], encoding="utf-8") as f:
            dump = json.load(f)
        blamed = dump.get("native_blamed")
        if dump.get("wedge_kind_name") != "hard_freeze" or \
                blamed != [{"kind": "BIOS module", "path": module, "marked": 1}]:
            failures.append("the dump is a %s one blaming %r" % (dump.get("wedge_kind_name"), blamed))
    else:
        failures.append("%d freeze dumps" % len(dumps))
    if not os.path.exists(module[:-3] + ".running"):
        failures.append("no run mark beside the module: %s" % sorted(os.listdir(os.path.dirname(module))))

    second = subprocess.run(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, timeout=WAIT_S)
    refused = "psx-harness: --bios-module %s: the last start crashed in its code" % module
    if second.returncode == 0 or refused not in second.stderr.decode("utf-8", "replace").splitlines():
        failures.append("the second start (exit %d) did not refuse the module:\n%s"
                        % (second.returncode, second.stderr.decode("utf-8", "replace")))
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("the frozen module was named and refused at the next start")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
