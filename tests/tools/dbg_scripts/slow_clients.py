"""slow_clients.py - clients that ask for large replies and read nothing
hold up no other, run by dbg_run.py on the I/O store storm (--direct --exe
mmio_storm.exe): with its MMIO ring full, 8 clients ask mmio_dump and never
read; a ping is answered at once, a ninth's bios_info within a second once
the dumps are being sent, and the dumps themselves stop at the server's
dump limit and say so."""
import socket
import time

import dbg_client


def reply_begun(s):
    """Whether bytes of the reply wait on s (looked at, not read) or the server has closed it."""
    try:
        return len(s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)) > 0
    except BlockingIOError:
        return False
    except ConnectionError:
        return True


def run(h):
    for _ in range(600):
        total = h.cmd("mmio_dump", count=1)["total"]
        if total >= 262144:
            break
        time.sleep(0.02)
    assert total >= 262144, total
    one = h.joined("mmio_dump", newest=1, count=100000)
    assert one["capped"] is True and one["available"] == 262144 and 0 < one["emitted"] < 100000, \
        {k: v for k, v in one.items() if k != "entries"}

    holders = []
    try:
        for _ in range(8):
            s = socket.create_connection(("127.0.0.1", h.port), timeout=10)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b'{"cmd":"mmio_dump"}\n')   # and never read
            holders.append(s)
        time.sleep(0.05)
        began = time.monotonic()
        pong = dbg_client.raw(h.port, '{"cmd":"ping"}', timeout=10)
        took_ping = time.monotonic() - began
        assert pong.startswith(b'{"id":0,"ok":true,"pong":true'), pong
        assert took_ping < 0.5, f"ping took {took_ping:.2f} s behind the dumps"
        # The emulation forms the eight dumps first (a loaded machine takes
        # seconds over them); the ninth is timed once each holder's reply
        # has begun to arrive, so only a hold-up in the sending counts.
        for _ in range(1500):
            if all(reply_begun(s) for s in holders):
                break
            time.sleep(0.02)
        assert all(reply_begun(s) for s in holders), "the eight dumps never began to be sent"
        began = time.monotonic()
        info = dbg_client.cmd(h.port, "bios_info", id=9, timeout=10)
        took = time.monotonic() - began
        assert info["id"] == 9 and info["ok"], info
        assert took < 1.0, f"bios_info took {took:.2f} s behind 8 clients that read nothing"
    finally:
        for s in holders:
            s.close()
    assert h.cmd("frame")["ok"]
