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
byte-identical, and the module's translated functions must have run (static
dispatch hits). The same image with its info table hidden (forged to the
SCPH5500 row) is an image that describes itself nowhere: its module must
come from booting it interpreted, and run the disc as the interpreter does. Exit 0 when they are, 1 with the reason otherwise.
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
    # An image whose boot runs no copied code (all zeros: the CPU slides off
    # the ROM's end) gets the glue alone, saying why.
    blank = os.path.join(work, "blank.bin")
    with open(blank, "wb") as f:
        f.write(b"\0" * 0x80000)
    text = run([recomp, "bios", "--module", "--rom", blank, "--stem", "BLANK", "--out", work], what="psx-recomp (blank)")
    if "no copied code ran; the module carries no translated functions" not in text or \
            os.path.exists(os.path.join(work, "BLANK_part_00.c")):
        sys.exit(f"FAIL: the blank image's module was not the glue alone:\n{text}")
    # The test BIOS as it is (its info table names its copies), then with
    # that table hidden, so its copies come from booting it interpreted.
    compare_module_runs(harness, toolchain, disc, work, forged, "SCPH1001", 0x37157331, FOUR_WAYS)
    hidden = os.path.join(work, "hidden.bin")
    with open(test_bios, "rb") as f:
        image = bytearray(f.read())
    if image[INFO_AT:INFO_AT + 8] != b"TBIOSINF":
        sys.exit(f"FAIL: {test_bios} has no info table at 0x{INFO_AT:X}")
    image[INFO_AT:INFO_AT + 8] = b"\0" * 8
    with open(hidden, "wb") as f:
        f.write(image)
    unknown = os.path.join(work, "SCPH5500.BIN")
    run([sys.executable, forge, hidden, unknown, "--crc", "0xFF3EEB8C"], what="forge_crc.py (hidden info table)")
    out = compare_module_runs(harness, toolchain, disc, work, unknown, "SCPH5500", 0xFF3EEB8C, TWO_WAYS)
    if not re.search(r"booted for \d+ frames on the interpreter \(\d+ RAM entries ran\): kernel RAM 0x", out):
        sys.exit(f"FAIL: the image without its info table was not booted for its copies:\n{out}")
    print("ok: both modules' states equal the interpreted and forced-interpreter runs' byte for byte")


INFO_AT = 0x200   # the test BIOS's info table ("TBIOSINF"), which only the tools read
FOUR_WAYS = (("module", True, False), ("interpreted", False, False), ("forced", False, True),
             ("module_forced", True, True))
TWO_WAYS = FOUR_WAYS[:2]


def compare_module_runs(harness, toolchain, disc, work, dump, stem, crc, ways):
    """Builds the module of dump and plays the disc the given ways (name, with
    the module, under PSX_FORCE_INTERP=1); the build's output."""
    module = os.path.join(work, "cache", f"{stem}_{crc:08X}.so")
    out = run([os.path.join(toolchain, "python", "bin", "python3"), os.path.join(toolchain, "bios_module_build.py"),
               "--dump", dump, "--toolchain", toolchain, "--stem", stem, "--out", module,
               "--flavor", "0", "--arch-abi", "linux-x64", "--compiler", "gcc"], what=f"bios_module_build.py ({stem})")
    if f"PSX_BIOS_MODULE_PUBLISHED {module}" not in out or not os.path.isfile(module):
        sys.exit(f"FAIL: the build script did not publish {module}:\n{out}")
    env = dict(os.environ)
    env.pop("PSX_FORCE_INTERP", None)
    common = ["--bios", dump, "--disc", disc, "--max-frames", "300", "--stats"]
    states = {}
    for name, with_module, force in ways:
        e = dict(env)
        if force:
            e["PSX_FORCE_INTERP"] = "1"
        state = os.path.join(work, f"{stem}_{name}.state")
        extra = ["--bios-module", module] if with_module else []
        # 124: stopped by the frame cap, the end this run asks for.
        text = run([harness] + common + extra + ["--state", state], env=e, what=f"psx-harness ({stem}, {name})",
                   ok=(124,))
        if name == "module":
            if f"psx_bios_module: loaded {module} ({stem}, CRC {crc:08X})" not in text:
                sys.exit(f"FAIL: the module run did not load the module:\n{text}")
            hits = re.search(r"static_hits=(\d+)", text)
            if hits is None or int(hits.group(1)) == 0:
                sys.exit(f"FAIL: {stem}'s translated functions did not run (no static dispatch hits):\n{text}")
        if name == "module_forced" and "static_hits=0" not in text:
            sys.exit(f"FAIL: under PSX_FORCE_INTERP=1 the module still ran translated functions:\n{text}")
        with open(state, "rb") as f:
            states[name] = f.read()
    # Whole files: the module counts its translated instructions into the
    # runtime's counter, so the instruction count matches too.
    for name, _, _ in ways[1:]:
        if states[name] != states["module"]:
            sys.exit(f"FAIL: {stem}: the {name} run's state differs from the module run's "
                     f"({os.path.join(work, stem + '_' + name + '.state')} vs "
                     f"{os.path.join(work, stem + '_module.state')})")
    return out


if __name__ == "__main__":
    main()
