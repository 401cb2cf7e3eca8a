"""memory.py - the memory commands on hello (its results at 0x80100000:
"HELL", 1, 0x12345678, 55), run by dbg_run.py with --direct."""


def run(h):
    h.wait_frame(3)
    got = h.cmd("read_ram", addr="80100000", len=16)
    assert got["ok"] and got["hex"].startswith("48454c4c") and len(got["hex"]) == 32, got
    assert h.cmd("dump_ram", addr="80100000", len=16)["hex"] == got["hex"]
    words = h.cmd("mem_words", addr="80100000", count=4)["words"]
    assert words == ["0x4C4C4548", "0x00000001", "0x12345678", "0x00000037"], words
    assert h.cmd("write_ram", addr="80100010", val="0x1FF")["ok"]
    assert h.cmd("read_ram", addr="80100010")["hex"] == "ff"
