"""host_fed.py - the host-fed commands on psx-harness's own host, run by
dbg_run.py on the vblank counter with "--disc boot.cue --renderer opengl
--scale 2 --dynamic-resolution --present": what the harness has acts (key
and button events on the pad, the host pause, the hidden window's size, the
disc tray, the resolution and dynamic-resolution reports, the live
internal resolution and supersampling, the display timing, a fixed display
aspect, the in-game menu host's report, the turbo-loads switch, the present
shot), and what it has not answers naming it. HOST_FED_FAMILY (input, disc,
loading or renderer) runs one family; without it all four run. Three more
need arguments of their own: "watchdog" (with --watchdog: a long host
pause writes no freeze dump), "stopped" (with a small --max-frames: what
needs a running guest says so once the guest stopped) and "window" (any
presenting renderer, with --window-png: each new window size is the one
video_info reports at once, and the last picture has the last size)."""
import glob
import json
import os
import struct
import time


def named(harness, command, **keys):
    """A request with any keys ("name" and "h" among them, which h.cmd takes for its own)."""
    req = {"id": 0, "cmd": command}
    req.update(keys)
    text = harness.raw(json.dumps(req, separators=(",", ":"))).decode("utf-8")
    return json.loads(text.split("\n")[0])


def pad(h):
    return h.cmd("pad_status")["pad"]


def wait_pad(h, want, polls=200):
    for _ in range(polls):
        if pad(h) == want:
            return
        time.sleep(0.02)
    raise AssertionError(f"pad never became {want} (is {pad(h)})")


def held_frame(h, polls=200):
    """The frame the guest stands at once two reads 0.1 s apart agree."""
    at = h.cmd("frame")["frame"]
    for _ in range(polls):
        time.sleep(0.1)
        now = h.cmd("frame")["frame"]
        if now == at:
            return at
        at = now
    raise AssertionError(f"the guest still ran after {polls / 10:.0f} s of the host pause (frame {at})")


def lacks(harness, command, error, **keys):
    got = named(harness, command, **keys)
    assert got["ok"] is False and got.get("error") == error, (command, got)


def input_family(h):
    # Held keys and buttons press their pad bits (0 = pressed) until released.
    assert named(h, "host_key", name="Return", down=1)["ok"]          # START, bit 3
    wait_pad(h, "0xFFF7")
    assert named(h, "host_button", name="a", down=1)["ok"]            # cross, bit 14
    wait_pad(h, "0xBFF7")
    assert named(h, "host_key", name="Return", down=0)["ok"]
    assert named(h, "host_button", name="a", down=0)["ok"]
    wait_pad(h, "0xFFFF")
    assert named(h, "host_key", name="F10")["ok"]                     # a host key: accepted, presses nothing
    for command, keys in (("host_key", {"name": "NoSuchKey"}), ("host_key", {}), ("host_button", {"name": "nope"})):
        got = named(h, command, **keys)
        assert got == {"id": 0, "ok": False}, (command, keys, got)
    assert pad(h) == "0xFFFF"
    lacks(h, "host_mouse", "this host has no mouse input", x=10, y=10)

    # The host pause holds the guest at its next vblank (the frame it is in
    # runs to its end first); popping lets it run on.
    got = h.cmd("host_pause", on=1)
    assert got["ok"] and got["depth"] == 1, got
    held = held_frame(h)
    time.sleep(0.3)
    assert h.cmd("frame")["frame"] == held, "the guest ran while paused"
    assert h.cmd("host_pause")["depth"] == 1                         # no "on": only reports
    menu = h.cmd("menu_host")                                        # served while the guest is held
    assert menu["ok"] and menu["paused"] == 1 and menu["pause_depth"] == 1, menu
    got = h.cmd("host_pause", on=0)
    assert got["ok"] and got["depth"] == 0, got
    h.wait_frame(held + 5)

    # The menu host's report: no menu attached, the harness's own settings.
    menu = h.cmd("menu_host")
    want = {"provider": "", "attached": 0, "open": 0, "paused": 0, "pause_depth": 0, "netplay": 0,
            "internal_resolution": -2, "fullscreen": 0, "render_thread": 0, "disc_count": 0, "disc_mounted": 0}
    assert all(menu.get(k) == v for k, v in want.items()), menu

    # What the harness has no host for.
    lacks(h, "runtime_menu", "this host has no in-game menu", op="open")
    got = h.cmd("runtime_menu")                                      # the report needs no menu
    assert got["ok"] and got["open"] is False, got
    got = h.cmd("debug_key", key=3)
    assert got["ok"] is False and got["state"] == "unavailable (this host has no debug keys)", got

    # The hidden window's size.
    got = h.cmd("window_size", w=800, h=600)
    assert got == {"id": 0, "ok": True, "w": 800, "h": 600}, got
    info = h.cmd("video_info")
    assert (info["window_w"], info["window_h"]) == (800, 600), info
    lacks(h, "window_size", "need a window and 64<=w,h<=16384", w=32, h=600)


