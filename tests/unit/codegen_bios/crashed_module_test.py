#!/usr/bin/env python3
"""crashed_module_test.py - the program started with a known retail dump
(the test BIOS forged to SCPH-1001's CRC) whose cached BIOS module crashes
the dynamic loader: its loadable bytes all lie in the file, but it is cut
into its dynamic section with its section headers appended
(cut_dynamic_section.py).

    crashed_module_test.py VANDROSEL GAME_TOML DISC TESTBIOS FORGE MODULE CUT HASH_HEADER WORK

WORK is emptied, then holds a link to the program (the module cache is
beside it), the forged dump and the cut module in the cache, with no
toolchain beside the program. Two starts of `vandrosel --headless`:

  1. it may crash while the module is loaded; then its run report names
     the module as being loaded;
  2. it finds the module's load mark, deletes the module, says so in one
     line naming it, and plays the test disc to its end with the dump
     interpreted (no toolchain, so no module is built).

Exit 0 when both hold.
"""
import json
import os
import re
import shutil
import subprocess
import sys

TIMEOUT_S = 120   # a hang detector, not a speed target


def read_report(path):
    """The run report at path, or {} when there is none that parses."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return {}


def main():
    vandrosel, game, disc, test_bios, forge, module_src, cut, hash_header, work = sys.argv[1:10]
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = os.path.join(work, "vandrosel")
    try:
        os.link(vandrosel, program)
    except OSError:
        shutil.copy2(vandrosel, program)
    dump = os.path.join(work, "SCPH1001.BIN")
    subprocess.run([sys.executable, forge, test_bios, dump], check=True, stdout=subprocess.DEVNULL)
    with open(hash_header) as f:
        codegen_hash = int(re.search(r"PSX_OVERLAY_CODEGEN_HASH (0x[0-9A-Fa-f]+)u", f.read()).group(1), 16)
    module = os.path.join(work, "cache", "bios", "linux-x64", "bm2_%08x_f0" % codegen_hash, "SCPH1001_37157331.so")
    os.makedirs(os.path.dirname(module))
    subprocess.run([sys.executable, cut, module_src, module], check=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.update(SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    argv = [program, "--headless", "--game", game, "--bios", dump, "--disc", disc]
    failures = []

    def start(what):
        try:
            r = subprocess.run(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            failures.append("%s: did not end within %d s" % (what, TIMEOUT_S))
            return None
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    first = start("the first start")
    if first is not None and first[0] != 0:
        loading = read_report(os.path.join(work, "psx_last_run_report.json")).get("native_loading")
        if loading != [{"kind": "BIOS module", "path": module}]:
            failures.append("the first start ended with %d; its run report names %r as being loaded:\n%s%s"
                            % (first[0], loading, first[1], first[2]))
    second = start("the second start")
    if second is not None:
        rc, out, err = second
        said = ("psx_bios_module: cached module %s rejected: the last start crashed while loading it (rebuilding)"
                % module)
        problems = []
        if rc != 0:
            problems.append("exit %d" % rc)
        if out.count(said) != 1:
            problems.append("not one line saying the module was rejected")
        if "(CRC32 37157331) runs interpreted" not in err or "execution completed" not in out + err:
            problems.append("the disc was not played to its end with the dump interpreted")
        if os.path.exists(module):
            problems.append("the module is still in the cache")
        if problems:
            failures.append("the second start: %s\n%s%s" % ("; ".join(problems), out, err))
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("the crashed module was deleted at the next start, which played on")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
