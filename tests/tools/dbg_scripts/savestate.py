"""savestate.py - a save-state request through the debug server lands in its
slot file; run by dbg_run.py on jself (whose wait loop runs at the top
dispatch level, where a snapshot may be taken) with --state-dir states."""
import glob
import json
import os
import time


def slot_files(h):
    return [f for f in glob.glob(os.path.join(h.folder, "states", "**", "*"), recursive=True) if os.path.isfile(f)]


def run(h):
    h.wait_frame(5)
    refused = h.cmd("savestate", op="Save", slot=1)
    assert not refused["ok"] and refused["error"] == "op must be save|load", refused
    wide = h.cmd("savestate", op="save", slot=12, id=4)
    assert wide == {"id": 4, "ok": False, "error": "slot 12 out of range (0..11)"}, wide
    saved = h.cmd("savestate", op="save", slot=1)
    assert saved["ok"] and saved["slot"] == 1, saved
    for _ in range(400):
        if slot_files(h):
            break
        time.sleep(0.025)
    assert slot_files(h), "no slot file"


def after_quit(h):
    with open(os.path.join(h.folder, "psx_last_run_report.json"), "rb") as f:
        report = json.loads(f.read().decode())
    assert report["exit_origin"] == "tcp_quit", report["exit_origin"]
