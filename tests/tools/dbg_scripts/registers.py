"""registers.py - the guest pc the readers show, run by dbg_run.py on the test
disc booted through the program's BIOS, stopped by a frame cap of 90 or by
--stop-in-user-code.

While the guest runs to the cap, every get_registers answers a pc inside RAM
or the BIOS, never the word translated code hands control over in (0
between checks, which the card and pad polling of frames 23 to 82 used to
show at every request; the requests meet each third of that stretch). Once
the guest stopped, get_registers, the harness's --regs line and the run
report written at the exit name one pc; a stop in user code names a pc in
user RAM, where the stop found the guest."""
import json
import os
import re
import time

CAP = 90


# RAM through KSEG0 or KSEG1 (where the BIOS and the disc's program run),
# or the BIOS: never the bare 0 of the hand-off word.
def guest_pc(pc):
    segment, phys = pc & 0xE0000000, pc & 0x1FFFFFFF
    in_ram = segment in (0x80000000, 0xA0000000) and phys < 0x00800000
    in_bios = segment == 0xA0000000 and 0x1FC00000 <= phys < 0x1FC80000
    return in_ram or in_bios


# RAM above the kernel's first 64 KiB, as the harness's user-code stop has it.
def user_ram(pc):
    return pc < 0xC0000000 and (pc & 0x1F800000) == 0 and (pc & 0x1FFFFFFF) >= 0x10000


def regs_line(h):
    for _ in range(600):
        for line in list(h.output):
            m = re.match(r"pc=([0-9A-F]{8}) ", line)
            if m:
                return int(m.group(1), 16)
        time.sleep(0.05)
    raise AssertionError("no --regs line after the stop")


def run(h):
    user_stop = "--stop-in-user-code" in h.args
    if not user_stop:
        frames = set()
        while True:
            r = h.cmd("get_registers")
            assert r["ok"], r
            if r["frame"] >= CAP - 1:
                break
            pc = int(r["pc"], 16)
            assert guest_pc(pc), f"frame {r['frame']}: pc {r['pc']} is neither in RAM nor in the BIOS"
            frames.add(r["frame"])
        # The guest runs unpaced, so how many of its frames the requests
        # meet depends on the machine's load; the polling stretch is covered
        # when each third of it was asked about.
        thirds = {(f - 23) // 20 for f in frames if 23 <= f <= 82}
        assert thirds == {0, 1, 2}, sorted(frames)

    h.stopped_pc = regs_line(h)
    assert guest_pc(h.stopped_pc), hex(h.stopped_pc)
    if user_stop:
        assert user_ram(h.stopped_pc), f"stopped in user code, but the registers name {h.stopped_pc:#010x}"
    r = h.cmd("get_registers")
    assert int(r["pc"], 16) == h.stopped_pc, (r["pc"], hex(h.stopped_pc))


def after_quit(h):
    with open(os.path.join(h.folder, "psx_last_run_report.json"), "rb") as f:
        report = json.loads(f.read().decode())
    assert int(report["cpu"]["pc"], 16) == h.stopped_pc, (report["cpu"]["pc"], hex(h.stopped_pc))
