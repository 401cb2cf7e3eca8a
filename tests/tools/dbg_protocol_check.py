#!/usr/bin/env python3
"""dbg_protocol_check.py - the debug server's protocol through a real socket.

    dbg_protocol_check.py HARNESS [HARNESS ARGS...]

Starts the harness with the ARGS and "--debug-port auto" in a private
folder and checks: the listener is bound to 127.0.0.1 only (/proc/net/tcp);
a second harness asked for the same port says "bind(N) FAILED"; the JSON
and bare forms reach one handler; "ping" lines get the I/O thread's fixed
line; an unknown command, an empty line and an HTTP request line get what
they should; a line of 8,191 bytes runs and a longer one gets one JSON error
and runs nothing; 40 silent connections (more than the server reads at
once) do not hold up a request; a preset
that is a FIFO or lies outside the working folder is refused at once; a
harness started right after the first ended binds the same port again. Prints PASSED or the failure; exit status 1 on failure.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbg_client  # noqa: E402

PONG = b'{"id":0,"ok":true,"pong":true,"io_thread":true}\n'
TOO_LONG = b'{"ok":false,"error":"request line longer than 8191 bytes: nothing was run"}\n'


def padded(text, length):
    """The JSON object text with spaces before its closing brace, length bytes in all."""
    return text[:-1] + " " * (length - len(text)) + "}"


def check_line_limit(port):
    arm = '{"id":4,"cmd":"wtrace_arm","lo":"0x80010000","hi":"0x80010100"}'
    before = dbg_client.cmd(port, "wtrace_ranges")
    check(dbg_client.raw(port, padded(arm, 8192)) == TOO_LONG, "a line of 8,192 bytes")
    check(dbg_client.raw(port, padded(arm, 20000)) == TOO_LONG, "a line of 20,000 bytes")
    after = dbg_client.cmd(port, "wtrace_ranges")
    check(after == before, f"an over-long line ran: {after}")
    at_limit = dbg_client.lines(port, padded('{"id":6,"cmd":"phase_profile"}', 8191))
    check(at_limit and at_limit[0]["id"] == 6 and "window_s" in at_limit[0], f"a line of 8,191 bytes: {at_limit}")


def check_idle_connections(port):
    idle = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(40)]
    try:
        time.sleep(0.2)
        began = time.monotonic()
        got = dbg_client.lines(port, '{"id":8,"cmd":"phase_profile"}')
        took = time.monotonic() - began
        check(got and got[0]["id"] == 8, f"request beside idle connections: {got}")
        check(took < 1.0, f"40 idle connections held a request {took:.2f} s")
    finally:
        for s in idle:
            s.close()


def check_preset_paths(port, folder):
    os.mkfifo(os.path.join(folder, "held.pfx"))
    for path in ("held.pfx", "/etc/hostname", "../outside.pfx", "sub/../held.pfx"):
        began = time.monotonic()
        got = dbg_client.lines(port, json.dumps({"id": 2, "cmd": "post_shader", "path": path}), timeout=10)
        check(got and got[0].get("ok") is False and "refused" in got[0].get("error", ""), f"post_shader {path}: {got}")
        check(time.monotonic() - began < 5, f"post_shader {path} waited")


def start(exe, args, folder, port="auto"):
    proc = subprocess.Popen([exe] + args + ["--debug-port", str(port)], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    out = []
    for line in proc.stdout:
        out.append(line)
        m = re.search(r"debug server LISTENING on 127\.0\.0\.1:(\d+)", line)
        if m:
            return proc, int(m.group(1)), out
        if "FAILED" in line:
            break
    return proc, None, out


def listen_addresses(port):
    """Local addresses of the listening sockets on port (hex, as /proc/net/tcp writes them)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            cols = row.split()
            addr, hexport = cols[1].split(":")
            if int(hexport, 16) == port and cols[3] == "0A":
                found.append(addr)
    return found


def check(cond, why):
    if not cond:
        raise AssertionError(why)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    folder = tempfile.mkdtemp(prefix="vandrosel_dbgproto_")
    procs = []
    try:
        exe = os.path.join(folder, os.path.basename(argv[1]))
        shutil.copy2(argv[1], exe)
        args = argv[2:]
        proc, port, out = start(exe, args, folder)
        procs.append(proc)
        check(port is not None, f"no LISTENING line: {''.join(out)}")
        check(listen_addresses(port) == ["0100007F"], f"listening on {listen_addresses(port)}")
        second, second_port, second_out = start(exe, args, folder, port)
        procs.append(second)
        check(second_port is None and f"bind({port}) FAILED" in "".join(second_out),
              f"second harness: {''.join(second_out)}")
        second.kill()

        j = dbg_client.lines(port, '{"id":5,"cmd":"phase_profile"}')
        b = dbg_client.lines(port, "phase_profile")
        check(j[0]["id"] == 5 and "window_s" in j[0] and b[0]["id"] == 0 and "window_s" in b[0], f"{j} {b}")
        check(dbg_client.raw(port, '{"id":9,"cmd":"ping"}') == PONG, "ping")
        check(dbg_client.raw(port, '{"cmd":"frame","tag":"ping"}') == PONG, "ping as a value")
        check(dbg_client.lines(port, '{"id":3,"cmd":"nope"}') == [{"id": 3, "ok": False, "error": "unknown command"}],
              "unknown command")
        check(dbg_client.raw(port, "") == b"", "empty line")
        check(dbg_client.raw(port, "GET / HTTP/1.1") == b"", "HTTP request")
        check(dbg_client.raw(port, "phase_prof", send_lf=False) == b"", "closed before LF")
        check_line_limit(port)
        check_idle_connections(port)
        check_preset_paths(port, folder)

        proc.kill()
        proc.wait()
        again, again_port, again_out = start(exe, args, folder, port)
        procs.append(again)
        check(again_port == port, f"restart: {''.join(again_out)}")
        print("PASSED debug server protocol")
        return 0
    except Exception as e:  # noqa: BLE001
        print(f"FAILED: {e}")
        return 1
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
