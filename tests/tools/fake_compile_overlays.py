#!/usr/bin/env python3
"""A stand-in for the overlay compile script: prints what a compile run
prints, in the form the first argument names, and exits as it would.

  ok        a clean summary, exit 0
  retried   a summary with an extra pair and a carriage return, exit 0
  nolf      a clean summary, then a last line without a line feed
  exit1     a clean summary, exit 1
  broken    what the compile script prints when the recompiler cannot read
            the configuration: its line, the script's, a failed summary, exit 1
  longpath  a published path of 768 characters, then a clean summary
  publish   every further argument announced as a published shard in one
            write, then a summary counting them, exit 0
  silent    nothing at all, exit 0
  hang      starts a grandchild, writes both process ids to argv[2], sleeps
  env       writes the job's variables and the temporary folder to argv[2]
"""
import os
import subprocess
import sys
import tempfile
import time

SUMMARY = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"


def main():
    mode = sys.argv[1]
    out = sys.stdout
    if mode == "ok":
        out.write("compiling\n" + SUMMARY)
    elif mode == "retried":
        out.write("PSX_SHARD_RESULT ok=3 failed=0 skipped=1 retried=2\r\n")
    elif mode == "nolf":
        out.write(SUMMARY + "done")
    elif mode == "exit1":
        out.write(SUMMARY)
        out.flush()
        return 1
    elif mode == "broken":
        out.write("  psx-recomp: game.toml: [game] exe names a file that does not exist: GAME.EXE\n"
                  "compile_overlays.py: the recompiler's config-hash exited 1\n"
                  "PSX_SHARD_RESULT ok=0 failed=1 skipped=0\n")
        out.flush()
        return 1
    elif mode == "longpath":
        out.write("PSX_SHARD_PUBLISHED /" + "a" * 767 + "\n" + SUMMARY)
    elif mode == "publish":
        paths = sys.argv[2:]
        out.write("".join("PSX_SHARD_PUBLISHED %s\n" % p for p in paths) +
                  "PSX_SHARD_RESULT ok=%d failed=0 skipped=0\n" % len(paths))
    elif mode == "silent":
        pass
    elif mode == "hang":
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
        with open(sys.argv[2] + ".part", "w") as f:
            f.write("%d %d\n" % (os.getpid(), child.pid))
        os.rename(sys.argv[2] + ".part", sys.argv[2])
        out.write("waiting\n")
        out.flush()
        time.sleep(600)
    elif mode == "env":
        names = ["PSX_OVERLAY_CACHE_DIR", "PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_LIVE_AUTOCOMPILE",
                 "PSX_OVERLAY_FLAVOR", "PSX_OVERLAY_ARCH_ABI", "TMPDIR", "TEMP", "TMP"]
        with open(sys.argv[2], "w") as f:
            for n in names:
                f.write("%s=%s\n" % (n, os.environ.get(n, "<unset>")))
            f.write("gettempdir=%s\n" % tempfile.gettempdir())
            f.write("cwd=%s\n" % os.getcwd())
        out.write(SUMMARY)
    else:
        sys.stderr.write("unknown mode %s\n" % mode)
        return 2
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