def disc_family(h):
    # One disc, no roster: a reinsert goes through the tray and is logged;
    # the disc is out at once and back in a moment later.
    assert h.joined("cdrom_state")["has_disc"] == 1
    got = h.cmd("cd_reinsert")
    assert got == {"id": 0, "ok": True, "has_disc": False}, got
    for _ in range(400):
        if h.joined("cdrom_state")["has_disc"] == 1:
            break
        time.sleep(0.02)
    else:
        raise AssertionError("the disc never came back")
    log = h.cmd("disc_tray_log")
    assert log["total"] == 1 and log["events"][0]["origin"] == "debug_reinsert", log
    assert log["events"][0]["result"] == "ok", log
    got = h.cmd("runtime_menu", op="status")
    assert got["ok"] and got["tray_events"] == 1, got
    lacks(h, "disc_select", "no multi-disc roster registered", n=1)


def loading_family(h):
    # The switch is kept; values other than 0 and 1 only read it.
    for n, enabled in ((1, 1), (2, 1), (-1, 1), (0, 0), (7, 0)):
        got = h.cmd("turbo_loads", n=n)
        assert got["ok"] and got["enabled"] == enabled, (n, got)
        assert got["load_active"] in (0, 1) and got["game_started"] in (0, 1) and got["turbo_frames"] >= 0, got
    lacks(h, "turbo_audio_sink", "this host has no turbo audio sink")
    # The program was loaded without the drive: the first vblank's state
    # (no reading, no load) is the one transition.
    got = h.joined("load_transitions")
    assert got["ok"] and got["total"] >= 1 and got["edges"][0]["seq"] == 0, got
    assert all(e["read"] == 0 and e["load"] == 0 for e in got["edges"]), got


