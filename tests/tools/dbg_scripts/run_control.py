"""run_control.py - the run-control, history, snapshot, input and save-state
commands against vblank_count (its vblank counter is the word at
0x80100000), run by dbg_run.py."""
import glob
import json
import os
import time

COUNTER = 0x80100000


def run(h):
    h.wait_frame(20)
    bare = json.loads(h.raw("ping").decode())
    assert bare["ok"] and bare["id"] == 0 and bare["frame"] > 0, bare
    first = h.cmd("history")
    h.wait_frame(first["count"] + 5)
    later = h.cmd("history")
    assert later["count"] > first["count"], (first, later)
    got = h.cmd("get_frame", frame=later["newest"] - 5)
    assert got["ok"] and len(got["gpr"]) == 32, got

    # A snapshot of the counter word: an older frame shows a smaller count.
    assert h.cmd("set_snapshot", slot=0, addr="80100000")["ok"]
    start = h.cmd("frame")["frame"]
    h.wait_frame(start + 10)
    old = h.cmd("read_frame_ram", frame=start + 2, addr="80100000", len=4)
    new = h.cmd("read_frame_ram", frame=start + 8, addr="80100000", len=4)
    assert old["ok"] and new["ok"], (old, new)
    count = lambda r: int.from_bytes(bytes.fromhex(r["hex"]), "little")
    assert count(old) < count(new), (old, new)

    # The one-shot dirty break over the program's code.
    armed = h.cmd("dirty_break_range", lo="80010000", hi="80010180")
    assert armed["ok"], armed
    for _ in range(200):
        state = h.cmd("dirty_break_state")
        if state["hits"] >= 1:
            break
        time.sleep(0.02)
    assert state["hits"] == 1 and not state["active"], state
    assert 0x80010000 <= int(state["target"], 16) < 0x80010180, state
    h.wait_frame(h.cmd("frame")["frame"] + 5)
    assert h.cmd("dirty_break_state")["hits"] == 1

    # A held button reaches the serial port's pad; clearing releases it.
    assert h.cmd("set_input", buttons="FFFE")["ok"]
    h.wait_frame(h.cmd("frame")["frame"] + 2)
    pads = h.cmd("pad_status")
    assert pads["slot0"]["buttons"] == "0xFFFE", pads
    assert h.cmd("clear_input")["ok"]
    h.wait_frame(h.cmd("frame")["frame"] + 2)
    assert h.cmd("pad_status")["slot0"]["buttons"] == "0xFFFF"


def after_quit(h):
    with open(os.path.join(h.folder, "psx_last_run_report.json"), "rb") as f:
        report = json.loads(f.read().decode())
    assert report["exit_origin"] == "tcp_quit", report["exit_origin"]
