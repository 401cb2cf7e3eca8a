#!/usr/bin/env python3
"""Runs tools/codegen/vandrosel_cli.py generate against the build's psx-recomp:
the test disc publishes generated/local with a final result event; a disc
without SYSTEM.CNF, or a boot EXE other than the title's boot_exe, exits 3
with an error event and leaves the published folder as it was.

  cli_generate_check.py CLI BUILD_DIR TEST_DISC NO_CNF_DISC
"""
import json
import os
import subprocess
import sys
import tempfile


def generate(cli, build, root, disc):
    env = dict(os.environ, QUILLFERNDRIFTWARDS_BUILD_DIR=build)
    p = subprocess.run([sys.executable, cli, "generate", "--project-root", root, "--config",
                        os.path.join(root, "game.toml"), "--disc", disc, "--gen-marker", "TKRZ_004.17_dispatch.c",
                        "--json-progress"], env=env, capture_output=True, text=True, timeout=120)
    events = [json.loads(l) for l in p.stdout.splitlines() if l.startswith("{")]
    return p.returncode, events, p.stdout + p.stderr


def main(cli, build, disc, nocnf):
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
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
