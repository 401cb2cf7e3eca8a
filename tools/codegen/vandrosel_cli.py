#!/usr/bin/env python3
"""vandrosel_cli.py - the project's code-generation and build commands, run by
the setup host (and by hand).

  generate --project-root R --config G --disc D [--bios B] --gen-marker M [--json-progress]
      Translates the disc's boot EXE with psx-recomp (building the tool first
      when the build folder lacks it; the game's functions in part files of
      about GAME_INSNS_PER_PART instructions) and, for a known retail BIOS
      dump (one of the dumps a BIOS module is built from,
      bios_module_build.py's table), the BIOS, into a temporary folder that
      then replaces R/generated/local; a file whose bytes did not change
      keeps its time. The disc must boot the title's program, the EXE G's
      [game] exe names: a disc of another program is refused naming its
      serial and the title's ([game] id). Exit 0 on success, 3 when the disc
      is not the expected one (no bootable EXE, or not the title's program),
      1 on any other failure.
  ensure-toolchain --project-root R
      Exit 0 when cmake and the C and C++ compilers run: those of the active
      portable pack (VANDROSEL_TOOLCHAIN_DIR / HALVESK_TOOLCHAIN_DIR), else the
      system's.
  rebuild --project-root R --config G --build-dir B --target T --exe-basename E
          (--no-pgo [--prune-after build-intermediates] | --disc D --force-pgo [--pgo-video])
          [--json-progress]
      Configures B when needed (a new folder, flags to change, a translation
      the configuration has not seen) and builds T, through ccache when B is
      new and ccache is there; --prune-after drops what no later build reads.
      The PGO form builds with -fprofile-generate, trains with a bounded
      headless run of D through psx-harness, and builds T again with
      -fprofile-use. With --json-progress the build's "[n/m]" lines become
      phase events whose pct is the share of the job done, and a step that
      runs long without a line gets one each second naming what compiles.

With --json-progress every progress line is one JSON object
({"event":"phase",...}); the last is {"event":"result",...}. Every child is run
from an argument list, never through a shell.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tomllib
import zlib

from bios_module_build import KNOWN_DUMPS   # the retail dumps: the BIOS modules' table

PGO_TRAIN_FRAMES = 1800
DEFAULT_BUILD = os.path.join("build", "release")
# The game's translation goes to part files of about this many instructions
# (as psx-recomp splits a BIOS), so the build compiles them in parallel.
GAME_INSNS_PER_PART = 500


class Progress:
    """The job's lines for the program that started it. When that program
    has gone (its launcher was killed), the job goes on to its end without
    them: a build stopped half-way would leave the build folder in pieces,
    and the lock the job holds says to the next setup that it still runs."""

    def __init__(self, json_mode):
        self.json_mode = json_mode
        self.lock = threading.Lock()   # the build's ticker emits beside the reader
        self.reader_gone = False

    def emit(self, **fields):
        with self.lock:
            if self.reader_gone:
                return
            try:
                if self.json_mode:
                    print(json.dumps(fields, separators=(",", ":"), ensure_ascii=False), flush=True)
                elif fields.get("message"):
                    print("vandrosel: " + fields["message"], flush=True)
            except BrokenPipeError:
                self.reader_gone = True
                # Later writes (and the one flush at exit) go nowhere.
                null = os.open(os.devnull, os.O_WRONLY)
                os.dup2(null, sys.stdout.fileno())
                os.dup2(null, sys.stderr.fileno())
                os.close(null)

    def phase(self, name, pct, message):
        self.emit(event="phase", phase=name, pct=round(pct, 3), message=message)

    def log(self, message):
        self.emit(event="log", message=message)

    def error(self, message):
        self.emit(event="error", message=message)


class DiscRefused(Exception):
    pass


BUILD_STEP = re.compile(r"^\[(\d+)/(\d+)\] ")
SOURCE_FILE = re.compile(r"\.(c|cc|cpp|cxx)$")
LINKER = re.compile(r"(^|/)(c\+\+|g\+\+|gcc|cc|clang\+\+|clang|ld(\.[a-z]+)?|collect2)(-[0-9.]+)?$")
QUIET_SECONDS = 2      # a build step running this long without a line gets ticks
TICK_SECONDS = 1


def descendants(root_pid):
    """(argv, seconds running) of every process below root_pid, from Linux's
    /proc; empty where there is none."""
    try:
        tick = os.sysconf("SC_CLK_TCK")
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
        pids = [p for p in os.listdir("/proc") if p.isdigit()]
    except (OSError, ValueError):
        return []
    parent, started = {}, {}
    for pid in pids:
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parent[int(pid)] = int(fields[1])
            started[int(pid)] = int(fields[19]) / tick
        except (OSError, IndexError, ValueError):
            continue
    children = {}
    for pid, ppid in parent.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], list(children.get(root_pid, []))
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if argv:
            found.append((argv, max(0.0, uptime - started[pid])))
    return found


def running_work(root_pid):
    """What a build below root_pid is doing now: "compiling A, B" or
    "linking X" (each as long as the oldest of them has run), or ""."""
    compiling, linking = {}, {}
    for argv, seconds in descendants(root_pid):
        if "-c" in argv:
            sources = [a for a in argv if SOURCE_FILE.search(a)]
            if sources:
                name = os.path.basename(sources[-1])
                compiling[name] = max(compiling.get(name, 0.0), seconds)
        elif "-o" in argv and LINKER.search(argv[0]) and argv.index("-o") + 1 < len(argv):
            name = os.path.basename(argv[argv.index("-o") + 1])
            linking[name] = max(linking.get(name, 0.0), seconds)
    what = compiling or linking
    if not what:
        return ""
    names = sorted(what, key=lambda n: -what[n])
    shown = ", ".join(names[:2]) + (" and %d more" % (len(names) - 2) if len(names) > 2 else "")
    return "%s %s (%d s)" % ("compiling" if compiling else "linking", shown, int(what[names[0]]))


class BuildTicker:
    """While a build step runs longer than QUIET_SECONDS without printing a
    line (a large translation compiles for a minute), says every
    TICK_SECONDS what runs and for how long, the bar creeping on towards the
    step's end without reaching it: phase events of the phase "running",
    which move the progress dialog and are no line of the build's log."""

    def __init__(self, progress, span, proc):
        self.progress, self.span, self.proc = progress, span, proc
        self.done, self.total = 0, 0
        self.last_line = time.monotonic()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.main, daemon=True)
        self.thread.start()

    def step(self, done, total):
        self.done, self.total, self.last_line = done, total, time.monotonic()

    def line(self):
        self.last_line = time.monotonic()

    def main(self):
        while not self.stop.wait(TICK_SECONDS):
            quiet = time.monotonic() - self.last_line
            if quiet < QUIET_SECONDS:
                continue
            work = running_work(self.proc.pid) or "working"
            creep = quiet / (quiet + 30.0)
            lo, hi = self.span
            if self.total <= 0:   # no step has ended yet: the count is not known
                self.progress.phase("running", lo + (hi - lo) * 0.1 * creep, "Building: " + work)
                continue
            share = min(self.done + creep, self.total) / self.total
            self.progress.phase("running", lo + (hi - lo) * share,
                                "Step %d of %d: %s" % (min(self.done + 1, self.total), self.total, work))

    def close(self):
        self.stop.set()
        self.thread.join()


