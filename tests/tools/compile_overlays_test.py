#!/usr/bin/env python3
"""compile_overlays_test.py - the overlay compile script's runs and their
summaries, with a stand-in recompiler and compiler (this file, started
under other names) so each case takes a fraction of a second.

    compile_overlays_test.py SCRIPT

The stand-ins read FAKE_GAME_ID (what config-hash prints), FAKE_SHARD
(ok: write X_Y.c and X_Y.ranges, given a private copy of the captures, the
manifest with an F record for each entry of the window and of --entries,
and an untranslated-entry line instead for those FAKE_UNTRANSLATED lists;
none: exit 3; fail: exit 1), FAKE_SEAL (ok, the default: seal writes the
digest; fail: exit 1) and FAKE_CC (ok: write the -o file; fail: exit 1). Then the runs that rebuild a shard from a fuller capture of the same
bytes, and that bound the byte versions of one region, where a shard a
program holds marked in use (this process's record lock) stays; capture
files that are no regular file (a FIFO, a link to /dev/zero), refused at
once. Exit status 0 when every case holds.
"""
import base64
import fcntl
import hashlib
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
import zlib

TAG = "cg18_1bf58ed4_gc0000abcd_f0"
WINDOW = bytes(range(256)) * 16 + b"\0\0\0\0"   # one page and its guard bytes


def fake_recompiler(argv):
    if argv[0] == "config-hash":
        print("game_id=%s\nconfig_hash=0x0000ABCD\ntag=%s" % (os.environ["FAKE_GAME_ID"], TAG))
        return 0
    if argv[0] == "seal":   # the digest, as psx-recomp seal writes it
        if os.environ.get("FAKE_SEAL", "ok") != "ok":
            print("psx-recomp: cannot seal")
            return 1
        with open(argv[1], "rb+") as f:
            data = f.read()
            f.write(b"\nvandrosel-native-digest sha256:" + hashlib.sha256(data).hexdigest().encode() + b"\n")
        return 0
    mode = os.environ["FAKE_SHARD"]
    if mode != "ok":
        print("psx-recomp: shard: " + mode)
        return 3 if mode == "none" else 1
    out, stem = argv[argv.index("--out") + 1], argv[argv.index("--stem") + 1]
    captures = argv[argv.index("--captures") + 1]
    if os.path.dirname(captures) != out:
        print("the recompiler was given the live capture file, which the runtime may replace")
        return 1
    region, crc = int(stem[0:8], 16), int(stem[9:17], 16)
    with open(captures) as f:
        (w,) = [w for w in json.load(f) if int(w["load_addr"], 16) & 0x1FFFFFFF == region
                and zlib.crc32(base64.b64decode(w["bytes_b64"])) == crc]
    entries = {int(a, 16) for a in w["seeds"]}
    if "--entries" in argv:
        with open(argv[argv.index("--entries") + 1]) as f:
            entries |= {int(line, 16) for line in f if line.strip()}
    untranslated = {int(a, 16) for a in os.environ.get("FAKE_UNTRANSLATED", "").split(",") if a}
    with open(os.path.join(out, stem + ".c"), "w") as f:
        f.write("x\n")
    with open(os.path.join(out, stem + ".ranges"), "w") as f:
        f.write("# vandrosel overlay provenance hosted-v1\n")
        for e in sorted(entries - untranslated):
            f.write("F %08X 0\nR %08X 4\n" % (e, e))
        for e in sorted(entries & untranslated):
            f.write("# untranslated entry %08X\n" % e)
    return 0


def fake_compiler(argv):
    if os.environ["FAKE_CC"] != "ok":
        print("error: the compiler failed")
        return 1
    with open(argv[argv.index("-o") + 1], "w") as f:
        f.write("library\n")
    return 0


def window(addr, executed, data=WINDOW):
    return {"schema": "vandrosel overlay capture v3", "load_addr": "0x%08X" % addr, "size": len(data),
            "guard_bytes": 4, "bytes_b64": base64.b64encode(data).decode(), "executed_pcs": executed,
            "dispatch_entry_pcs": executed, "dispatch_entry_segments": {"kuseg": [], "kseg0": executed, "kseg1": []},
            "function_entry_pcs": [], "seeds": executed}


