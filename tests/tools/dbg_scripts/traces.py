"""traces.py - the write and I/O traces on vblank_count (its vblank counter
is the word at 0x80100000, counted in its interrupt handler), run by
dbg_run.py."""
import time


def run(h):
    h.wait_frame(5)
    armed = h.cmd("wtrace_arm", lo="80100000", hi="80100004")
    assert armed["ok"] and armed["slot"] == 22, armed
    all_before = h.cmd("wtrace_all_stats")["total"]
    h.wait_frame(h.cmd("frame")["frame"] + 10)
    dump = h.cmd("wtrace_dump", addr_lo="80100000", addr_hi="80100004", count=8)
    news = [int(e["new"], 16) for e in dump["entries"]]
    assert len(news) >= 2 and news == sorted(news) and news[-1] > news[0], dump
    assert all(int(e["pc"], 16) != 0 for e in dump["entries"]), dump
    assert h.cmd("wtrace_all_stats")["total"] > all_before
    mmio = h.cmd("mmio_dump", newest=1, count=64, addr="1F801070")
    assert mmio["ok"] and mmio["emitted"] > 0, mmio
    reads = h.cmd("rtrace_dump", newest=1, count=16)
    assert any(e["addr"] in ("0x1F801070", "0x1F801074", "0x9F801070", "0x9F801074", "0xBF801070", "0xBF801074")
               for e in reads["entries"]), reads
    # A RAM byte written by the client reads back.
    assert h.cmd("write_ram", addr="80180000", val="5A")["ok"]
    assert h.cmd("read_ram", addr="80180000")["hex"] == "5a"
