"""gpu_present.py - the GPU, renderer and present commands on dma_ot, run by
dbg_run.py with --direct; with "--renderer opengl --scale 2
--dynamic-resolution --present --serve-presents" the OpenGL probes, present
rings, present shot and dynamic-resolution steps, with "--renderer
software" the refusals the probes give without an OpenGL pipeline."""
import os
import struct
import time
import zlib


def png_rgb(path):
    """Width, height and the unfiltered rows (bytes, 3 per pixel) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, w, h, idat = 8, 0, 0, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    assert len(raw) == h * (w * 3 + 1), path
    rows, prev, stride = [], bytearray(w * 3), w * 3
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c]
            line[i] = (line[i] + pred[kind]) & 0xFF
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def png_size(path):
    """Width and height of a PNG whose pixel data inflates to its size."""
    w, h, _ = png_rgb(path)
    return w, h


def wait_until(h, check, what, polls=200):
    for _ in range(polls):
        got = check()
        if got:
            return got
        time.sleep(0.05)
    raise AssertionError(f"{what} never happened")


def run(h):
    gl = "opengl" in h.args
    def polygons():
        return [k for k in h.cmd("gpu_opcodes")["opcodes"] if 0x20 <= int(k, 16) <= 0x3F]

    wait_until(h, polygons, "the scene's polygons")
    state = h.cmd("gpu_state")
    size = (state["width"], state["height"])
    assert state["ok"] and size == (256, 240) and state["disabled"] == 0, state   # the display after GP1 reset
    assert h.cmd("video_info")["gl"] == (1 if gl else 0)
    # The scene's GP1 stores (reset, display on, DMA direction), recorded by
    # the I/O write hook since the server came up before the guest ran.
    gp1 = h.joined("gp1_dump")
    vals = [e["val"] for e in gp1["entries"]]
    assert gp1["total"] >= 3 and vals[:2] == ["0x00000000", "0x03000000"] and "0x04000002" in vals, gp1
    assert h.joined("gpu_timeline", **{"from": 0})["total"] > 0
    absolute = os.path.join(h.folder, "abs.png")   # even into the harness's own folder: refused
    for name, keys in (("present_shot", {}), ("display_ring_get", {"frame": 0}), ("display_ring_aux", {"frame": 0})):
        got = h.cmd(name, path=absolute, **keys)
        assert not got["ok"], (name, got)
    assert h.cmd("present_shot", path=absolute)["error"].startswith("path refused")
    assert not os.path.exists(absolute)

    if not gl:
        assert h.cmd("dynres_check", seq="1,2,1")["error"] == "runtime scale steps are not available"
        assert h.cmd("gl_fbo_peek")["error"] == "GL pipeline inactive or rect out of range"
        assert h.cmd("gl_vram_diff")["error"] == "GL pipeline inactive"
        assert h.cmd("present_shot")["error"].startswith("present_shot unavailable")
        assert h.cmd("present_ring")["error"] == "this host keeps no present ring (it presents nothing)"
        return

    peek = h.cmd("gl_fbo_peek", x=0, y=0, w=8, h=1)
    assert peek["ok"] and len(peek["hex"]) == 32, peek
    diff = h.cmd("gl_vram_diff")
    assert diff["ok"] and len(diff["bbox"]) == 4, diff
    coh = h.joined("gl_coh_ring", n=50)
    assert coh["total"] > 0 and coh["events"], coh
    newest = h.cmd("gl_coh_ring", n=0)   # clamped to one: the newest event alone
    assert len(newest["events"]) == 1 and newest["events"][0][0] == newest["total"] - 1, newest
    assert h.joined("gl_present_ring", n=20)["total"] > 0
    ring = h.joined("present_ring", n=20)   # the host's own record of the same presents: the display, natively
    assert ring["total"] > 0 and ring["events"], ring
    assert all(e[2] == "native43" and e[3] == e[4] == 256 and e[5] == 240 for e in ring["events"]), ring
    assert len(h.cmd("gl_present_ring", n=1)["events"]) == 1

    seq = h.cmd("present_shot_seq")["seq"]
    shot = h.cmd("present_shot", path="shots/a.png")
    assert shot["ok"] and shot["staged"] and shot["seq"] == seq, shot
    wait_until(h, lambda: h.cmd("present_shot_seq")["seq"] == seq + 1, "the present shot")
    assert h.cmd("present_shot_seq")["wrote"] == 1
    w, hh = png_size(os.path.join(h.folder, "shots", "a.png"))
    assert w > 0 and hh > 0

    # A new window size: the presents fill the whole new window (the scene's
    # backdrop is never black), not a corner of the size it had.
    assert h.cmd("window_size", w=800, h=600) == {"id": 0, "ok": True, "w": 800, "h": 600}
    shot = h.cmd("present_shot", path="shots/b.png")
    wait_until(h, lambda: h.cmd("present_shot_seq")["seq"] == shot["seq"] + 1, "the present shot at 800x600")
    w, hh, rows = png_rgb(os.path.join(h.folder, "shots", "b.png"))
    assert (w, hh) == (800, 600), (w, hh)
    black = [(x, y) for x, y in ((4, 4), (400, 4), (795, 4), (795, 300), (4, 595), (795, 595))
             if rows[y][3 * x:3 * x + 3] == b"\0\0\0"]
    assert not black, f"black window pixels at {black}"

    stats = wait_until(h, lambda: (lambda s: s if s["valid"] > 0 else None)(h.cmd("display_ring_stats")),
                       "a display ring capture")
    got = h.cmd("display_ring_get", frame=stats["newest_frame"], path="ring.png")
    assert got["ok"] and (got["width"], got["height"]) == size, got
    assert png_size(os.path.join(h.folder, "ring.png")) == size

    # Dynamic resolution (--scale 2 --dynamic-resolution): three steps and
    # back to the starting level, VRAM the same after each.
    check = h.cmd("dynres_check", seq="1,2,1")
    assert check["ok"] and [s["to"] for s in check["steps"]] == [1, 2, 1], check
    assert all(s["ok"] == 1 for s in check["steps"]) and check["restored"] == 2, check
    assert check["mismatches"] == 0 and len(check["hash0"]) == 16, check

    time.sleep(1.1)   # a whole window of presents
    perf = h.cmd("perf", window_ms=1000)
    assert perf["ok"] and perf.get("valid") == 1 and perf.get("fps", 0) > 0, perf
