"""watch.py - the cycle watch, the PC probe and the recorder reads on
vblank_count through the test BIOS, run by dbg_run.py with PSX_CYC_WATCH set
(the arming at start-up prints its line)."""
import collections
import struct
import time


def text_range(h):
    exe = h.args[h.args.index("--exe") + 1]
    with open(exe, "rb") as f:
        head = f.read(0x20)
    t_addr, t_size = struct.unpack_from("<II", head, 0x18)
    return t_addr, t_addr + t_size


def recurring_targets(h):
    """The guest functions dispatched most often over ten frames, most frequent first."""
    lo, hi = text_range(h)
    h.cmd("fntrace_arm", target="FFFFFFFF")
    h.wait_frame(h.cmd("frame")["frame"] + 10)
    dump = h.cmd("fntrace_dump", count=4096)
    h.cmd("fntrace_arm", target="0")
    counts = collections.Counter(e["target"] for e in dump["entries"] if lo <= int(e["target"], 16) < hi)
    return [t for t, n in counts.most_common() if n >= 5]


def wait_hits(h, n):
    for _ in range(1500):  # 30 s: a deadline for a loaded machine, not a speed check
        got = h.joined("cyc_watch_dump")
        if got["hits"] >= n:
            return got
        time.sleep(0.02)
    raise AssertionError(f"cycle watch: {got}")


def run(h):
    assert any("vandrosel: cyc_watch armed from boot pc=0x80010000 end=0x00000000 n=16" in l for l in h.output), \
        "".join(h.output)[-800:]
    h.wait_frame(5)
    targets = recurring_targets(h)
    assert len(targets) >= 2, targets
    armed = h.cmd("cyc_watch", pc=targets[0][2:], n=4)
    assert armed["ok"] and armed["max_hits"] == 4 and armed["region"] == 0, armed
    point = wait_hits(h, 4)
    cycles = [e["cycles"] for e in point["entries"]]
    assert point["armed"] == 0 and len(cycles) == 4 and cycles == sorted(cycles) and len(set(cycles)) == 4, point

    h.cmd("cyc_watch", pc=targets[0][2:], end=targets[1][2:], n=3)
    region = wait_hits(h, 3)
    assert region["region"] == 1 and all(e["cycles"] > 0 for e in region["entries"]), region
    assert h.cmd("cyc_watch_clear")["ok"]

    probe = h.cmd("pc_probe_arm", pcs=",".join(targets[:1] + ["0x80010004", "0x80010008"]))
    assert probe["n_pcs"] == 3, probe
    assert h.joined("pc_probe_dump")["n_pcs"] == 3
    for name in ("stack_profile", "d44_ring", "sp_ring", "callret_watch", "s3_smear_watch", "ra_load_watch"):
        assert h.cmd(name)["ok"], name

    # The code-change and overlay commands on an idle loader.
    stats = h.joined("dirty_ram_stats")
    assert stats["ok"] and "per_pc_matching" in stats and len(stats["dirty_bitmap_words"]) > 0, stats
    assert "sp" in h.cmd("stack_profile")
    status = h.joined("overlay_loader_status")
    assert status["ok"] and status["active"] == 0, status
    assert "wedged" in h.joined("autocompile_status")["autocapture"]
    check_overlay_dump(h)


def check_overlay_dump(h):
    """overlay_dump writes files named by their CRC-32 only under the harness's folder."""
    import os
    import zlib
    dump = h.joined("overlay_dump", dir="ovl")
    assert dump["ok"], dump
    folder = os.path.join(h.folder, "ovl")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    assert names == sorted({r["file"] for r in dump["regions"]}), (names, dump)
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            assert "%08X.bin" % zlib.crc32(f.read()) == name, name
    outside = os.path.join(h.folder, "abs_ovl")
    for bad in (outside, "../x_" + os.path.basename(h.folder)):
        got = h.cmd("overlay_dump", dir=bad)
        assert not got["ok"] and "path refused" in got["error"], got
    assert not os.path.exists(outside)
    assert not os.path.exists(os.path.join(os.path.dirname(h.folder), "x_" + os.path.basename(h.folder)))