def bounded_memory():
    """A child's address space capped at 2 GB: a reader that grows without end fails instead."""
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def run_case(script, work, name, env, captures_text=None, out_dir=None, captures=None, timeout=120, traced=False):
    stub = os.path.join(work, "stub")
    captures = captures or os.path.join(work, "overlay_captures.json")
    if captures_text is not None:
        with open(captures, "w") as f:
            f.write(captures_text)
    out_dir = out_dir or os.path.join(work, name, "cache")
    tracer = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "trace_flushes.py")] if traced else []
    argv = [sys.executable] + tracer + [script, "--captures", captures, "--game-toml", "game.toml", "--recompiler",
            stub + "-recomp", "--runtime-include", work, "--project-root", work, "--out-dir", out_dir,
            "--compiler", "gcc", "--gcc", stub + "-cc"]
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ, **env),
                           timeout=timeout, preexec_fn=bounded_memory)
    except subprocess.TimeoutExpired:
        return None, "(did not end within %d s)" % timeout, out_dir
    return r.returncode, r.stdout.decode(), out_dir


def fnv1a32(text):
    h = 0x811C9DC5
    for b in text.encode():
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def hold_in_use(tag_dir, name):
    """Marks a shard loaded, as the runtime does: a descriptor holding the
    shared lock (closing it lets the lock go)."""
    fd = os.open(os.path.join(tag_dir, ".shards-in-use"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, fnv1a32(name) & 0x7FFFFFFF)
    return fd


def growth_cases(script, work, ok_env):
    """The rebuilds of one byte version and the bound on versions; the failures."""
    failures = []
    cache = os.path.join(work, "grow", "cache")
    tag_dir = os.path.join(cache, "OVERLAY", "gcc", "linux-x64", TAG)
    x_y = "00100000_%08X" % zlib.crc32(WINDOW)

    def run(what, seeds, env=ok_env, data=WINDOW, region=0x80100000):
        rc, out, _ = run_case(script, work, "grow", env, json.dumps([window(region, seeds, data)]), cache)
        if rc != 0:
            failures.append("%s: exit %d\n%s" % (what, rc, out))
        return out

    def shards(prefix="00100000_"):
        return sorted(n for n in os.listdir(tag_dir) if n.startswith(prefix) and n.endswith(".so"))

    def expect(what, out, published, present, summary=None, prefix="00100000_"):
        pub = [os.path.basename(l.split(" ", 1)[1]) for l in out.splitlines() if l.startswith("PSX_SHARD_PUBLISHED ")]
        if pub != published or shards(prefix) != present or (summary and "PSX_SHARD_RESULT " + summary not in out):
            failures.append("%s: published %s and %s in the cache, expected %s and %s%s\n%s"
                            % (what, pub, shards(prefix), published, present, " (%s)" % summary if summary else "", out))

    def manifest(name):
        try:
            with open(os.path.join(tag_dir, name[:-3] + ".ranges")) as f:
                return f.read()
        except OSError:
            return "(none)"

    g = lambda n: "%s_%08X.so" % (x_y, n)
    expect("first capture", run("first capture", ["0x80100000"]), [x_y + ".so"], [x_y + ".so"])
    out = run("fuller capture", ["0x80100100"])
    expect("fuller capture of the same bytes", out, [g(1)], [g(1)], "ok=1 failed=0 skipped=0")
    if "F 80100000 " not in manifest(g(1)) or "F 80100100 " not in manifest(g(1)):
        failures.append("the rebuild lacks an entry of the shard or of the capture:\n" + manifest(g(1)))
    expect("nothing new", run("nothing new", ["0x80100100"]), [], [g(1)], "ok=0 failed=0 skipped=1")
    # An entry that gives no function is remembered: no rebuild for it again.
    untranslated = dict(ok_env, FAKE_UNTRANSLATED="80100200")
    expect("untranslatable entry", run("untranslatable", ["0x80100200"], untranslated), [g(2)], [g(2)])
    expect("untranslatable again", run("untranslatable again", ["0x80100200"], untranslated), [], [g(2)],
           "ok=0 failed=0 skipped=1")
    # A build a program has loaded stays until it is let go.
    fd = hold_in_use(tag_dir, g(2))
    out = run("rebuild beside a loaded build", ["0x80100300"])
    expect("rebuild beside a loaded build", out, [g(3)], [g(2), g(3)])
    if "1 kept while a program has them loaded" not in out:
        failures.append("the loaded build was not reported kept:\n" + out)
    os.close(fd)
    expect("loaded build let go", run("let go", ["0x80100300"]), [], [g(3)], "ok=0 failed=0 skipped=1")
    # A manifest that is a FIFO is not read (nor waited on): the shard is rebuilt.
    if os.path.exists(os.path.join(tag_dir, g(3))):
        os.remove(os.path.join(tag_dir, g(3)[:-3] + ".ranges"))
        os.mkfifo(os.path.join(tag_dir, g(3)[:-3] + ".ranges"))
    expect("a FIFO for a manifest", run("fifo", ["0x80100300"]), [g(4)], [g(4)])

    # Byte versions of one region: the 8 newest stay (and one in use).
    versions = [bytes([k]) + WINDOW[1:] for k in range(12)]
    name = lambda k: "00200000_%08X.so" % zlib.crc32(versions[k])
    seeds = ["0x80200000"]
    fd = None
    for k in range(10):
        run("version %d" % k, seeds, data=versions[k], region=0x80200000)
        if k == 0:
            fd = hold_in_use(tag_dir, name(0))
        time.sleep(0.02)   # distinct library times
    expect("ten versions, the first in use", run("again", seeds, data=versions[9], region=0x80200000), [],
           sorted([name(0)] + [name(k) for k in range(2, 10)]), prefix="00200000_")
    os.close(fd)
    # The capture's version counts as the newest: the oldest other one goes.
    run("version 2 again", seeds, data=versions[2], region=0x80200000)
    time.sleep(0.02)
    expect("an eleventh version", run("version 10", seeds, data=versions[10], region=0x80200000), [name(10)],
           sorted([name(2)] + [name(k) for k in range(4, 11)]), prefix="00200000_")
    return failures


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
            ("the digest cannot be written", dict(ok_env, FAKE_SEAL="fail"), None, 1, "ok=0 failed=1 skipped=0",
             False),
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
            if published:
                with open(os.path.join(tag_dir, stem + ".so"), "rb") as f:
                    data = f.read()
                if data[-97:-65] != b"\nvandrosel-native-digest sha256:" or \
                        data[-65:-1].decode() != hashlib.sha256(data[:-97]).hexdigest():
                    problems.append("the published library does not end in its digest")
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
        # A published shard is on the device before its names are.
        rc, out, used = run_case(script, work, "flushed", ok_env, captures, traced=True)
        trace = [line.split(" ", 2)[1:] for line in out.splitlines() if line.startswith("TRACE ")]
        moves = [i for i, t in enumerate(trace) if t[0] == "replace"]
        tag_of = os.path.join(used, "OVERLAY", "gcc", "linux-x64", TAG)
        flushed = len(moves) == 2 and all(["fsync", trace[i][1].split(" ")[0]] in trace[:moves[0]] for i in moves) \
            and ["fsync", tag_of] in trace[moves[1] + 1:]
        if rc != 0 or not flushed:
            failures.append("a shard published without its files and folder flushed: exit %s\n%s" % (rc, out))
        # A capture file that is no regular file is refused at once, naming it.
        fifo, zero = os.path.join(work, "fifo.json"), os.path.join(work, "zero.json")
        os.mkfifo(fifo)
        os.symlink("/dev/zero", zero)
        for path, why in ((fifo, "is a FIFO, not a regular file"), (zero, "is a device or socket, not a regular file")):
            rc, out, _ = run_case(script, work, "not a file", ok_env, captures=path, timeout=20)
            want = ("compile_overlays.py: the capture file %s %s\nPSX_SHARD_RESULT ok=0 failed=1 skipped=0\n"
                    % (path, why))
            if rc != 1 or not out.endswith(want) or "Traceback" in out:
                failures.append("the capture file %s: exit %s\n%s" % (path, rc, out))
        failures += growth_cases(script, work, ok_env)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
