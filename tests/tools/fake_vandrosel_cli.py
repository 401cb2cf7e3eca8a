#!/usr/bin/env python3
"""A stand-in for tools/codegen/vandrosel_cli.py in the setup host's tests.

It appends its arguments (one JSON list per run) to $FAKE_CLI_LOG and acts by
$FAKE_CLI_MODE:
  generate: "ok" (default) writes generated/local/<marker> holding nothing
            but the marker's stem and exits 0; "progress" prints the lines
            of $FAKE_CLI_LINES (separated by "|") and exits 0; "fail3"
            prints them and exits 3.
  ensure-toolchain: exit 0.
  rebuild: prints the lines of $FAKE_CLI_LINES, then by mode: "ok" writes
            <build>/bin/$FAKE_PUBLISH (a script noting its arguments in
            <build>/started) and the published-name file naming it and exits
            0; "fail" removes <build>/bin/<exe-basename> (a link that failed
            half-way) and exits 1; "stop" leaves it (a compile failed before
            the link) and exits 1; "busy" says the program file is busy (a
            linker that cannot replace a running program) and exits 1;
            "watch_log" waits (up to 5 s) until <build>/vandrosel_rebuild.log
            holds the last line it printed (a JSON line's message), then
            acts as "ok", or exits 1 when it never does; "hold" writes
            <build>/held (naming the file its descriptor 3 is open on) and
            waits (up to 30 s) until <build>/go exists, then acts as "ok".
"""
import json
import os
import sys
import time


def opt(args, name):
    return args[args.index(name) + 1] if name in args else ""


def main(args):
    log = os.environ.get("FAKE_CLI_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(args) + "\n")
    mode = os.environ.get("FAKE_CLI_MODE", "ok")
    cmd = args[0] if args else ""
    if cmd == "generate":
        lines = os.environ.get("FAKE_CLI_LINES", "")
        for line in lines.split("|") if lines else []:
            print(line, flush=True)
        if mode == "fail3":
            return 3
        root = opt(args, "--project-root")
        marker = opt(args, "--gen-marker")
        os.makedirs(os.path.join(root, "generated", "local"), exist_ok=True)
        with open(os.path.join(root, "generated", "local", marker), "w") as f:
            f.write("// " + marker + "\n")
        return 0
    if cmd == "ensure-toolchain":
        return 0
    if cmd == "rebuild":
        build = opt(args, "--build-dir")
        target = opt(args, "--target")
        lines = os.environ.get("FAKE_CLI_LINES", "")
        for line in lines.split("|") if lines else []:
            print(line, flush=True)
        if mode == "stop":
            return 1
        if mode == "watch_log":
            last = lines.split("|")[-1] if lines else ""
            if last.startswith("{"):   # the log holds a JSON line's message
                last = json.loads(last).get("message", last)
            log = os.path.join(build, "vandrosel_rebuild.log")
            deadline = time.monotonic() + 5
            while not os.path.isfile(log) or last not in open(log, encoding="utf-8", errors="replace").read():
                if time.monotonic() > deadline:
                    print("the log does not hold the line printed last", flush=True)
                    return 1
                time.sleep(0.05)
        if mode == "hold":
            try:
                third = os.readlink("/proc/self/fd/3")
            except OSError:
                third = "none"
            # Written whole under another name first: the test reads it as
            # soon as the name exists.
            with open(os.path.join(build, "held.part"), "w") as f:
                f.write(third + "\n")
            os.replace(os.path.join(build, "held.part"), os.path.join(build, "held"))
            deadline = time.monotonic() + 30
            while not os.path.exists(os.path.join(build, "go")) and time.monotonic() < deadline:
                time.sleep(0.02)
        if mode == "fail":
            exe = os.path.join(build, "bin", opt(args, "--exe-basename"))
            if os.path.exists(exe):
                os.remove(exe)
            return 1
        if mode == "busy":
            print("/usr/bin/ld: cannot open output file bin/vandrosel: Text file busy", flush=True)
            return 1
        name = os.environ.get("FAKE_PUBLISH", "")
        os.makedirs(os.path.join(build, "bin"), exist_ok=True)
        if name:
            with open(os.path.join(build, "vandrosel_exe_name-%s.txt" % target), "w") as f:
                f.write(name + "\n")
            if "/" not in name:
                exe = os.path.join(build, "bin", name)
                with open(exe, "w") as f:
                    f.write("#!/bin/sh\necho \"%s $*\" > '%s'\n" % (name, os.path.join(build, "started")))
                os.chmod(exe, 0o755)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
