#!/usr/bin/env python3
"""Runs tools/codegen/vandrosel_cli.py rebuild against a stand-in cmake (a
toolchain folder of its own: cmake, ccache, and a compiler that runs until
the test lets it end):

- a new build folder is configured with ccache as the compiler launcher
  when ccache is on the toolchain's PATH;
- while a slow compile runs before the first "[n/m]" line and between two
  of them, the progress goes on: phase events name the file being compiled
  with the seconds it has run, their pct rising from the last one's and
  never reaching the next one's (each compile ends once two of them named
  it, however long a busy machine takes to say so);
- the prune step drops an earlier PGO pass's profiles and the staging
  folders an interrupted generate left, and keeps generated/local;
- a configured folder is configured again only when generated/local holds
  other files than the configuration says it builds (or it says nothing);
- a rebuild whose reader has gone (its launcher was killed) builds to its
  end and exits 0, and the lock it was given is held by the build's own
  commands: a new take of it fails while the build runs.

  cli_rebuild_check.py CLI
"""
import fcntl
import json
import os
import re
import subprocess
import sys
import tempfile

FAKE_CMAKE = r"""#!/bin/sh
printf '%s\n' "$*" >> "$(dirname "$0")/../cmake.args"
[ "$1" = --build ] || exit 0
[ -f "$(dirname "$0")/../slow" ] || exit 0
/bin/sh "$(dirname "$0")/slowcc" -o generated/first.c.o -c /src/generated/local/first_part.c
echo "[1/3] Building C object generated/first.c.o"
/bin/sh "$(dirname "$0")/slowcc" -o generated/slow_full.c.o -c /src/generated/local/slow_full.c
echo "[2/3] Building C object generated/slow_full.c.o"
echo "[3/3] Linking CXX executable bin/vandrosel"
ls /proc/$$/fd > "$(dirname "$0")/../build.fds"
touch "$(dirname "$0")/../built"
"""
# A compile that lasts until the test lets it end (the file go-<source's
# name> beside the toolchain's bin/), two minutes at most.
SLOW_CC = r"""#!/bin/sh
for a; do src=$a; done
go="$(dirname "$0")/../go-$(basename "$src")"
n=0
until [ -e "$go" ]; do
    n=$((n + 1)); [ $n -le 600 ] || exit 1
    sleep 0.2
done
"""
SLOW_SOURCES = ("first_part.c", "slow_full.c")   # in the order the stand-in cmake compiles them


def let_compile_end(pack, name):
    open(os.path.join(pack, "go-" + name), "w").close()


