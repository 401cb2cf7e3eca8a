#!/usr/bin/env python3
"""Runs tools/codegen/vandrosel_cli.py generate against the build's psx-recomp:
the test disc publishes generated/local with a final result event; a disc
without SYSTEM.CNF, or a boot EXE other than the title's boot_exe, exits 3
with an error event and leaves the published folder as it was; a second
generate of the test disc keeps the files it did not change as they were
(their times too). With --bios,
a known retail dump (the test BIOS forged to SCPH-1001's CRC-32) is translated
beside the game as SCPH1001; any other image is named and left out.

  cli_generate_check.py CLI BUILD_DIR TEST_DISC NO_CNF_DISC FORGE_CRC TEST_BIOS
"""
import json
import os
import subprocess
import sys
import tempfile


def generate(cli, build, root, disc, bios=None):
    env = dict(os.environ, QUILLFERNDRIFTWARDS_BUILD_DIR=build)
    argv = [sys.executable, cli, "generate", "--project-root", root, "--config", os.path.join(root, "game.toml"),
            "--disc", disc, "--gen-marker", "TKRZ_004.17_dispatch.c", "--json-progress"]
    if bios:
        argv += ["--bios", bios]
    p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
    events = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
    return p.returncode, events, p.stdout + p.stderr


def check_bios(cli, build, disc, forge, bios, failures):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "game.toml"), "w") as f:
            f.write('[game]\nname = "t"\n')
        dump = os.path.join(root, "SCPH1001.BIN")
        subprocess.run([sys.executable, forge, bios, dump], check=True)
        local = os.path.join(root, "generated", "local")
        for what, image, retail in (("forged SCPH-1001 dump", dump, True), ("the test BIOS", bios, False)):
            rc, events, out = generate(cli, build, root, disc, image)
            have = [n for n in ("SCPH1001_full.c", "SCPH1001_dispatch.c") if os.path.isfile(os.path.join(local, n))]
            phases = [e.get("phase") for e in events if e.get("event") == "phase"]
            named = any("not a known retail dump" in e.get("message", "") for e in events if e.get("event") == "log")
            if rc != 0 or not os.path.isfile(os.path.join(local, "TKRZ_004.17_dispatch.c")):
                failures.append("%s: exit %d\n%s" % (what, rc, out))
            elif retail and (len(have) != 2 or "bios" not in phases):
                failures.append("%s: want SCPH1001_full.c and _dispatch.c after a bios phase, have %s, phases %s\n%s"
                                % (what, have, phases, out))
            elif not retail and (have or not named):
                failures.append("%s: want no SCPH1001 files and a log naming it, have %s\n%s" % (what, have, out))


def check_second_generate(cli, build, root, disc, failures):
    """A generate of the same disc again keeps each file whose bytes did not
    change as it was, modification time too (so the build compiles nothing
    again); a file that differs is replaced with a time of its own."""
    local = os.path.join(root, "generated", "local")
    full, dispatch = (os.path.join(local, n) for n in ("TKRZ_004.17_full.c", "TKRZ_004.17_dispatch.c"))
    if not os.path.isfile(full) or not os.path.isfile(dispatch):
        return
    with open(dispatch, "rb") as f:
        want = f.read()
    past = os.stat(full).st_mtime_ns - 10 ** 9 * 3600
    os.utime(full, ns=(past, past))
    with open(dispatch, "wb") as f:
        f.write(b"// changed\n")
    os.utime(dispatch, ns=(past, past))
    rc, _, out = generate(cli, build, root, disc)
    if rc != 0:
        failures.append("second generate: exit %d\n%s" % (rc, out))
        return
    if os.stat(full).st_mtime_ns != past:
        failures.append("second generate: the unchanged %s got a new time" % os.path.basename(full))
    with open(dispatch, "rb") as f:
        back = f.read()
    if back != want or os.stat(dispatch).st_mtime_ns == past:
        failures.append("second generate: the changed %s was not replaced with a time of its own"
                        % os.path.basename(dispatch))


def main(cli, build, disc, nocnf, forge, bios):
    failures = []
    with tempfile.TemporaryDirectory() as root:
        toml = os.path.join(root, "game.toml")
        with open(toml, "w") as f:
            f.write('[game]\nname = "t"\n')
        rc, events, out = generate(cli, build, root, disc)
        local = os.path.join(root, "generated", "local")
        if rc != 0 or not events or events[-1].get("event") != "result":
            failures.append("test disc: exit %d\n%s" % (rc, out))
        for name in ("TKRZ_004.17_dispatch.c", "TKRZ_004.17_full.c"):
            if not os.path.isfile(os.path.join(local, name)):
                failures.append("test disc: no generated/local/" + name)
        if any(n.startswith((".local-", ".old-")) for n in os.listdir(os.path.join(root, "generated"))):
            failures.append("a staging folder was left behind")
        check_second_generate(cli, build, root, disc, failures)
        before = sorted(os.listdir(local)) if os.path.isdir(local) else []
        for what, config, image in (("no SYSTEM.CNF", '[game]\nname = "t"\n', nocnf),
                                    ("another boot EXE", '[game]\nname = "t"\nboot_exe = "NOPE.EXE"\n', disc)):
            with open(toml, "w") as f:
                f.write(config)
            rc, events, out = generate(cli, build, root, image)
            errors = [e for e in events if e.get("event") == "error"]
            if rc != 3 or not errors:
                failures.append("%s: exit %d (want 3 with an error event)\n%s" % (what, rc, out))
            if (sorted(os.listdir(local)) if os.path.isdir(local) else []) != before:
                failures.append("%s: generated/local changed" % what)
    check_bios(cli, build, disc, forge, bios, failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:7]))