def run(argv, progress, cwd=None, env=None, tail=None, span=None):
    """Runs argv, relaying its output as log lines; returns the exit code.
    tail (a list) receives the last non-empty line. span (lo, hi): the
    build's "[n/m]" lines are relayed as build phases with pct from lo to hi,
    and a BuildTicker fills the silences of long steps."""
    # The descriptors this process was given beyond the standard three (the
    # setup host's lock on the build folder) reach what it runs, so the lock
    # is held by the build itself; Python's own descriptors are not
    # inheritable.
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", close_fds=False)
    ticker = BuildTicker(progress, span, proc) if span else None
    try:
        for line in proc.stdout:
            line = line.rstrip("\r\n")
            if not line:
                continue
            step = BUILD_STEP.match(line) if span else None
            if step and int(step.group(2)) > 0:
                done, total = min(int(step.group(1)), int(step.group(2))), int(step.group(2))
                ticker.step(done, total)
                progress.phase("build", span[0] + (span[1] - span[0]) * done / total, line[:400])
            else:
                if ticker:
                    ticker.line()
                progress.log(line[:400])
            if tail is not None:
                tail[:] = [line[:400]]
        return proc.wait()
    finally:
        if ticker:
            ticker.close()


def read_config(path):
    with open(path, "rb") as f:
        return tomllib.load(f)


def toolchain_bin():
    for name in ("VANDROSEL_TOOLCHAIN_DIR", "HALVESK_TOOLCHAIN_DIR"):
        root = os.environ.get(name, "")
        if root and os.path.isfile(os.path.join(root, "bin", "cmake")):
            return os.path.join(root, "bin")
    return ""


