"""geometry.py - the GTE, widescreen, VR, stereo, frame-trace and image capture
commands end to end, run by dbg_run.py against a program that draws (gte_ops
or dma_ot) under "--renderer opengl --scale 4 --present": the GTE registers
(gte_ops leaves its display off, so its captures answer "display disabled"
and write nothing), native and scaled screenshots of dma_ot's frame and the
VRAM window decoded again, the 4:3
frame's refused wide shot, the VR interface's refusal, the frame trace (the
test sets PSX_FRAME_TRACE=1) and a refused path."""
import os
import struct
import time
import zlib


def png_size(path):
    """Width and height of a PNG after checking its chunks' CRCs and its zlib stream."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, size = 8, b"", None
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, (path, kind)
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h = size
    assert len(zlib.decompress(idat)) == h * (w * 3 + 1), path
    return w, h


def settle(h):
    """Waits until the program has stopped (the frame counter stands still) or runs on."""
    last = h.cmd("frame")["frame"]
    for _ in range(50):
        time.sleep(0.1)
        now = h.cmd("frame")["frame"]
        if now == last:
            return
        last = now


def run(h):
    settle(h)
    state = h.cmd("gte_state")
    assert state["ok"] and state["gte_exec"] == 0, state
    assert len(state["gte_ctrl"]) == 32 and len(state["gte_data"]) == 32, state

    if any(a.endswith("gte_ops.exe") for a in h.args):
        assert any(v != "0x00000000" for v in state["gte_ctrl"] + state["gte_data"]), state
        off = h.cmd("screenshot_file", path="shots/s.png")
        assert off == {"id": 0, "ok": False, "error": "display disabled"}, off
        assert not os.path.exists(os.path.join(h.folder, "shots", "s.png"))
    else:
        captures(h)
    common(h)


def captures(h):
    shot = h.cmd("screenshot_file", path="shots/s.png")
    assert shot["ok"], shot
    assert png_size(os.path.join(h.folder, "shots", "s.png")) == (shot["width"], shot["height"]), shot
    hires = h.cmd("screenshot_hires", path="shots/h.png")
    assert hires["ok"] and hires["scale"] == 4, hires
    assert (hires["width"], hires["height"]) == (4 * shot["width"], 4 * shot["height"]), (hires, shot)
    assert png_size(os.path.join(h.folder, "shots", "h.png")) == (hires["width"], hires["height"]), hires

    dump = h.cmd("dump_buffer", path="shots/b.png", y=300)
    assert dump["ok"] and dump["y"] == 300, dump
    assert png_size(os.path.join(h.folder, "shots", "b.png")) == (512, 240), dump

    wide = h.cmd("wide_shot")
    assert not wide["ok"] and wide["error"] == "native-wide not engaged (extra=0; need a wide game frame)", wide
    assert not os.path.exists(os.path.join(h.folder, "psx_wide.png"))
    plain = h.cmd("screenshot")
    assert plain["ok"] and plain["path"] == "psx_screenshot.png", plain


def common(h):
    refused = h.cmd("openxr_control", enable=1)
    assert refused == {"id": 0, "ok": False, "error": "OpenXR enable refused (not compiled or rendering)"}, refused
    assert h.cmd("openxr_stats")["stage"] == "not_compiled"
    views = h.joined("openxr_views")
    assert len(views["eyes"]) == 2, views
    assert h.cmd("stereo_stats")["ok"]

    trace = h.cmd("frame_trace", max=8)
    assert trace["ok"] and trace["enabled"] == 1 and trace["format"] == "json", trace
    assert trace["trace"]["enabled"] == 1, trace

    bad = h.cmd("screenshot_file", path="../s.png")
    assert not bad["ok"], bad
    assert not os.path.exists(os.path.join(os.path.dirname(h.folder), "s.png"))

    for name, keys in [("pgxp", {}), ("geom_correction", {}), ("pgxp_tri_ring", {"count": 4}),
                       ("pgxp_miss_ring", {}), ("pgxp_shadow", {"space": "gte", "count": 32}),
                       ("ws_nw", {}), ("ws_tag_stats", {}), ("ws_backdrop_ring", {}), ("ws_ui_groups", {}),
                       ("ws_far_threshold", {}), ("openxr_input", {}), ("openxr_hands", {})]:
        got = h.cmd(name, **keys)
        assert got["ok"], (name, got)
