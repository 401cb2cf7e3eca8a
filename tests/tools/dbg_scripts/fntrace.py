"""fntrace.py - the dispatch and function-trace commands, the thread and
restore traces and freeze_check on vblank_count through the test BIOS, run
by dbg_run.py."""
import struct


def text_range(h):
    """The guest's code as its PS-X EXE header places it: [start, end)."""
    exe = h.args[h.args.index("--exe") + 1]
    with open(exe, "rb") as f:
        head = f.read(0x20)
    assert head[:8] == b"PS-X EXE", head[:8]
    t_addr, t_size = struct.unpack_from("<II", head, 0x18)
    return t_addr, t_addr + t_size


def run(h):
    lo, hi = text_range(h)
    h.wait_frame(5)
    armed = h.cmd("fntrace_arm", target="FFFFFFFF")
    assert armed["ok"], armed
    h.wait_frame(h.cmd("frame")["frame"] + 10)
    dump = h.cmd("fntrace_dump", count=4096)
    assert dump["total"] > 0 and dump["emitted"] > 0, {k: dump[k] for k in dump if k != "entries"}
    inside = [e for e in dump["entries"] if lo <= int(e["target"], 16) < hi]
    assert inside, (hex(lo), hex(hi), dump["entries"][:4])
    assert any(int(e["ra"], 16) != 0 for e in inside), inside[:4]
    seqs = [e["seq"] for e in dump["entries"]]
    assert seqs == sorted(seqs, reverse=True), "newest first"
    assert h.cmd("fntrace_arm", target="0")["ok"]
    assert h.cmd("fntrace_armed")["count"] == 0

    tail = h.cmd("fn_entry_tail", count=16)
    assert tail["total"] > 0 and 0 < tail["emitted"] <= 16, tail
    stats = h.cmd("fn_stats")
    assert stats["entry_total"] >= tail["total"] and stats["exit_total"] == 0, stats
    func = tail["entries"][-1]["func"]
    assert h.cmd("dispatch_check", addr=func)["found"] is True, func

    check = h.cmd("freeze_check")
    assert check["fn_entry_total"] > 0 and check["hist"] and check["frame_count"] > 0, check
    assert check["recent_total"] == min(256, check["fn_entry_total"]), check
    assert check["client_connected"] == 0 and check["step_count"] == 0, check

    threads = h.cmd("thread_trace", count=64)
    assert threads["ok"] and threads["emitted"] == len(threads["entries"]), threads
    restores = h.cmd("restore_trace", count=64)
    assert restores["ok"], restores
    assert all(e["kind"] in (1, 2) and e["name"] in ("restore_escape", "rfe_escape") for e in restores["entries"]), \
        restores["entries"][:4]
    assert h.cmd("thread_ctx_ring", count=8)["ok"]
    assert h.cmd("sreg_trace_find")["found"] is False
    for name in ("dispatch_stats", "segment_misses", "unknown_dispatch_log", "chain_trace", "ce_profile"):
        assert h.cmd(name)["ok"], name
    for name in ("dispatch_tail", "probe_trace"):
        assert h.joined(name)["ok"], name