def tool_env():
    env = dict(os.environ)
    tc = toolchain_bin()
    if tc:
        env["PATH"] = tc + os.pathsep + env.get("PATH", "")
    return env


def build_dir_of(root):
    for name in ("QUILLFERNDRIFTWARDS_BUILD_DIR", "VANDROSEL_BUILD_DIR"):
        if os.environ.get(name):
            return os.environ[name]
    return os.path.join(root, DEFAULT_BUILD)


def adopt_compiler_cache(root):
    """The compiler cache's settings scripts/run.sh and scripts/test.sh give
    it (the cache in R/build/ccache, paths relative to R), for a build this
    process starts without them (the program started on its own)."""
    os.environ.setdefault("CCACHE_DIR", os.path.join(root, "build", "ccache"))
    os.environ.setdefault("CCACHE_BASEDIR", root)
    os.environ.setdefault("CCACHE_NOHASHDIR", "true")


def cmake_configure(root, build, progress, extra=()):
    argv = ["cmake", "-S", root, "-B", build, "-Wno-dev"]
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        argv += ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
        # A new build folder compiles through the compiler cache when there is one.
        if shutil.which("ccache", path=tool_env().get("PATH")):
            argv += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
    argv += list(extra)
    return run(argv, progress, env=tool_env())


def cmake_build(build, targets, progress, span=None):
    argv = ["cmake", "--build", build]
    for t in targets:
        argv += ["--target", t]
    return run(argv, progress, env=tool_env(), span=span)


def ensure_recompiler(root, build, progress):
    exe = os.path.join(build, "bin", "psx-recomp")
    if os.path.isfile(exe) and os.access(exe, os.X_OK):
        return exe
    progress.phase("tool", 0.05, "Building psx-recomp…")
    if cmake_configure(root, build, progress) != 0 or cmake_build(build, ["psx-recomp"], progress) != 0:
        raise RuntimeError("could not build psx-recomp in " + build)
    return exe


def retail_stem(path):
    """The id of the known dump path holds (its backend's stem), or None."""
    size = os.path.getsize(path)
    if size not in {want for _, want in KNOWN_DUMPS.values()}:
        return None
    with open(path, "rb") as f:
        crc = zlib.crc32(f.read(size + 1)) & 0xFFFFFFFF
    return next((stem for stem, (want_crc, want_size) in KNOWN_DUMPS.items() if (crc, size) == (want_crc, want_size)),
                None)


def title_program(game):
    """The title's program as the disc holds it (the last part of [game]
    exe) and the serial the refusal of another disc names ([game] id, else
    the program's name)."""
    exe = game.get("exe", "")
    if not isinstance(exe, str):
        exe = ""
    exe = exe.replace("\\", "/").rsplit("/", 1)[-1]
    serial = game.get("id", "")
    return exe, serial if isinstance(serial, str) and serial else exe


def same_bytes(a, b):
    try:
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x, y = fa.read(1 << 20), fb.read(1 << 20)
                if x != y:
                    return False
                if not x:
                    return True
    except OSError:
        return False


def publish_local(stage, local):
    """Replaces the folder local with stage whole (two renames, so a build
    sees the old translation or the new one, never a mix). A staged file
    whose bytes are those of the published one takes over its modification
    time, so the build compiles only what a generate changed: a second setup
    of the same disc compiles nothing."""
    generated = os.path.dirname(local)
    if os.path.isdir(local) and not os.path.islink(local):
        for name in os.listdir(stage):
            old, new = os.path.join(local, name), os.path.join(stage, name)
            if os.path.isfile(old) and not os.path.islink(old) and same_bytes(old, new):
                st = os.stat(old)
                os.utime(new, ns=(st.st_atime_ns, st.st_mtime_ns))
    old = None
    if os.path.lexists(local):
        old = tempfile.mkdtemp(prefix=".old-", dir=generated)
        os.rename(local, os.path.join(old, "local"))
    os.rename(stage, local)
    if old:
        shutil.rmtree(old, ignore_errors=True)