def main(cli):
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        pack, root = os.path.join(tmp, "pack"), os.path.join(tmp, "root")
        build = os.path.join(root, "build", "release")
        os.makedirs(os.path.join(pack, "bin"))
        for name, text in (("cmake", FAKE_CMAKE), ("slowcc", SLOW_CC), ("ccache", "#!/bin/sh\nexec \"$@\"\n")):
            path = os.path.join(pack, "bin", name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        for d in (os.path.join(build, "pgo-profile"), os.path.join(root, "generated", ".local-x1"),
                  os.path.join(root, "generated", "local")):
            os.makedirs(d)
        with open(os.path.join(root, "game.toml"), "w") as f:
            f.write('[game]\nname = "t"\n')
        env = dict(os.environ, VANDROSEL_TOOLCHAIN_DIR=pack)

        rebuild_argv = [sys.executable, cli, "rebuild", "--project-root", root, "--config",
                        os.path.join(root, "game.toml"), "--build-dir", build, "--target", "vandrosel",
                        "--exe-basename", "vandrosel", "--no-pgo", "--prune-after", "build-intermediates",
                        "--json-progress"]

        def rebuild():
            return subprocess.run(rebuild_argv, env=env, capture_output=True, text=True, timeout=300)

        open(os.path.join(pack, "slow"), "w").close()
        code, out, events = slow_rebuild(rebuild_argv, env, pack)
        os.remove(os.path.join(pack, "slow"))
        if code != 0:
            failures.append("rebuild: exit %d\n%s" % (code, out))

        with open(os.path.join(pack, "cmake.args")) as f:
            configure = f.readline()
        if "-DCMAKE_C_COMPILER_LAUNCHER=ccache" not in configure or "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache" not in configure:
            failures.append("the new build folder was configured without ccache: " + configure)

        build_phases = [e for e in events if e.get("event") == "phase" and e.get("phase") in ("build", "running")]
        steps = [i for i, e in enumerate(build_phases) if e.get("message", "").startswith("[")]
        if len(steps) != 3 or steps[0] == 0:
            failures.append("want the build's start and its three step lines as build phases, have %s\n%s"
                            % (steps, out))
        else:
            # Before the first step ends (the count not known yet), then between two steps.
            for first, last, name in ((0, steps[0], "first_part.c"), (steps[0], steps[1], "slow_full.c")):
                lo, hi = build_phases[first]["pct"], build_phases[last]["pct"]
                ticks = build_phases[first + 1:last]
                named = [e for e in ticks if e["phase"] == "running" and
                         re.search(r"compiling %s \(\d+ s\)" % re.escape(name), e.get("message", ""))]
                pcts = [e["pct"] for e in ticks]
                if len(named) < 2:
                    failures.append("the slow compile of %s was not named while it ran: %s" % (name, ticks))
                elif pcts != sorted(pcts) or pcts[-1] <= pcts[0] or not (lo < pcts[0] and pcts[-1] < hi):
                    failures.append("the bar did not creep on between %s and %s: %s" % (lo, hi, pcts))

        left = sorted(os.listdir(os.path.join(root, "generated")))
        if os.path.exists(os.path.join(build, "pgo-profile")) or left != ["local"]:
            failures.append("the prune step left %s (generated/: %s)" % (os.listdir(build), left))

        # A configured folder (what cmake leaves, with the object folder of a
        # translation it built once) and a translation in generated/local.
        os.makedirs(os.path.join(build, "CMakeFiles"), exist_ok=True)
        os.makedirs(os.path.join(build, "generated", "CMakeFiles", "vandrosel_local_translation.dir"))
        open(os.path.join(build, "CMakeFiles", "cmake.check_cache"), "w").close()
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_C_FLAGS:STRING=-O2\nCMAKE_CXX_FLAGS:STRING=-O2\n")
        for name in ("T_dispatch.c", "T_part_00.c"):
            open(os.path.join(root, "generated", "local", name), "w").close()
        seen = os.path.join(build, "generated", "local_translation.txt")
        for why, text, configures in (("it builds those files", "T_dispatch.c\nT_part_00.c\n", False),
                                      ("it was made before the generate", "", True),
                                      ("it builds other files", "T_dispatch.c\nT_full.c\n", True),
                                      ("it says nothing", None, True)):
            if text is None:
                os.remove(seen)
            else:
                with open(seen, "w") as f:
                    f.write(text)
            os.remove(os.path.join(pack, "cmake.args"))
            p = rebuild()
            with open(os.path.join(pack, "cmake.args")) as f:
                calls = f.read().splitlines()
            configured = any(c.startswith("-S ") for c in calls)
            if p.returncode != 0 or configured != configures:
                failures.append("when the configuration's list of local files says %s: %s (exit %d)\n%s"
                                % (why, "configured" if configured else "not configured", p.returncode, calls))
        failures += reader_gone(rebuild_argv, env, pack, os.path.join(tmp, "rebuild.lock"))
    for f in failures:
        print(f)
    return 1 if failures else 0


def slow_rebuild(argv, env, pack):
    """The rebuild with the two slow compiles, read as it runs: each compile
    is let end once two of the progress's ticks have named it. The exit
    code, the output and its events."""
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines, events, waiting, named = [], [], list(SLOW_SOURCES), 0
    for line in p.stdout:
        lines.append(line)
        if not line.startswith("{"):
            continue
        e = json.loads(line)
        events.append(e)
        if waiting and e.get("phase") == "running" and re.search(
                r"compiling %s \(\d+ s\)" % re.escape(waiting[0]), e.get("message", "")):
            named += 1
            if named == 2:
                let_compile_end(pack, waiting.pop(0))
                named = 0
    return p.wait(timeout=300), "".join(lines), events


def lock_free(path):
    fd = os.open(path, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


def reader_gone(argv, env, pack, lock_path):
    """The rebuild started with the lock, its output read until the build
    runs, then its reader closed: the build goes on to its end under the
    lock, with the lock's descriptor among its commands' own."""
    failures = []
    for name in ("built", "build.fds") + tuple("go-" + s for s in SLOW_SOURCES):
        if os.path.exists(os.path.join(pack, name)):
            os.remove(os.path.join(pack, name))
    open(os.path.join(pack, "slow"), "w").close()
    lock = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, pass_fds=(lock,))
    os.close(lock)   # the rebuild holds it alone now
    while b'"phase":"build"' not in (p.stdout.readline() or b'"phase":"build"'):
        pass
    p.stdout.close()
    held = not lock_free(lock_path)   # the first compile waits for its end
    for name in SLOW_SOURCES:
        let_compile_end(pack, name)
    code = p.wait(timeout=300)
    os.remove(os.path.join(pack, "slow"))
    try:
        with open(os.path.join(pack, "build.fds")) as f:
            fds = f.read().split()
    except OSError:
        fds = []
    if code != 0 or not os.path.exists(os.path.join(pack, "built")):
        failures.append("the rebuild whose reader went did not build to its end (exit %d)" % code)
    if not held or str(lock) not in fds:
        failures.append("the lock was not held by the build's commands (held: %s, their descriptors: %s)"
                        % (held, fds))
    if not lock_free(lock_path):
        failures.append("the lock is still held after the rebuild ended")
    return failures


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:2]))
