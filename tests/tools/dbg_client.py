#!/usr/bin/env python3
"""dbg_client.py - a client of the debug server's loopback protocol.

One request line per connection: connect to 127.0.0.1:PORT, send the line
and LF, read until the server closes. As a program:

    dbg_client.py PORT LINE      prints the reply as it came

As a module: raw(port, line) gives the reply bytes, lines(port, line) the
reply lines parsed as JSON (a line that does not parse fails), and
cmd(port, name, id=0, **keys) sends {"id":..,"cmd":name,...} and gives the
first reply object; joined(port, name, **keys) the same for a reply sent in
several pieces that form one document together.
"""
import json
import socket
import sys


def raw(port, line, timeout=60.0, send_lf=True):
    """The reply bytes to one request line (the server closes after it)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        data = line.encode("utf-8") if isinstance(line, str) else line
        s.sendall(data + (b"\n" if send_lf else b""))
        chunks = []
        while True:
            got = s.recv(1 << 20)
            if not got:
                break
            chunks.append(got)
    return b"".join(chunks)


def lines(port, line, timeout=60.0):
    """The reply lines as JSON objects (empty lines skipped)."""
    text = raw(port, line, timeout).decode("utf-8")
    return [json.loads(l) for l in text.split("\n") if l.strip()]


def cmd(port, name, id=0, timeout=60.0, **keys):
    """Sends the command name with its keys; the first reply object."""
    req = {"id": id, "cmd": name}
    req.update(keys)
    got = lines(port, json.dumps(req, separators=(",", ":")), timeout)
    if not got:
        raise AssertionError(f"{name}: empty reply")
    return got[0]


def joined(port, name, id=0, timeout=60.0, **keys):
    """Sends the command name with its keys; its reply lines joined into one JSON document."""
    req = {"id": id, "cmd": name}
    req.update(keys)
    text = raw(port, json.dumps(req, separators=(",", ":")), timeout).decode("utf-8")
    return json.loads("".join(text.split("\n")))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.stdout.write(raw(int(sys.argv[1]), sys.argv[2]).decode("utf-8", "replace"))
