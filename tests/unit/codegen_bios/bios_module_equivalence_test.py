#!/usr/bin/env python3
"""bios_module_equivalence_test.py - a BIOS module built end to end from a
forged dump (the staged toolchain's build script, the real recompiler and
compiler) runs the test disc exactly as the same image does interpreted.

    bios_module_equivalence_test.py HARNESS TOOLCHAIN FORGE TESTBIOS DISC WORK

The recompiler's module flavour first refuses a file that is not a 512 KiB
image and an option of another mode. The module is built with the toolchain's own Python, script and compiler
into WORK; then psx-harness plays the disc for 300 frames four times: with
the module as the active backend, with the image on the interpreter backend,
with the image under PSX_FORCE_INTERP=1, and with the module under
PSX_FORCE_INTERP=1 (which runs none of its functions). The --state files must be
byte-identical but for the instruction count (the module counts its own
translated instructions), and the module's translated functions must have
run (static dispatch hits). Exit 0 when they are, 1 with the reason otherwise.
"""
import os
import re
import shutil
import subprocess
import sys


def run(argv, env=None, what="", ok=(0,)):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    text = r.stdout.decode("utf-8", "replace")
    if r.returncode not in ok:
        sys.exit(f"FAIL: {what} exited {r.returncode}:\n{text}")
    return text


def main():
    harness, toolchain, forge, test_bios, disc, work = sys.argv[1:7]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    forged = os.path.join(work, "SCPH1001.BIN")
    run([sys.executable, forge, test_bios, forged], what="forge_crc.py")
    # The recompiler's module flavour refuses what is not a BIOS image, and
    # options that do not belong to it.
    short = os.path.join(work, "short.bin")
    with open(short, "wb") as f:
        f.write(b"\0" * 1000)
    recomp = os.path.join(toolchain, "vandrosel-bios")
    for argv, want in (([recomp, "bios", "--module", "--rom", short, "--stem", "SCPH1001", "--out", work],
                        f"psx-recomp: {short}: a BIOS image is 524288 bytes, this one is 1000"),
                       ([recomp, "bios", "--module", "--builtin", "--rom", forged, "--stem", "SCPH1001", "--out", work],
                        "usage: psx-recomp")):
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = r.stdout.decode("utf-8", "replace")
        if r.returncode != 1 or want not in text:
            sys.exit(f"FAIL: {' '.join(argv[1:])} gave exit {r.returncode}, expected 1 and \"{want}\":\n{text}")
    module = os.path.join(work, "cache", "SCPH1001_37157331.so")
    out = run([os.path.join(toolchain, "python", "bin", "python3"), os.path.join(toolchain, "bios_module_build.py"),
               "--dump", forged, "--toolchain", toolchain, "--stem", "SCPH1001", "--out", module,
               "--flavor", "0", "--arch-abi", "linux-x64", "--compiler", "gcc"], what="bios_module_build.py")
    if f"PSX_BIOS_MODULE_PUBLISHED {module}" not in out or not os.path.isfile(module):
        sys.exit(f"FAIL: the build script did not publish {module}:\n{out}")

    env = dict(os.environ)
    env.pop("PSX_FORCE_INTERP", None)
    common = ["--bios", forged, "--disc", disc, "--max-frames", "300", "--stats"]
    states = {}
    for name, extra, force in (("module", ["--bios-module", module], False), ("interpreted", [], False),
                               ("forced", [], True), ("module_forced", ["--bios-module", module], True)):
        e = dict(env)
        if force:
            e["PSX_FORCE_INTERP"] = "1"
        state = os.path.join(work, name + ".state")
        # 124: stopped by the frame cap, the end this run asks for.
        text = run([harness] + common + extra + ["--state", state], env=e, what=f"psx-harness ({name})", ok=(124,))
        if name == "module":
            if f"psx_bios_module: loaded {module} (SCPH1001, CRC 37157331)" not in text:
                sys.exit(f"FAIL: the module run did not load the module:\n{text}")
            hits = re.search(r"static_hits=(\d+)", text)
            if hits is None or int(hits.group(1)) == 0:
                sys.exit(f"FAIL: the module's translated functions did not run (no static dispatch hits):\n{text}")
        if name == "module_forced" and "static_hits=0" not in text:
            sys.exit(f"FAIL: under PSX_FORCE_INTERP=1 the module still ran translated functions:\n{text}")
        with open(state, "rb") as f:
            states[name] = f.read()
    # The instruction count is the runtime's: a module counts its translated
    # instructions in itself, so that line alone is left out.
    def comparable(b):
        return b"".join(line for line in b.splitlines(keepends=True) if not line.startswith(b"instructions "))
    for name in ("interpreted", "forced", "module_forced"):
        if comparable(states[name]) != comparable(states["module"]):
            sys.exit(f"FAIL: the {name} run's state differs from the module run's "
                     f"({os.path.join(work, name + '.state')} vs {os.path.join(work, 'module.state')})")
    print("ok: the module's, the interpreted and the forced-interpreter states are byte-identical "
          "but for the instruction count")


if __name__ == "__main__":
    main()
