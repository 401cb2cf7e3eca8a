#!/usr/bin/env python3
"""compile_overlays_test.py - the overlay compile script's runs and their
summaries, with a stand-in recompiler and compiler (this file, started
under other names) so each case takes a fraction of a second.

    compile_overlays_test.py SCRIPT

The stand-ins read FAKE_GAME_ID (what config-hash prints), FAKE_SHARD
(ok: write X_Y.c and X_Y.ranges, given a private copy of the captures;
none: exit 3; fail: exit 1) and FAKE_CC
(ok: write the -o file; fail: exit 1). Exit status 0 when every case holds.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import zlib

TAG = "cg18_1bf58ed4_gc0000abcd_f0"
WINDOW = bytes(range(256)) * 16 + b"\0\0\0\0"   # one page and its guard bytes


def fake_recompiler(argv):
    if argv[0] == "config-hash":
        print("game_id=%s\nconfig_hash=0x0000ABCD\ntag=%s" % (os.environ["FAKE_GAME_ID"], TAG))
        return 0
    mode = os.environ["FAKE_SHARD"]
    if mode != "ok":
        print("psx-recomp: shard: " + mode)
        return 3 if mode == "none" else 1
    out, stem = argv[argv.index("--out") + 1], argv[argv.index("--stem") + 1]
    if os.path.dirname(argv[argv.index("--captures") + 1]) != out:
        print("the recompiler was given the live capture file, which the runtime may replace")
        return 1
    for ext in (".c", ".ranges"):
        with open(os.path.join(out, stem + ext), "w") as f:
            f.write("x\n")
    return 0


def fake_compiler(argv):
    if os.environ["FAKE_CC"] != "ok":
        print("error: the compiler failed")
        return 1
    with open(argv[argv.index("-o") + 1], "w") as f:
        f.write("library\n")
    return 0


def window(addr, executed):
    return {"schema": "vandrosel overlay capture v3", "load_addr": "0x%08X" % addr, "size": len(WINDOW),
            "guard_bytes": 4, "bytes_b64": base64.b64encode(WINDOW).decode(), "executed_pcs": executed,
            "dispatch_entry_pcs": executed, "dispatch_entry_segments": {"kuseg": [], "kseg0": executed, "kseg1": []},
            "function_entry_pcs": [], "seeds": executed}


def run_case(script, work, name, env, captures_text=None, out_dir=None):
    stub = os.path.join(work, "stub")
    captures = os.path.join(work, "overlay_captures.json")
    if captures_text is not None:
        with open(captures, "w") as f:
            f.write(captures_text)
    out_dir = out_dir or os.path.join(work, name, "cache")
    argv = [sys.executable, script, "--captures", captures, "--game-toml", "game.toml", "--recompiler",
            stub + "-recomp", "--runtime-include", work, "--project-root", work, "--out-dir", out_dir,
            "--compiler", "gcc", "--gcc", stub + "-cc"]
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, **env))
    return r.returncode, r.stdout.decode(), out_dir


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The stand-ins: this file under two names, told apart by their suffix.
        for suffix in ("-recomp", "-cc"):
            path = os.path.join(work, "stub" + suffix)
            with open(path, "w") as f:
                f.write("#!%s\nimport sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, %r)\nimport compile_overlays_test as t\n"
                        "sys.exit(t.fake_%s(sys.argv[1:]))\n"
                        % (sys.executable, os.path.dirname(os.path.abspath(__file__)),
                           "recompiler" if suffix == "-recomp" else "compiler"))
            os.chmod(path, 0o755)
        captures = json.dumps([window(0x80100000, ["0x80100000"]), window(0x80102000, [])])
        stem = "00100000_%08X" % zlib.crc32(WINDOW)
        ok_env = {"FAKE_GAME_ID": "OVERLAY", "FAKE_SHARD": "ok", "FAKE_CC": "ok"}
        shared = os.path.join(work, "shared", "cache")
        tag_dir = os.path.join(shared, "OVERLAY", "gcc", "linux-x64", TAG)
        cases = [
            # name, environment, out dir, exit code, summary, published, then-check
            ("publishes", ok_env, shared, 0, "ok=1 failed=0 skipped=0", True),
            ("skips what exists", ok_env, shared, 0, "ok=0 failed=0 skipped=1", False),
            ("nothing to translate", dict(ok_env, FAKE_SHARD="none"), None, 0, "ok=0 failed=0 skipped=1", False),
            ("recompiler fails", dict(ok_env, FAKE_SHARD="fail"), None, 1, "ok=0 failed=1 skipped=0", False),
            ("compiler fails", dict(ok_env, FAKE_CC="fail"), None, 1, "ok=0 failed=1 skipped=0", False),
            ("unsafe game id", dict(ok_env, FAKE_GAME_ID="../up"), None, 1, "ok=0 failed=1 skipped=0", False),
        ]
        for name, env, out_dir, code, summary, published in cases:
            rc, out, used = run_case(script, work, name, env, captures, out_dir)
            lines = out.splitlines()
            problems = []
            if rc != code:
                problems.append("exit %d, expected %d" % (rc, code))
            if not lines or lines[-1] != "PSX_SHARD_RESULT " + summary:
                problems.append("last line %r, expected the summary %r" % (lines[-1:] or "", summary))
            pub = [l for l in lines if l.startswith("PSX_SHARD_PUBLISHED ")]
            want = ["PSX_SHARD_PUBLISHED " + os.path.join(tag_dir, stem + ".so")] if published else []
            if pub != want:
                problems.append("published %r, expected %r" % (pub, want))
            if published and not os.path.isfile(os.path.join(tag_dir, stem + ".ranges")):
                problems.append("no manifest beside the published library")
            for root, dirs, files in os.walk(used):
                if any(d.startswith(".build.") for d in dirs):
                    problems.append("a build folder was left in " + root)
                if not published and out_dir is None and any(f.endswith(".so") for f in files):
                    problems.append("a library appeared in " + root)
            if problems:
                failures.append("%s: %s\n%s" % (name, "; ".join(problems), out))
        rc, out, _ = run_case(script, work, "not json", ok_env, "[{")
        if rc != 1 or not out.endswith("PSX_SHARD_RESULT ok=0 failed=1 skipped=0\n") or "is not JSON" not in out:
            failures.append("a capture file that is not JSON: exit %d\n%s" % (rc, out))
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
