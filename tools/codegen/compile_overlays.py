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
  2. The capture file is read when it is a regular file of at most 256 MiB
     (opened without waiting: a FIFO in its place is refused at once).
     Every window of the capture file with executed code is one shard of
     the region X (the physical address the window begins at) and the byte
     version Y (the CRC-32 of its captured bytes), both eight upper-case hex
     digits: X_Y.so, and X_Y_G.so for its rebuilds (G = 1, 2, ... in eight
     hex digits). A shard is built when the tag folder holds none of X_Y;
     rebuilt, as the next G, when the window's dispatch entries hold one
     the latest shard of X_Y was not built from (its manifest's F records
     and "# untranslated entry" lines, read only when the manifest is a
     regular file of at most 16 MiB), from those entries and the window's;
     otherwise skipped (its library's time is set to now: the version is in
     use). A rebuild has a name of its own, so a runtime that loaded the
     shard before loads the rebuild beside it (nothing it runs is replaced).
  3. EXE shard --captures COPY --region X --stem X_Y[_G] [--entries E]
     (COPY: the bytes of FILE as step 2 read them, so a newer snapshot the
     runtime writes meanwhile changes nothing; E: the entries the shard
     keeps) writes the source and the manifest into a private build folder
     inside the tag folder (exit 3: the window has no translatable entry,
     skipped); the compiler builds the library there against
     --runtime-include, up to four at once. Build folders an hour old (of
     runs the runtime killed) are removed.
  4. Publishing: EXE seal writes the digest the runtime checks before it
     loads a shard at the end of the library (a shard without it, or whose
     bytes no longer match it, is refused and removed from the cache), both
     files are flushed to the device, the manifest is renamed into the tag
     folder first, then the library (a loader that sees the library finds
     its manifest), the folder is flushed, and
     "PSX_SHARD_PUBLISHED <path of the library>" is printed.
  5. Bounding the cache: a region keeps its 8 newest byte versions, by
     their libraries' times (the capture's own is the newest: just built,
     or its time set to now), and a version only its latest build. The rest
     is removed, library first, except what a running program has loaded:
     the runtime holds a shared record lock on one byte of the folder's
     .shards-in-use file for every shard it loads (the byte at the 32-bit
     FNV-1a hash of the shard's file name with its top bit cleared), and a
     shard is removed only under an exclusive lock of its byte, which fails
     while one is held.

The last line is "PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit status
is 0 only when nothing failed (2 for a bad command line). The compiler is
--tcc's with --compiler tcc (else tcc on PATH), otherwise --gcc's, else gcc,
cc or clang on PATH. Children run from argument lists, never through a
shell. --project-root and --cps are accepted for the runtime's command line
and change nothing here.
"""
import argparse
import base64
import fcntl
import json
import os
import re
import shutil
import stat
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
VERSIONS_KEPT = 8   # byte versions of one region the cache keeps
MANIFEST_MAX_BYTES = 16 << 20   # the runtime's bound on a manifest
CAPTURE_FILE_MAX_BYTES = 256 << 20   # the recompiler's bound on a capture file
IN_USE_FILE = ".shards-in-use"
SHARD_NAME = re.compile(r"^([0-9A-Fa-f]{8})_([0-9A-Fa-f]{8})(?:_([0-9A-Fa-f]{8}))?\.so$")
MANIFEST_ENTRY = re.compile(r"^[ \t]*(?:F|# untranslated entry)[ \t]+([0-9A-Fa-f]{1,8})(?:[ \t]|$)")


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


def read_regular(path, what, limit):
    """The bytes of the file at path, opened without waiting (a FIFO in its
    place never holds the script) and read only when it is a regular file of
    at most limit bytes, counted as they are read as well (a file that grows
    meanwhile); a CompileError naming it otherwise."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as e:
        raise CompileError(f"cannot read {what} {path}: {e.strerror}")
    try:
        st = os.fstat(fd)
        if stat.S_ISFIFO(st.st_mode):
            raise CompileError(f"{what} {path} is a FIFO, not a regular file")
        if not stat.S_ISREG(st.st_mode):
            raise CompileError(f"{what} {path} is a device or socket, not a regular file")
        if st.st_size > limit:
            raise CompileError(f"{what} {path} is larger than {limit >> 20} MiB")
        os.set_blocking(fd, True)
        with os.fdopen(os.dup(fd), "rb") as f:
            raw = f.read(limit + 1)
    except OSError as e:
        raise CompileError(f"cannot read {what} {path}: {e.strerror}")
    finally:
        os.close(fd)
    if len(raw) > limit:
        raise CompileError(f"{what} {path} is larger than {limit >> 20} MiB")
    return raw


def capture_windows(path):
    """([(region, crc, seeds)] of the capture file's windows with executed
    code, in file order, each (region, crc) once; the file's bytes)."""
    raw = read_regular(path, "the capture file", CAPTURE_FILE_MAX_BYTES)
    try:
        doc = json.loads(raw.decode("utf-8"))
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
            seeds = {int(a, 16) for a in w["seeds"]}
        except (KeyError, TypeError, ValueError) as e:
            raise CompileError(f"{path}: window {i} is malformed ({e.__class__.__name__}: {e})")
        if not executed:
            continue
        key = (region, zlib.crc32(data))
        if key not in seen:
            seen.add(key)
            out.append((region, key[1], seeds))
    return out, raw


#---- the shards in the cache ---------------------------------------------------------------------
def cached_shards(tag_dir):
    """{(region, crc): [(build, file name, time)]} of the libraries in the tag folder."""
    out = {}
    try:
        names = os.listdir(tag_dir)
    except OSError:
        return out
    for n in names:
        m = SHARD_NAME.match(n)
        if not m:
            continue
        try:
            when = os.stat(os.path.join(tag_dir, n)).st_mtime_ns
        except OSError:
            continue
        key = (int(m.group(1), 16), int(m.group(2), 16))
        out.setdefault(key, []).append((int(m.group(3), 16) if m.group(3) else 0, n, when))
    for builds in out.values():
        builds.sort()
    return out


def stem_of(region, crc, build):
    return "%08X_%08X" % (region, crc) + ("_%08X" % build if build else "")


def manifest_entries(path):
    """The entries a shard was built from (its manifest's F records and
    untranslated entries), or None when the manifest cannot be read: not a
    regular file of at most MANIFEST_MAX_BYTES (opened without waiting, as
    the runtime opens it), or not text."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or st.st_size > MANIFEST_MAX_BYTES:
            return None
        with os.fdopen(os.dup(fd), "rb") as f:
            text = f.read(MANIFEST_MAX_BYTES + 1)
    except OSError:
        return None
    finally:
        os.close(fd)
    if len(text) > MANIFEST_MAX_BYTES:
        return None
    try:
        lines = text.decode("ascii").splitlines()
    except UnicodeDecodeError:
        return None
    return {int(m.group(1), 16) for m in map(MANIFEST_ENTRY.match, lines) if m}


def plan(windows, tag_dir):
    """([(stem, region, entries kept or None)] to build, how many are skipped)."""
    shards = cached_shards(tag_dir)
    todo, skipped = [], 0
    for region, crc, seeds in windows:
        builds = shards.get((region, crc))
        if not builds:
            todo.append((stem_of(region, crc, 0), region, None))
            continue
        build, name, _ = builds[-1]
        built = manifest_entries(os.path.join(tag_dir, name[:-3] + ".ranges"))
        if built is not None and seeds <= built:
            skipped += 1
            try:
                os.utime(os.path.join(tag_dir, name))
            except OSError:
                pass
            continue
        todo.append((stem_of(region, crc, build + 1), region, sorted(built or ())))
    return todo, skipped


def fnv1a32(text):
    h = 0x811C9DC5
    for b in text.encode():
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def remove_unless_in_use(tag_dir, lock_fd, name):
    """True when the shard's files are gone; False while a program has it
    loaded (its byte of the in-use file is locked)."""
    at = fnv1a32(name) & 0x7FFFFFFF
    try:
        fcntl.lockf(lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, at)
    except OSError:
        return False
    try:
        for ext in (".so", ".ranges"):   # the library first: no loader finds it without its manifest
            try:
                os.remove(os.path.join(tag_dir, name[:-3] + ext))
            except FileNotFoundError:
                pass
    finally:
        fcntl.lockf(lock_fd, fcntl.LOCK_UN, 1, at)
    return True


def bound_cache(tag_dir):
    """Bounds the cache as the module text says; returns (removed, kept in use)."""
    by_region = {}
    for (region, _), builds in cached_shards(tag_dir).items():
        by_region.setdefault(region, []).append((max(b[2] for b in builds), builds))
    doomed = []
    for versions in by_region.values():
        versions.sort(key=lambda v: v[0], reverse=True)
        for i, (_, builds) in enumerate(versions):
            doomed += [b[1] for b in (builds if i >= VERSIONS_KEPT else builds[:-1])]
    if not doomed:
        return 0, 0
    try:
        lock_fd = os.open(os.path.join(tag_dir, IN_USE_FILE), os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                          0o600)
    except OSError as e:
        say(f"compile_overlays.py: cannot open {os.path.join(tag_dir, IN_USE_FILE)}: {e.strerror}; nothing removed")
        return 0, len(doomed)
    try:
        removed = sum(1 for n in doomed if remove_unless_in_use(tag_dir, lock_fd, n))
    finally:
        os.close(lock_fd)
    return removed, len(doomed) - removed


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


def emit_one(a, captures, stem, region, kept, work):
    """'emitted', 'skipped' or 'failed': the recompiler's step for one shard."""
    argv = [a.recompiler, "shard", "--captures", captures, "--region", "%08X" % region, "--out", work, "--stem", stem]
    if kept:
        entries = os.path.join(work, stem + ".entries")
        with open(entries, "w") as f:
            f.write("".join("%08X\n" % e for e in kept))
        argv[4:4] = ["--entries", entries]
    rc, _ = run_child(argv, "the recompiler")
    if rc == EXIT_NOTHING_TO_TRANSLATE:
        return "skipped"
    if rc != 0:
        say(f"compile_overlays.py: {stem}: the recompiler exited {rc}")
        return "failed"
    return "emitted"


def flush_to_disk(path):
    """Flushes the file (or folder) at path to the device."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def publish(recompiler, stem, work, tag_dir):
    """'ok' or 'failed': seals a compiled shard and moves it into the tag
    folder, see 4."""
    ranges, lib = (os.path.join(work, stem + ext) for ext in (".ranges", ".so"))
    final = os.path.join(tag_dir, stem + ".so")
    if not os.path.isfile(lib) or not os.path.isfile(ranges):
        say(f"compile_overlays.py: {stem}: the compiler wrote no library")
        return "failed"
    if len(final) > PUBLISHED_PATH_MAX:
        say(f"compile_overlays.py: {stem}: the shard path is longer than {PUBLISHED_PATH_MAX} characters")
        return "failed"
    rc, _ = run_child([recompiler, "seal", lib], "the recompiler")
    if rc != 0:
        say(f"compile_overlays.py: {stem}: the recompiler's seal exited {rc}")
        return "failed"
    for path in (ranges, lib):   # on the device before their names are: a power cut leaves no half shard
        flush_to_disk(path)
    os.replace(ranges, os.path.join(tag_dir, stem + ".ranges"))   # the manifest first
    os.replace(lib, final)
    flush_to_disk(tag_dir)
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
                stem, region, kept = pending.pop(0)
                try:
                    outcome = emit_one(a, captures, stem, region, kept, work)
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
                counts[publish(a.recompiler, stem, work, tag_dir)] += 1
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
    todo, counts["skipped"] = plan(windows, tag_dir)
    rebuilds = sum(1 for t in todo if t[2] is not None)
    say(f"compile_overlays.py: {len(windows)} window(s) with executed code, {len(todo)} to build "
        f"({rebuilds} with entries their shard lacks) in {tag_dir}")
    if todo:
        build_all(a, todo, raw, tag_dir, counts)
    removed, in_use = bound_cache(tag_dir)
    if removed or in_use:
        say(f"compile_overlays.py: {removed} old shard(s) removed, {in_use} kept while a program has them loaded")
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
