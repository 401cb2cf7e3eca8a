"""devices.py - the device commands (CD-ROM and DMA, serial port, memory
cards, sound, MDEC, timers, interrupts and display) end to end, run by
dbg_run.py. The program under test is told by its executable or disc in the
harness arguments: pad_card (with --pad and --memcard-dir), spu_tone,
discboot (booted from its disc) or vblank_count, which also sends every
device command once and checks that each reply parses."""
import time

SECTOR = 0x155

# Every device command with the keys that make it answer with data.
ALL = [
    ("cdrom_state", {}), ("cdrom_sector_dump", {}), ("cdrom_sector_history", {}), ("cdrom_command_history", {}),
    ("cdrom_trace_dump", {}), ("cdrom_timing_dump", {}), ("dma_state", {}), ("dma_trace_dump", {}),
    ("dma_cdrom_history", {}), ("dma_hold_stats", {}), ("dma_hold_ring", {}),
    ("sio_state", {}), ("sio_arm_audit", {}), ("sio_burst_stats", {}), ("pace_state", {}), ("sio_trace", {}),
    ("sio_trace_window", {"seq": 0}), ("sio_pc_trace", {}), ("sio_pc_window", {"byte_seq": 0}),
    ("sio_ctrl_reg_trace", {}), ("sio_ctrl_reg_window", {"byte_seq": 0}), ("sio_irq_dump", {}),
    ("sio_irq_window", {"byte_seq": 0}),
    ("mc_status", {}), ("card_buffer_dump", {}), ("card_trace_dump", {}), ("card_txn_dump", {}), ("card_handoff", {}),
    ("card_read_summary", {}), ("card_data_writes", {}), ("card_mgr_trace", {}), ("evcb_snapshot", {}),
    ("evcb_walk_dump", {}), ("evcb_walk_stats", {}),
    ("spu_status", {}), ("spu_voices", {}), ("spu_ram", {}), ("spu_events", {}), ("audio_stats", {}),
    ("audio_wav", {"path": "tap.wav"}), ("audio_events", {}), ("mdec_state", {}), ("mdec_trace", {}),
    ("fmv_state", {}), ("irq_state", {}), ("vblank_rate", {}), ("cycles_to_next_event", {}), ("timers_state", {}),
    ("imask_trace", {}), ("scanline", {}), ("disp_ring", {}),
    ("cdrom_sector_history_clear", {}), ("cdrom_command_history_clear", {}), ("cdrom_trace_clear", {}),
    ("dma_trace_clear", {}), ("sio_ctrl_reg_clear", {}), ("card_read_summary_reset", {}),
    ("card_data_writes_reset", {}), ("card_mgr_clear", {}), ("spu_events_reset", {}), ("mdec_trace_clear", {}),
]


def settle(h):
    """Waits until the program has finished (the frame counter stays still for
    a second: a loaded machine can take longer than one poll for a frame) or
    runs on for 30 seconds."""
    last = h.cmd("frame")["frame"]
    still = 0
    for _ in range(300):
        time.sleep(0.1)
        now = h.cmd("frame")["frame"]
        still = still + 1 if now == last else 0
        if still >= 10:
            return
        last = now


def pad_card(h):
    settle(h)
    mc = h.cmd("mc_status")
    assert mc["ok"] and mc["slot0"]["present"] is True, mc
    written = bytes((i * 37 + 11) & 0xFF for i in range(128))
    dump = h.cmd("card_buffer_dump", slot=0, offset=SECTOR * 128, len=128)
    assert bytes.fromhex(dump["hex"]) == written, dump
    ram = bytes.fromhex(h.cmd("read_ram", addr="80010000", len=0x8000)["hex"])
    assert written in ram, "the guest's s_data is not in its data"
    txns = h.joined("card_txn_dump", count=16)
    cmds = [(t["cmd"], t["end_reason"]) for t in txns["entries"]]
    assert ("0x57", "success") in cmds and ("0x52", "success") in cmds, cmds
    assert all(int(t["sector"], 16) == SECTOR for t in txns["entries"]), txns["entries"]
    trace = h.joined("sio_trace", count=16)
    assert trace["count"] == 16 and len(trace["entries"]) == 16, trace
    # The pad's exchange came first: its bytes lead the trace.
    first = h.joined("sio_trace_window", seq=1, before=0, after=15)   # bytes count from 1
    tx = [e["tx"] for e in first["entries"]]
    assert tx[:2] == ["0x01", "0x42"], tx
    assert first["emitted"] == 16, first
    irqs = h.joined("sio_irq_dump", count=4096)
    srcs = {e["src"] for e in irqs["entries"]}
    assert "pad" in srcs and "card" in srcs, srcs
    ctrl = h.joined("sio_ctrl_reg_trace", count=8)
    assert ctrl["total"] > 0 and ctrl["entries"], ctrl


def spu_tone(h):
    h.wait_frame(30)
    st = h.cmd("spu_status")
    assert st["ok"] and st["key_on_count"] > 0, st
    voices = h.cmd("spu_voices")
    assert [v["v"] for v in voices["voices"]] == list(range(24)), voices
    ev = h.cmd("spu_events", count=64)
    assert any(e["kind"] == "KEYON" for e in ev["events"]), ev


def discboot(h):
    settle(h)
    cd = h.cmd("cdrom_state")
    assert cd["ok"] and cd["has_disc"] == 1, cd
    hist = h.cmd("cdrom_sector_history", count=32)
    seqs = [e["seq"] for e in hist["entries"]]
    assert seqs and seqs == sorted(seqs, reverse=True), seqs
    assert hist["entries"][0]["seq"] == hist["total"] - 1, hist["entries"][0]
    lba = hist["entries"][0]["lba"]
    same = h.cmd("cdrom_sector_history", count=32, lba=lba)
    assert same["entries"] and all(e["lba"] == lba for e in same["entries"]), same
    dma = h.cmd("dma_state")
    assert [c["ch"] for c in dma["channels"]] == list(range(7)), dma
    cmds = h.cmd("cdrom_command_history", count=8)
    assert cmds["entries"] and cmds["entries"][0]["seq"] == cmds["total"] - 1, cmds


def vblank_count(h):
    h.wait_frame(10)
    irq = h.cmd("irq_state")
    pending = int(irq["i_stat"], 16) & int(irq["i_mask"], 16)
    assert int(irq["pending"], 16) == pending, irq
    rate = h.cmd("vblank_rate")
    assert rate["delivered"] > 0 and rate["video_standard"] in ("NTSC", "PAL"), rate
    timers = h.cmd("timers_state")
    assert [t["ch"] for t in timers["timers"]] == [0, 1, 2], timers
    disp = h.cmd("disp_ring", count=8)
    assert disp["ok"], disp
    for name, keys in ALL:
        got = h.joined(name, **keys)
        assert "ok" in got, (name, got)
        if name not in ("audio_wav", "card_buffer_dump"):   # no card here, and no WAV dump
            assert got["ok"] is True, (name, got)
    assert h.cmd("audio_wav")["err"] == "missing path"
    assert h.cmd("audio_wav", path="x.wav")["err"] == "dump failed (bad tap/path or empty ring)"


def run(h):
    joined = " ".join(h.args)
    for name, check in (("pad_card", pad_card), ("spu_tone", spu_tone), ("discboot", discboot),
                        ("boot.cue", discboot), ("vblank_count", vblank_count)):
        if name in joined:
            return check(h)
    raise AssertionError(f"no device check for {joined}")
