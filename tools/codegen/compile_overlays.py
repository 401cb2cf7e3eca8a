#!/usr/bin/env python3
"""compile_overlays.py - turns the runtime's overlay captures into native
overlay shards in the shard cache, while the game runs.

  compile_overlays.py --captures FILE --game-toml FILE --recompiler EXE
                      --runtime-include DIR --project-root DIR --out-dir DIR
                      [--cps] [--compiler gcc|tcc] [--gcc PATH] [--tcc PATH]

The runtime's compile job starts it with its output as a pipe and reads it
line by line. Steps:

  1. EXE config-hash --game-toml FILE gives the game id, the configuration
     hash and the tag folder name; the shards go to
     OUT/<game id>/<gcc|tcc>/linux-x64/<tag>/, the folder the runtime's
     loader reads for that configuration.
  2. Every window of the capture file with executed code is one shard,
     named X_Y: X the physical address the window begins at, Y the CRC-32
     of its captured bytes (both eight upper-case hex digits). A shard
     whose library is already in the tag folder is skipped.
  3. EXE shard --captures COPY --region X --stem X_Y (COPY: the bytes of
     FILE as step 2 read them, so a newer snapshot the runtime writes
     meanwhile changes nothing) writes X_Y.c and
     X_Y.ranges into a private build folder inside the tag folder (exit 3:
     the window has no translatable entry, skipped); the compiler builds
     X_Y.so there against --runtime-include, up to four at once. Build
     folders an hour old (of runs the runtime killed) are removed.
  4. Publishing: the manifest is renamed into the tag folder first, then the
     library (a loader that sees the library finds its manifest), and
     "PSX_SHARD_PUBLISHED <path of the library>" is printed.

The last line is "PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit status
is 0 only when nothing failed (2 for a bad command line). The compiler is
--tcc's with --compiler tcc (else tcc on PATH), otherwise --gcc's, else gcc,
cc or clang on PATH. Children run from argument lists, never through a
shell. --project-root and --cps are accepted for the runtime's command line
and change nothing here.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

CAPTURE_SCHEMA = "vandrosel overlay capture v3"
ARCH_TAG = "linux-x64"
PUBLISHED_PATH_MAX = 767   # longest path the runtime takes from a published line
EXIT_NOTHING_TO_TRANSLATE = 3   # psx-recomp shard: the window holds no translatable entry
EXIT_FAILED, EXIT_USAGE = 1, 2
COMPILE_JOBS = max(1, min(4, os.cpu_count() or 1))   # compilers running at once


class CompileError(Exception):
    pass


def say(text):
    print(text, flush=True)


def run_child(argv, what):
    """(exit code, output) of a child; its output is echoed indented."""
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    except OSError as e:
        raise CompileError(f"cannot start {what} {argv[0]}: {e.strerror}")
    text = r.stdout.decode("utf-8", "replace")
    for line in text.splitlines():
        say("  " + line)
    return r.returncode, text


#---- the configuration and the captures ----------------------------------------------------------
def safe_component(text):
    """A game id the tag folder path can take as one folder name."""
    return bool(text) and text not in (".", "..") and not any(c in text for c in "/\\\0")


def cache_identity(recompiler, game_toml):
    """(game id, tag folder name) the runtime keys the shard cache by."""
    rc, text = run_child([recompiler, "config-hash", "--game-toml", game_toml], "the recompiler")
    if rc != 0:
        raise CompileError(f"the recompiler's config-hash exited {rc}")
    values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    game_id, tag = values.get("game_id", ""), values.get("tag", "")
    if not safe_component(game_id):
        raise CompileError(f"the game id \"{game_id}\" of {game_toml} cannot name a cache folder")
    if not safe_component(tag) or not tag.startswith("cg"):
        raise CompileError(f"the recompiler printed no tag folder name for {game_toml}")
    return game_id, tag


def capture_windows(path):
    """([(stem, region)] of the capture file's windows with executed code, in
    file order, each stem once; the file's bytes)."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
        doc = json.loads(raw.decode("utf-8"))
    except OSError as e:
        raise CompileError(f"cannot read the capture file {path}: {e.strerror}")
    except ValueError as e:
        raise CompileError(f"the capture file {path} is not JSON: {e}")
    if not isinstance(doc, list):
        raise CompileError(f"the capture file {path} is not a list of windows")
    out, seen = [], set()
    for i, w in enumerate(doc):
        try:
            if w["schema"] != CAPTURE_SCHEMA:
                raise CompileError(f"{path}: window {i} has the schema \"{w['schema']}\", not \"{CAPTURE_SCHEMA}\"")
            region = int(w["load_addr"], 16) & 0x1FFFFFFF
            data = base64.b64decode(w["bytes_b64"], validate=True)
            if len(data) != w["size"]:
                raise CompileError(f"{path}: window {i} holds {len(data)} bytes, its size says {w['size']}")
            executed = w["executed_pcs"] or w["dispatch_entry_pcs"]
        except (KeyError, TypeError, ValueError) as e:
            raise CompileError(f"{path}: window {i} is malformed ({e.__class__.__name__}: {e})")
        if not executed:
            continue
        stem = "%08X_%08X" % (region, zlib.crc32(data))
        if stem not in seen:
            seen.add(stem)
            out.append((stem, region))
    return out, raw


#---- compiling -----------------------------------------------------------------------------------
def pick_compiler(a):
    """(compiler, kind): see the module text."""
    if a.compiler == "tcc":
        if a.tcc and os.path.isfile(a.tcc):
            return a.tcc, "tcc"
        found = shutil.which("tcc")
        if not found:
            raise CompileError(f"--compiler tcc: no tcc at {a.tcc or '(none given)'} and none on PATH")
        return found, "tcc"
    if a.gcc:
        if not os.path.exists(a.gcc):
            raise CompileError(f"--gcc {a.gcc} does not exist")
        return a.gcc, "gcc"
    for name in ("gcc", "cc", "clang"):
        found = shutil.which(name)
        if found:
            return found, "gcc"
    raise CompileError("no compiler: no --gcc and no gcc, cc or clang on PATH")


def compile_argv(compiler, kind, include, src, lib):
    if kind == "tcc":
        return [compiler, "-shared", "-fPIC", "-I", include, src, "-o", lib]
    # -x c: the emitted code is C, also for a C++ driver (compiler.txt may name g++).
    return [compiler, "-x", "c", "-std=c11", "-O2", "-shared", "-fPIC", "-I", include, src,
            "-o", lib]


def emit_one(a, captures, stem, region, work):
    """'emitted', 'skipped' or 'failed': the recompiler's step for one shard."""
    rc, _ = run_child([a.recompiler, "shard", "--captures", captures, "--region", "%08X" % region,
                       "--out", work, "--stem", stem], "the recompiler")
    if rc == EXIT_NOTHING_TO_TRANSLATE:
        return "skipped"
    if rc != 0:
        say(f"compile_overlays.py: {stem}: the recompiler exited {rc}")
        return "failed"
    return "emitted"


def publish(stem, work, tag_dir):
    """'ok' or 'failed': moves a compiled shard into the tag folder, see 4."""
    ranges, lib = (os.path.join(work, stem + ext) for ext in (".ranges", ".so"))
    final = os.path.join(tag_dir, stem + ".so")
    if not os.path.isfile(lib) or not os.path.isfile(ranges):
        say(f"compile_overlays.py: {stem}: the compiler wrote no library")
        return "failed"
    if len(final) > PUBLISHED_PATH_MAX:
        say(f"compile_overlays.py: {stem}: the shard path is longer than {PUBLISHED_PATH_MAX} characters")
        return "failed"
    os.replace(ranges, os.path.join(tag_dir, stem + ".ranges"))   # the manifest first
    os.replace(lib, final)
    say(f"PSX_SHARD_PUBLISHED {final}")
    return "ok"


def remove_stale_build_folders(tag_dir):
    """Build folders of runs that were killed (the runtime kills a running
    job at shutdown) once they are an hour old."""
    try:
        names = os.listdir(tag_dir)
    except OSError:
        return
    now = time.time()
    for n in names:
        p = os.path.join(tag_dir, n)
        try:
            if n.startswith(".build.") and os.path.isdir(p) and now - os.path.getmtime(p) > 3600:
                shutil.rmtree(p, ignore_errors=True)
        except OSError:
            pass


def build_all(a, todo, raw, tag_dir, counts):
    """Emits each shard in turn and compiles up to COMPILE_JOBS at once,
    publishing each as its compiler finishes (in the order they started).
    The recompiler reads a private copy of the capture file's bytes (raw):
    the runtime may replace the file with a newer snapshot meanwhile."""
    try:
        compiler, kind = pick_compiler(a)
    except CompileError as e:
        say(f"compile_overlays.py: {e}")
        counts["failed"] += len(todo)
        return
    os.makedirs(tag_dir, exist_ok=True)
    remove_stale_build_folders(tag_dir)
    work = tempfile.mkdtemp(prefix=".build.", dir=tag_dir)   # same file system: the renames are atomic
    running = []   # (stem, compiler process)
    try:
        captures = os.path.join(work, "overlay_captures.json")
        with open(captures, "wb") as f:
            f.write(raw)
        pending = list(todo)
        while pending or running:
            while pending and len(running) < COMPILE_JOBS:
                stem, region = pending.pop(0)
                try:
                    outcome = emit_one(a, captures, stem, region, work)
                except CompileError as e:
                    say(f"compile_overlays.py: {stem}: {e}")
                    outcome = "failed"
                if outcome != "emitted":
                    counts[outcome] += 1
                    continue
                argv = compile_argv(compiler, kind, a.runtime_include, os.path.join(work, stem + ".c"),
                                    os.path.join(work, stem + ".so"))
                try:
                    running.append((stem, subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                                           stdin=subprocess.DEVNULL)))
                except OSError as e:
                    say(f"compile_overlays.py: {stem}: cannot start the compiler {compiler}: {e.strerror}")
                    counts["failed"] += 1
            if not running:
                continue
            stem, proc = running.pop(0)
            text = proc.communicate()[0].decode("utf-8", "replace")
            for line in text.splitlines():
                say("  " + line)
            if proc.returncode != 0:
                say(f"compile_overlays.py: {stem}: the compiler exited {proc.returncode}")
                counts["failed"] += 1
            else:
                counts[publish(stem, work, tag_dir)] += 1
    finally:
        for _, proc in running:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def compile_all(a):
    """The counts {'ok', 'failed', 'skipped'} of one run."""
    counts = {"ok": 0, "failed": 0, "skipped": 0}
    arch = os.environ.get("PSX_OVERLAY_ARCH_ABI", ARCH_TAG)
    if arch != ARCH_TAG:
        raise CompileError(f"PSX_OVERLAY_ARCH_ABI={arch}: this script builds {ARCH_TAG} shards only")
    if os.environ.get("PSX_OVERLAY_FLAVOR", "0") != "0":
        raise CompileError(f"PSX_OVERLAY_FLAVOR={os.environ['PSX_OVERLAY_FLAVOR']}: only flavour 0 is built")
    game_id, tag = cache_identity(a.recompiler, a.game_toml)
    windows, raw = capture_windows(a.captures)
    tag_dir = os.path.join(os.path.abspath(a.out_dir), game_id, a.compiler, ARCH_TAG, tag)
    todo = []
    for stem, region in windows:
        if os.path.isfile(os.path.join(tag_dir, stem + ".so")):
            counts["skipped"] += 1
        else:
            todo.append((stem, region))
    say(f"compile_overlays.py: {len(windows)} window(s) with executed code, {len(todo)} to build in {tag_dir}")
    if todo:
        build_all(a, todo, raw, tag_dir, counts)
    return counts


def main(argv=None):
    ap = argparse.ArgumentParser(description="Compile overlay captures into native overlay shards.")
    ap.add_argument("--captures", required=True)
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--recompiler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--project-root", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    try:
        a = ap.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else 0
    counts = {"ok": 0, "failed": 0, "skipped": 0}
    try:
        counts = compile_all(a)
    except (CompileError, OSError) as e:
        say(f"compile_overlays.py: {e}")
        counts["failed"] += 1
    say("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" % (counts["ok"], counts["failed"], counts["skipped"]))
    return 0 if counts["failed"] == 0 else EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())
