#!/usr/bin/env python3
"""dbg_run.py - runs psx-harness with its debug server and a request script.

    dbg_run.py HARNESS SCRIPT [HARNESS ARGS...]

The harness is copied into a private folder (its run report goes beside it)
and started there with the ARGS and "--debug-port auto"; its LISTENING line
gives the port. SCRIPT is a Python file defining run(h), where h offers:

    h.port               the server's port
    h.cmd(name, **keys)  one JSON request; the first reply object
    h.joined(name, **k)  a reply of several pieces joined into one object
    h.raw(line)          the reply bytes of a raw request line
    h.folder             the harness's folder (run report, outputs)
    h.args               the harness arguments given (without --debug-port)
    h.wait_frame(n)      polls "frame" until its frame count reaches n

run(h) fails by raising (an assert). Then "quit" is sent: it must be
answered, and the harness must exit with 0 within 60 s. Prints PASSED or
the failure and the harness's output, and exits 1 on failure.
"""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbg_client  # noqa: E402


class Harness:
    def __init__(self, program, args):
        self.folder = tempfile.mkdtemp(prefix="vandrosel_dbg_")
        exe = os.path.join(self.folder, os.path.basename(program))
        shutil.copy2(program, exe)
        self.exe = exe
        self.args = list(args)
        self.proc = subprocess.Popen([exe] + list(args) + ["--debug-port", "auto"], cwd=self.folder,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.output = []
        self.port = None
        ready = threading.Event()

        def pump():
            for line in self.proc.stdout:
                self.output.append(line)
                m = re.search(r"debug server LISTENING on 127\.0\.0\.1:(\d+)", line)
                if m and self.port is None:
                    self.port = int(m.group(1))
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=pump, daemon=True)
        self.reader.start()
        ready.wait(120)
        if self.port is None:
            raise AssertionError("no LISTENING line")

    def cmd(self, name, **keys):
        return dbg_client.cmd(self.port, name, **keys)

    def joined(self, name, **keys):
        return dbg_client.joined(self.port, name, **keys)

    def raw(self, line):
        return dbg_client.raw(self.port, line)

    def wait_frame(self, n, polls=600):
        for _ in range(polls):
            got = self.cmd("frame")
            if got.get("frame", 0) >= n:
                return got
            time.sleep(0.05)
        raise AssertionError(f"frame {n} not reached")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    program, script = argv[1], argv[2]
    spec = importlib.util.spec_from_file_location("dbg_script", script)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    h = Harness(program, argv[3:])
    try:
        mod.run(h)
        reply = h.cmd("quit", id=1)
        if not reply.get("ok"):
            raise AssertionError(f"quit: {reply}")
        code = h.proc.wait(60)
        if code != 0:
            raise AssertionError(f"harness exit {code} after quit")
        if hasattr(mod, "after_quit"):
            mod.after_quit(h)
        print(f"PASSED {os.path.basename(script)}")
        return 0
    except Exception as e:  # noqa: BLE001 - any failure is reported the same way
        time.sleep(0.2)
        where = traceback.format_exc(limit=-2)
        print(f"FAILED {os.path.basename(script)}: {e!r}\n{where}--- harness output ---\n{''.join(h.output)[-4000:]}")
        return 1
    finally:
        h.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
