"""history.py - the recorder, BIOS and interrupt history, loading, profiling
and mod commands end to end, run by dbg_run.py; what it checks depends on the
guest it was started with: the boot program through the test BIOS, the
vblank counter, the disc boot, or the presenting OpenGL run."""
import json
import os
import time


def wait_for(what, fetch, ok, polls=400):
    for _ in range(polls):
        got = fetch()
        if ok(got):
            return got
        time.sleep(0.02)
    raise AssertionError(f"{what}: {got}")


def boot(h):
    tty = h.joined("guest_tty_dump", tail=65536)
    text = bytes.fromhex(tty["hex"]).decode("latin-1")
    assert tty["total"] == len(text) and "boot: hello" in text, tty
    info = h.cmd("bios_info")
    assert info["ok"] and info["match"] == 1, info
    assert h.joined("bioscall_dump")["ok"] and h.joined("hle_dump")["ok"]


def vblank(h):
    h.wait_frame(5)
    stats = wait_for("vblank deliveries", lambda: h.cmd("irq_exc_stats"), lambda s: s["src"]["vblank"]["n"] > 0)
    assert list(stats["src"]) == ["vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1", "spu",
                                  "lightpen", "sw"], stats
    assert h.cmd("parity_ctl", arm=1)["armed"] == 1
    h.cmd("devtrace_ctl", arm=1)
    frame = h.cmd("frame")["frame"]
    h.wait_frame(frame + 3)
    parity = h.joined("parity_dump", count=64)
    assert parity["count"] > 0 and len(parity["entries"]) > 0, parity["count"]
    dev = h.joined("devtrace_dump", count=64)
    assert dev["count"] > 0 and len(dev["events"]) > 0, dev["count"]
    h.cmd("parity_ctl", arm=0)
    h.cmd("devtrace_ctl", arm=0)
    tail = h.joined("event_ring_tail", n=10)
    assert len(tail["ring"]["events"]) == 10, tail
    wrote = h.cmd("event_ring_dump", path="diag/ev.json")
    assert wrote["ok"] and wrote["file"] == "diag/ev.json", wrote
    with open(os.path.join(h.folder, "diag", "ev.json")) as f:
        assert len(json.load(f)) == wrote["entries"]
    outside = os.path.join(h.folder, "abs_ev.json")
    refused = h.cmd("event_ring_dump", path=outside)
    assert not refused["ok"] and not os.path.exists(outside), refused
    gcp = h.joined("gcp_ring", key="fn", top=5)
    assert gcp["ok"] and 0 < len(gcp["top"]) <= 5 and sum(e["share"] for e in gcp["top"]) <= 1.0001, gcp
    # The profile samples beside the harness's own stop check, each sample
    # weighing the periods of the profile's own period it stands for.
    csv = h.cmd("gcp_ring", path="diag/gcp.csv", frame_hi=frame)
    assert csv["ok"] and csv["period"] == 4096 and 0 < csv["rows"] <= csv["total"], csv
    rows = open(os.path.join(h.folder, "diag", "gcp.csv")).read().splitlines()[1:]
    cycles = [int(r.split(",")[1]) for r in rows]
    spanned = cycles[-1] - cycles[0]
    assert abs(csv["weight"] * csv["period"] - spanned) <= 2 * csv["period"], (csv, spanned)


def disc(h):
    bursts = wait_for("bursts", lambda: h.joined("cdrom_bursts"), lambda b: len(b["bursts"]) > 0)
    assert bursts["total"] > 0, bursts
    log = h.joined("cd_read_log")
    assert log["total"] > 0 and len(log["entries"]) > 0 and all(e["lba"] >= 0 for e in log["entries"]), log
    # The harness's vblanks enter each change of the loading state: the
    # boot's reads come and go. The bursts are there while the boot may
    # still read, so the edges are judged once the last one has the reads
    # ended.
    edges = wait_for("the boot's reads to end", lambda: h.joined("load_transitions"),
                     lambda e: e["ok"] and e["edges"] and e["edges"][-1]["read"] == 0, polls=3000)
    reads = [e["read"] for e in edges["edges"]]
    assert edges["ok"] and edges["total"] == len(edges["edges"]) >= 3 and 1 in reads and reads[-1] == 0, edges
    frames = [e["frame"] for e in edges["edges"]]
    assert frames == sorted(frames) and [e["seq"] for e in edges["edges"]] == list(range(edges["total"])), edges
    assert h.joined("cd_overwrite")["overwrites"] == 0


def present(h):
    h.wait_frame(30)
    lat = h.cmd("latency")
    assert lat["summary"]["input_to_swap"]["n"] > 0, lat
    ring = h.cmd("frame_wall_ring", n=50)
    assert ring["stride"] == 6 and len(ring["f"]) > 0 and len(ring["f"]) % 6 == 0, ring
    reply = h.raw('{"id":0,"cmd":"mod_cmd","name":"x"}')   # "name" is the client's own keyword
    unknown = json.loads((reply.decode() if isinstance(reply, bytes) else reply).split("\n")[0])
    assert not unknown["ok"] and unknown["error"] == "unknown mod command", unknown
    assert h.cmd("netplay_status")["active"] == 0
    assert h.cmd("host_profile")["supported"] == 0


def run(h):
    args = " ".join(h.args)
    if "--present" in args:
        present(h)
    elif "--disc" in args:
        disc(h)
    elif "vblank_count" in args:
        vblank(h)
    else:
        boot(h)