def renderer_family(h):
    info = h.cmd("video_info")
    assert info["requested_scale"] == 2 and info["reference_lines"] == 240, info
    assert info["dynamic"] == 1 and info["backend"] == "opengl", info
    dyn = h.cmd("dynres")
    assert dyn["enabled"] == 1 and dyn["ceiling"] == 2, dyn
    got = h.cmd("dynres_force", scale=1)
    assert got == {"id": 0, "ok": True, "level": 1, "forced": 1}, got
    assert h.cmd("dynres")["level"] == 1 and h.cmd("dynres")["forced"] == 1
    got = h.cmd("dynres_force", scale=2)
    assert got["level"] == 2, got
    assert h.cmd("dynres_force", scale=0)["forced"] == 0
    got = h.cmd("display_aspect", num=16, den=9)
    assert got == {"id": 0, "ok": True, "num": 16, "den": 9, "adaptive": 0}, got
    lacks(h, "display_aspect", "invalid display aspect (4:3 or wider, terms 1..99)", num=4, den=5)
    lacks(h, "display_aspect", "this host has no adaptive display aspect (no window it fits the picture to)",
          num=21, den=9, adaptive=1)

    # Live video settings: the lines and the supersampling pick the scale.
    got = h.joined("video_set", internal_resolution=720)
    want = {"ok": True, "restart": 0, "internal_resolution": 720, "supersample": 1000,
            "applied_internal_resolution": 720, "applied_supersample": 1000, "live_capable": 1, "restart_pending": 0}
    assert all(got.get(k) == v for k, v in want.items()), got
    info = h.cmd("video_info")
    assert info["requested_scale"] == 3 and info["effective_scale"] == 3 and info["dynamic"] == 0, info
    got = h.joined("video_set", supersample=1500)                    # the resolution is kept: 1080 lines
    assert got["internal_resolution"] == 720 and got["applied_supersample"] == 1500, got
    assert h.cmd("video_info")["effective_scale"] == 5
    got = h.joined("video_set", internal_resolution=1, supersample=1000)
    assert got["applied_internal_resolution"] == 1 and h.cmd("video_info")["effective_scale"] == 1, got
    assert h.cmd("menu_host")["internal_resolution"] == 1
    for keys, error in (({}, "video_set needs internal_resolution and/or supersample"),
                        ({"internal_resolution": 0},
                         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"),
                        ({"supersample": 999}, "invalid supersample (1000..4000 thousandths)")):
        lacks(h, "video_set", error, **keys)
    got = h.joined("video_set", internal_resolution=480)
    assert got["restart"] == 0 and h.cmd("video_info")["effective_scale"] == 2, got

    # The display timing: the harness paces nothing and asks no vsync.
    timing = h.cmd("display_timing")
    assert timing["ok"] and timing["pal"] == 0 and timing["guest_hz"] == 59.94, timing
    assert timing["pacer_hz"] == 0 and timing["vsync_requested"] == 0 and timing["fast_forward"] == 0, timing
    assert isinstance(timing["swaps"], dict) and "spu_hq_enabled" in timing, timing
    # Every present is in the present ring: the counter never turns its
    # display on, so each is a blank of the 256 x 240 display.
    got = h.joined("present_ring", n=50)
    events = got["events"]
    assert got["ok"] and got["total"] > 3 and len(events) == min(50, got["total"]), got
    assert [e[0] for e in events] == list(range(got["total"] - len(events), got["total"])), events
    assert all(e[2] == "blank" and e[3] == 0 and (e[4], e[5]) == (256, 240) for e in events), events

    # The present shot and the OSD capture (20.187, 20.191).
    seq = h.cmd("present_shot_seq")["seq"]
    got = h.cmd("present_shot", path="host_fed_shot.png")
    assert got["ok"] and got["staged"] and got["seq"] == seq, got
    for _ in range(200):
        if h.cmd("present_shot_seq")["seq"] > seq:
            break
        time.sleep(0.05)
    else:
        raise AssertionError("the present shot was never taken")
    assert h.cmd("present_shot_seq")["wrote"] == 1
    # A shot's folder swapped for a link between the request and the present
    # (the guest held at its vblank meanwhile): the picture lands in the
    # folder the request checked, nothing in the folder the link names.
    assert h.cmd("host_pause", on=1)["depth"] == 1
    got = h.cmd("present_shot", path="shots/swapped.png")
    assert got["ok"] and got["staged"], got
    outside = os.path.join(h.folder, "outside")
    os.mkdir(outside)
    os.rename(os.path.join(h.folder, "shots"), os.path.join(h.folder, "checked"))
    os.symlink(outside, os.path.join(h.folder, "shots"))
    assert h.cmd("host_pause", on=0)["depth"] == 0
    for _ in range(200):
        if h.cmd("present_shot_seq")["seq"] > got["seq"]:
            break
        time.sleep(0.05)
    else:
        raise AssertionError("the swapped folder's shot was never taken")
    assert h.cmd("present_shot_seq")["wrote"] == 1
    assert os.path.isfile(os.path.join(h.folder, "checked", "swapped.png"))
    assert os.listdir(outside) == [], os.listdir(outside)
    refused = h.cmd("present_shot", path="shots/again.png")           # the link itself is refused as one
    assert refused["error"] == "path refused (a folder under the working directory, not a link)", refused
    lacks(h, "host_osd_shot", "no host OSD text image", path="osd.png")


def watchdog_family(h):
    # Run with --watchdog: a host pause longer than the watchdog's window
    # is a pause on purpose, never a hard freeze.
    assert h.cmd("host_pause", on=1)["depth"] == 1
    time.sleep(3.0)
    held = h.cmd("frame")["frame"]
    assert h.cmd("host_pause", on=0)["depth"] == 0
    h.wait_frame(held + 30)
    time.sleep(0.5)
    kinds = []
    for path in glob.glob(os.path.join(h.folder, "psx_freeze_dump_*.json")):
        with open(path) as f:
            kinds.append(json.load(f).get("wedge_kind_name"))
    assert "hard_freeze" not in kinds, kinds


def stopped_family(h):
    # Run with a small --max-frames: once the guest has stopped, what only
    # the running guest would carry out says so; reports still answer.
    want = int(h.args[h.args.index("--max-frames") + 1])
    h.wait_frame(want)
    time.sleep(0.3)
    at = h.cmd("frame")["frame"]
    time.sleep(0.3)
    assert h.cmd("frame")["frame"] == at, "the guest still runs"
    for command, keys in (("cd_reinsert", {}), ("savestate", {"slot": 0, "op": "load"}),
                          ("savestate", {"slot": 1, "op": "save"}), ("host_pause", {"on": 1}),
                          ("press", {"buttons": 65534}), ("set_input", {"buttons": "FFFE"}),
                          ("host_key", {"name": "Return"}), ("turbo", {"enabled": 1})):
        got = named(h, command, **keys)
        assert got == {"id": 0, "ok": False, "error": f"the guest has stopped; {command} acts only while it runs"}, \
            (command, got)
    assert h.joined("cdrom_state")["has_disc"] == 1                  # the disc never left
    assert h.cmd("disc_tray_log")["total"] == 0
    assert h.cmd("host_pause") == {"id": 0, "ok": True, "depth": 0}  # a report needs no guest
    assert h.cmd("pad_status")["override"] == -1
    lacks(h, "present_ring", "this host keeps no present ring (it presents nothing)")   # no --present


WINDOW_SIZES = ((800, 600), (1024, 768))   # the last is the size of the picture after quit


def window_family(h):
    backend = h.cmd("video_info")["backend"]
    assert backend == h.args[h.args.index("--renderer") + 1], backend
    for w, hh in WINDOW_SIZES:
        assert h.cmd("window_size", w=w, h=hh) == {"id": 0, "ok": True, "w": w, "h": hh}, (w, hh)
        info = h.cmd("video_info")
        assert (info["window_w"], info["window_h"]) == (w, hh), (backend, info)
        assert (info["drawable_w"], info["drawable_h"]) == (w, hh), (backend, info)
    h.wait_frame(h.cmd("frame")["frame"] + 5)                        # presents at the last size


FAMILIES = {"input": input_family, "disc": disc_family, "loading": loading_family, "renderer": renderer_family,
            "watchdog": watchdog_family, "stopped": stopped_family, "window": window_family}


ALONE = ("watchdog", "stopped", "window")   # families that need their own harness arguments


def after_quit(h):
    # A quit while the guest runs ends the process from inside the run: the
    # last picture (--window-png) is still written, and the exit is clean.
    if "--window-png" in h.args:
        png = os.path.join(h.folder, h.args[h.args.index("--window-png") + 1])
        with open(png, "rb") as f:
            head = f.read(24)
        assert head[:8] == b"\x89PNG\r\n\x1a\n", png
        if os.environ.get("HOST_FED_FAMILY") == "window":
            assert struct.unpack(">II", head[16:24]) == WINDOW_SIZES[-1], (png, struct.unpack(">II", head[16:24]))


def run(h):
    h.wait_frame(3)
    chosen = os.environ.get("HOST_FED_FAMILY", "")
    for name, family in FAMILIES.items():
        if chosen == name or (chosen == "" and name not in ALONE):
            family(h)