def cmd_generate(a):
    progress = Progress(a.json_progress)
    root = os.path.abspath(a.project_root)
    marker = a.gen_marker
    if not marker.endswith("_dispatch.c") or "/" in marker or "\\" in marker or marker.startswith("."):
        progress.error("the generation marker must be a <stem>_dispatch.c file name: " + marker)
        return 1
    stem = marker[: -len("_dispatch.c")]
    try:
        game = read_config(a.config).get("game", {})
    except (OSError, tomllib.TOMLDecodeError) as e:
        progress.error("cannot read %s: %s" % (a.config, e))
        return 1
    boot_exe, title_serial = title_program(game)
    seeds = ""
    try:
        seeds = read_config(a.config).get("recompiler", {}).get("seeds", "")
    except (OSError, tomllib.TOMLDecodeError):
        pass
    if seeds and not os.path.isabs(seeds):
        seeds = os.path.join(os.path.dirname(os.path.abspath(a.config)), seeds)
    if not os.path.isfile(a.disc):
        progress.error("the disc image does not exist: " + a.disc)
        return 3
    build = build_dir_of(root)
    generated = os.path.join(root, "generated")
    adopt_compiler_cache(root)
    try:
        recomp = ensure_recompiler(root, build, progress)
        os.makedirs(generated, exist_ok=True)
        stage = tempfile.mkdtemp(prefix=".local-", dir=generated)
        try:
            progress.phase("translate", 0.2, "Translating the disc's boot EXE…")
            argv = [recomp, "game", "--disc", a.disc, "--out", stage, "--stem", stem,
                    "--part-insns", str(GAME_INSNS_PER_PART), "--report", os.path.join(stage, stem + "_report.json")]
            if boot_exe:
                argv += ["--exe-name", boot_exe, "--title-serial", title_serial]
            if seeds and os.path.isfile(seeds):
                argv += ["--seeds", seeds]
            tail = []
            code = run(argv, progress, tail=tail)
            if code == 3:
                why = tail[0] if tail else "the disc holds no bootable EXE%s" % (" named " + boot_exe if boot_exe else "")
                why = why[len("psx-recomp: "):] if why.startswith("psx-recomp: ") else why
                raise DiscRefused(why.replace(a.disc, os.path.basename(a.disc)))   # the player knows the file
            if code != 0:
                raise RuntimeError("psx-recomp game failed (exit %d)" % code)
            bios_stem = retail_stem(a.bios) if a.bios else None
            if bios_stem:
                progress.phase("bios", 0.6, "Translating the retail BIOS…")
                code = run([recomp, "bios", "--rom", a.bios, "--out", stage, "--stem", bios_stem], progress)
                if code != 0:
                    raise RuntimeError("psx-recomp bios failed (exit %d)" % code)
            elif a.bios:
                progress.log("the BIOS is not a known retail dump; the bundled one is used")
            progress.phase("emit", 0.9, "Publishing generated/local…")
            publish_local(stage, os.path.join(generated, "local"))
            stage = None
        finally:
            if stage:
                shutil.rmtree(stage, ignore_errors=True)
    except DiscRefused as e:
        progress.error(str(e))
        return 3
    except (OSError, RuntimeError) as e:
        progress.error("generate failed: " + str(e))
        return 1
    progress.emit(event="result", ok=True, message="generated " + marker, toolchain_bin=toolchain_bin())
    return 0


def runs(argv):
    try:
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=tool_env(), timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def cmd_ensure_toolchain(a):
    tc = toolchain_bin()
    if tc:
        cc = [os.path.join(tc, n) for n in ("clang", "clang++") if os.path.isfile(os.path.join(tc, n))]
        if runs([os.path.join(tc, "cmake"), "--version"]) and cc and all(runs([c, "--version"]) for c in cc):
            return 0
    if runs(["cmake", "--version"]) and runs(["cc", "--version"]) and runs(["c++", "--version"]):
        return 0
    print("vandrosel: no cmake and C/C++ compilers that run", file=sys.stderr)
    return 1


def cached_flags(build, clean=True):
    flags = {}
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                for key in ("CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS"):
                    if line.startswith(key + ":") and "=" in line:
                        flags[key] = line.split("=", 1)[1].rstrip("\n")
    except OSError:
        pass
    if not clean:
        return flags
    # A plain build drops an earlier PGO pass's flags.
    return {k: " ".join(w for w in v.split() if not w.startswith(("-fprofile-", "-Wno-missing-profile",
                                                                    "-Wno-coverage-mismatch")))
            for k, v in flags.items()}


def configure_needed(root, build, base):
    """A plain build configures B again only when it must: a new folder, an
    earlier PGO pass's flags to drop, or a translation in generated/local
    the configuration has not seen (or one it has that is gone). Anything
    else ninja finds by itself (it configures again when a CMakeLists.txt
    or the file list of generated/local changes), and a configuration
    costs seconds a second setup of the same disc need not spend."""
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")) or base != cached_flags(build, clean=False):
        return True
    if not os.path.isfile(os.path.join(build, "CMakeFiles", "cmake.check_cache")):   # never generated
        return True
    # The configuration writes the names of the local/ files it builds.
    try:
        with open(os.path.join(build, "generated", "local_translation.txt"), encoding="utf-8") as f:
            seen = set(line.strip() for line in f if line.strip())
    except OSError:
        return True
    local = os.path.join(root, "generated", "local")
    names = os.listdir(local) if os.path.isdir(local) else []
    now = set(n for n in names if n.endswith(".c")) if any(n.endswith("_dispatch.c") for n in names) else set()
    return now != seen


