#!/usr/bin/env python3
"""trace_flushes.py - runs a Python script with its flushes and renames
traced, for the tests of the scripts that publish files:

    trace_flushes.py SCRIPT [ARG ...]

Every os.fsync prints "TRACE fsync PATH" and every os.replace "TRACE replace
SRC DST" to standard error before it happens (PATH: the file the descriptor
is open on); the script otherwise runs as it would.
"""
import os
import runpy
import sys


def main():
    real_fsync, real_replace = os.fsync, os.replace

    def fsync(fd):
        print("TRACE fsync %s" % os.readlink("/proc/self/fd/%d" % fd), file=sys.stderr, flush=True)
        return real_fsync(fd)

    def replace(src, dst, **kw):
        print("TRACE replace %s %s" % (os.path.abspath(src), os.path.abspath(dst)), file=sys.stderr, flush=True)
        return real_replace(src, dst, **kw)

    os.fsync, os.replace = fsync, replace
    sys.argv = sys.argv[1:]
    runpy.run_path(sys.argv[0], run_name="__main__")


if __name__ == "__main__":
    main()
