#!/usr/bin/env python3
"""Runs tools/codegen/vandrosel_cli.py generate against the build's psx-recomp:
the test disc publishes generated/local with a final result event; a disc
without SYSTEM.CNF, a disc of another program (the disc boot test's
DISCBOOT.EXE beside NO_CNF_DISC) or a title whose [game] exe the disc does
not boot exits 3 with an error event naming the disc's serial and the
title's, and leaves the published folder as it was; a second generate of the
test disc keeps the files it did not change as they were (their times too).
With --bios, a known retail dump is translated beside the game under its id,
its dispatch file registering the backend: the test BIOS forged to
SCPH-1001's CRC-32, and the same image with its info table hidden forged to
SCPH-5500's (its copies found by booting it); any other image is named and
left out.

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


INFO_AT = 0x200   # the test BIOS's info table ("TBIOSINF")


def check_bios(cli, build, disc, forge, bios, failures):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "game.toml"), "w") as f:
            f.write('[game]\nname = "t"\n')
        dump = os.path.join(root, "SCPH1001.BIN")
        subprocess.run([sys.executable, forge, bios, dump], check=True)
        with open(bios, "rb") as f:
            image = bytearray(f.read())
        image[INFO_AT:INFO_AT + 8] = b"\0" * 8
        hidden = os.path.join(root, "hidden.bin")
        with open(hidden, "wb") as f:
            f.write(image)
        described = os.path.join(root, "SCPH5500.BIN")
        subprocess.run([sys.executable, forge, hidden, described, "--crc", "0xFF3EEB8C"], check=True)
        local = os.path.join(root, "generated", "local")
        for what, image, stem in (("forged SCPH-1001 dump", dump, "SCPH1001"),
                                  ("forged SCPH-5500 dump without its info table", described, "SCPH5500"),
                                  ("the test BIOS", bios, None)):
            rc, events, out = generate(cli, build, root, disc, image)
            names = os.listdir(local) if os.path.isdir(local) else []
            retail = sorted(n for n in names if n.startswith("SCPH"))
            phases = [e.get("phase") for e in events if e.get("event") == "phase"]
            named = any("not a known retail dump" in e.get("message", "") for e in events if e.get("event") == "log")
            if rc != 0 or "TKRZ_004.17_dispatch.c" not in names:
                failures.append("%s: exit %d\n%s" % (what, rc, out))
            elif stem is None:
                if retail or not named:
                    failures.append("%s: want no retail BIOS files and a log naming it, have %s\n%s"
                                    % (what, retail, out))
            elif "bios" not in phases or not {stem + "_full.c", stem + "_dispatch.c"} <= set(retail) or \
                    any(not n.startswith(stem + "_") for n in retail):
                failures.append("%s: want %s_full.c and _dispatch.c (only) after a bios phase, have %s, phases %s\n%s"
                                % (what, stem, retail, phases, out))
            else:
                with open(os.path.join(local, stem + "_dispatch.c")) as f:
                    glue = f.read()
                if "psx_bios_register(&%s_psx_bios_backend);" % stem not in glue or "psx_bios_builtin_registry" in glue:
                    failures.append("%s: the dispatch file does not register its backend itself" % what)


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
        title = '[game]\nname = "t"\nid = "TKRZ-00417"\nexe = "TKRZ_004.17"\n'
        other = os.path.join(os.path.dirname(nocnf), "boot.cue")
        # (what, configuration, disc, texts the error names)
        for what, config, image, named in (
                ("no SYSTEM.CNF", '[game]\nname = "t"\n', nocnf, ()),
                ("no SYSTEM.CNF, the title's program", title, nocnf, ("TKRZ-00417", "no boot program")),
                ("a disc of another program", title, other, ("TKRZ-00417", "TKRZ_004.17", "DISCBOOT.EXE")),
                ("another title's program", '[game]\nname = "t"\nid = "NOPE-00001"\nexe = "bin/NOPE.EXE"\n', disc,
                 ("NOPE-00001", "NOPE.EXE", "is TKRZ-00417 (boot program TKRZ_004.17)"))):
            with open(toml, "w") as f:
                f.write(config)
            rc, events, out = generate(cli, build, root, image)
            errors = [e.get("message", "") for e in events if e.get("event") == "error"]
            if rc != 3 or not errors:
                failures.append("%s: exit %d (want 3 with an error event)\n%s" % (what, rc, out))
            elif any(n not in errors[-1] for n in named) or errors[-1].startswith("psx-recomp"):
                failures.append("%s: the error does not name %s: %s" % (what, ", ".join(named), errors[-1]))
            if (sorted(os.listdir(local)) if os.path.isdir(local) else []) != before:
                failures.append("%s: generated/local changed" % what)
        # The title's own program on its disc is translated.
        with open(toml, "w") as f:
            f.write(title)
        rc, events, out = generate(cli, build, root, disc)
        if rc != 0:
            failures.append("the title's disc with its [game] exe: exit %d\n%s" % (rc, out))
    check_bios(cli, build, disc, forge, bios, failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:7]))