def flag_args(base, extra):
    return ["-D%s=%s" % (k, (base.get(k, "") + " " + extra).strip()) for k in ("CMAKE_C_FLAGS", "CMAKE_CXX_FLAGS")]


def prune_intermediates(root, build):
    """Drops what no later build reads: the profiles of an earlier PGO pass
    (a plain build drops their flags) and the staging folders an interrupted
    generate left beside generated/local. The objects of the translation
    stay: with them a build after a generate that changed nothing compiles
    nothing, which is what makes a second setup of the same disc fast."""
    shutil.rmtree(os.path.join(build, "pgo-profile"), ignore_errors=True)
    generated = os.path.join(root, "generated")
    try:
        names = os.listdir(generated)
    except OSError:
        return
    for name in names:
        path = os.path.join(generated, name)
        if name.startswith((".local-", ".old-")) and os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)


def cmd_rebuild(a):
    progress = Progress(a.json_progress)
    root = os.path.abspath(a.project_root)
    build = os.path.abspath(a.build_dir)
    base = cached_flags(build)
    adopt_compiler_cache(root)
    if not a.force_pgo:
        if configure_needed(root, build, base):
            progress.phase("configure", 0.02, "Configuring " + build + "…")
            if cmake_configure(root, build, progress, flag_args(base, "") if base else ()) != 0:
                progress.error("configuring " + build + " failed")
                return 1
        progress.phase("build", 0.05, "Building " + a.target + "…")
        if cmake_build(build, [a.target], progress, span=(0.05, 0.98)) != 0:
            progress.error("building " + a.target + " failed")
            return 1
        if a.prune_after == "build-intermediates":
            prune_intermediates(root, build)
        progress.emit(event="result", ok=True, message="built " + a.target, toolchain_bin=toolchain_bin())
        return 0
    if not a.disc or not os.path.isfile(a.disc):
        progress.error("the PGO build needs --disc with a disc image")
        return 1
    profile = os.path.join(build, "pgo-profile")
    shutil.rmtree(profile, ignore_errors=True)
    gen = "-fprofile-generate=" + profile
    progress.phase("instrument", 0.02, "PGO: instrumented build…")
    if cmake_configure(root, build, progress, flag_args(base, gen)) != 0:
        return 1
    if cmake_build(build, [a.target, "psx-harness"], progress, span=(0.02, 0.45)) != 0:
        progress.error("the instrumented build failed")
        return 1
    progress.phase("train", 0.45, "PGO: training on " + a.disc + "…")
    harness = os.path.join(build, "bin", "psx-harness")
    # The harness ends a run at its frame cap with exit code 124.
    if run([harness, "--disc", a.disc, "--max-frames", str(PGO_TRAIN_FRAMES)], progress, cwd=build) not in (0, 124):
        progress.error("the PGO training run failed")
        return 1
    use = "-fprofile-use=%s -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch" % profile
    progress.phase("optimize", 0.55, "PGO: optimized build…")
    if cmake_configure(root, build, progress, flag_args(base, use)) != 0:
        return 1
    # The harness is rebuilt too, so no instrumented program stays behind.
    if cmake_build(build, [a.target, "psx-harness"], progress, span=(0.55, 0.98)) != 0:
        progress.error("the optimized build failed")
        return 1
    progress.emit(event="result", ok=True, message="built " + a.target + " with PGO", toolchain_bin=toolchain_bin())
    return 0


def main(argv):
    p = argparse.ArgumentParser(prog="vandrosel_cli.py")
    sub = p.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios", default="")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--json-progress", action="store_true")
    e = sub.add_parser("ensure-toolchain")
    e.add_argument("--project-root", required=True)
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--prune-after", choices=["build-intermediates"])
    r.add_argument("--disc", default="")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--json-progress", action="store_true")
    a = p.parse_args(argv)
    if a.command == "generate":
        return cmd_generate(a)
    if a.command == "ensure-toolchain":
        return cmd_ensure_toolchain(a)
    if a.force_pgo and a.no_pgo:
        p.error("--force-pgo and --no-pgo exclude each other")
    return cmd_rebuild(a)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
