#!/usr/bin/env python3
"""The program on the test disc with the bundled widescreen feature switched
on in mods/state.toml (as the launcher's Mods page writes it), in a window on
a virtual X server (run under xvfb-run with a black root, -br).

    play_widescreen.py --program VANDROSEL --bios BIOS --disc CUE --game GAME_TOML
                       --bundled BIN/mods/bundled --renderer opengl|vulkan --work DIR
                       [--no-tables]

The program is hard-linked (else copied) into DIR beside a fresh mods folder
holding the bundled packages. While the disc's scene plays, the X screen is
read back (libX11's XGetImage) into DIR/screen.png and the picture measured:
the box of pixels that are not black is the presented picture.

With the title's [widescreen] tables the picture is about 16:9 (the backdrop
fills the native-wide margins), the button squares, the disc's HUD, sit
near the picture's left and right edges, and the progress bar's dark track
(a VRAM fill, not a draw) shows as it does in VRAM. With --no-tables the title
configuration is GAME_TOML without its [widescreen] table: start-up says the
picture stays 4:3, and it is about 4:3. Either way the disc plays to its end
and the program exits 0.
"""
import argparse
import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def grab_screen():
    """The X screen as (width, height, RGB bytes), or None."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        return None
    try:
        scr = x.XDefaultScreen(dpy)
        w, h = x.XDisplayWidth(dpy, scr), x.XDisplayHeight(dpy, scr)
        img = x.XGetImage(dpy, x.XDefaultRootWindow(dpy), 0, 0, w, h, 0xFFFFFFFF, 2)   # ZPixmap
        if not img or img.contents.bits_per_pixel != 32:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        rgb = bytearray(w * h * 3)
        for y in range(h):
            row = raw[y * im.bytes_per_line:y * im.bytes_per_line + 4 * w]
            rgb[y * w * 3:(y + 1) * w * 3:3] = row[2::4]
            rgb[y * w * 3 + 1:(y + 1) * w * 3:3] = row[1::4]
            rgb[y * w * 3 + 2:(y + 1) * w * 3:3] = row[0::4]
        return w, h, bytes(rgb)
    finally:
        x.XCloseDisplay(dpy)


def write_png(path, w, h, rgb):
    rows = b"".join(b"\0" + rgb[y * w * 3:(y + 1) * w * 3] for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def picture_box(w, h, rgb):
    """The box (x0, y0, x1, y1), exclusive ends, of the pixels that are not black."""
    xs, ys = [], []
    for y in range(0, h):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        if row.count(0) == len(row):
            continue
        lit = [i // 3 for i in range(0, len(row), 3) if row[i] > 8 or row[i + 1] > 8 or row[i + 2] > 8]
        if lit:
            xs += [lit[0], lit[-1]]
            ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def square_run(w, rgb, box):
    """Left edge of the first and right edge of the last button square, as
    fractions of the picture's width, on the squares' middle row (picture
    line 219 of 240). The unlit squares are (48, 48, 72): green well above
    the backdrop's 16."""
    x0, y0, x1, y1 = box
    y = y0 + (y1 - y0) * 219 // 240
    row = rgb[y * w * 3:(y + 1) * w * 3]
    hits = [x for x in range(x0, x1) if 36 <= row[3 * x + 1] <= 60 and 60 <= row[3 * x + 2] <= 84]
    if not hits:
        return None
    return (hits[0] - x0) / (x1 - x0), (x1 - 1 - hits[-1]) / (x1 - x0)


def main():
    ap = argparse.ArgumentParser()
    for k in ("program", "bios", "disc", "game", "bundled", "renderer", "work"):
        ap.add_argument("--" + k, required=True)
    ap.add_argument("--no-tables", action="store_true")
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "mods"))
    program = os.path.join(work, "vandrosel")
    try:
        os.link(a.program, program)
    except OSError:
        shutil.copy2(a.program, program)
    shutil.copytree(a.bundled, os.path.join(work, "mods", "bundled"))
    with open(os.path.join(work, "mods", "state.toml"), "w") as f:
        f.write('format_version = 2\n\n[[package]]\nid = "quillfern.widescreen"\n\n'
                '[[feature]]\npackage_id = "quillfern.widescreen"\nid = "widescreen"\nenabled = true\n')
    game = a.game
    if a.no_tables:
        text = open(a.game).read()
        cut = text.find("\n[widescreen]")
        game = os.path.join(work, "game.toml")
        with open(game, "w") as f:
            f.write(text[:cut + 1] if cut >= 0 else text)

    env = dict(os.environ, PSX_FRAME_REPORT_MS="250", SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
               LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe")
    cmd = [program, "--no-launcher", "--renderer", a.renderer, "--bios", a.bios, "--game", game, "--disc", a.disc]
    proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = [], []
    shot = {"taken": False}
    frames_re = re.compile(r"vandrosel: frames=([0-9]+)")

    def read_out():
        for line in proc.stdout:
            out.append(line)
            m = frames_re.search(line)
            # The scene plays from about frame 60 of the boot on; shoot in its middle.
            if m and int(m.group(1)) >= 200 and not shot["taken"]:
                shot["taken"] = True
                time.sleep(0.3)
                shot["screen"] = grab_screen()

    def read_err():
        for line in proc.stderr:
            err.append(line)
    t_out, t_err = threading.Thread(target=read_out), threading.Thread(target=read_err)
    t_out.start()
    t_err.start()
    try:
        rc = proc.wait(timeout=240)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = proc.wait()
    t_out.join()
    t_err.join()
    text = "".join(out)
    with open(os.path.join(work, "out.log"), "w") as f:
        f.write(text)
    with open(os.path.join(work, "err.log"), "w") as f:
        f.write("".join(err))

    def fail(msg):
        print("FAILED (%s): %s; logs in %s" % (a.renderer, msg, work))
        return 1
    if rc != 0:
        return fail("the program ended with %d" % rc)
    want = ["vandrosel: mod selected fixed display aspect 16:9"]
    if a.renderer == "vulkan":
        want.append("vandrosel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready")
    stays = "the picture stays 4:3"
    for line in want:
        if line not in text:
            return fail('the output lacks "%s"' % line)
    if a.no_tables != (stays in text):
        return fail("start-up %s that the picture stays 4:3" % ("does not say" if a.no_tables else "says"))
    for fallback in ("falling back to software", "presenting through the software presenter"):
        if fallback in text:
            return fail('the output holds a fallback line ("%s")' % fallback)
    if shot.get("screen") is None:
        return fail("no screen was read back (no frame report reached 200, or the X server refused)")
    w, h, rgb = shot["screen"]
    png = os.path.join(work, "screen.png")
    write_png(png, w, h, rgb)
    box = picture_box(w, h, rgb)
    if box is None:
        return fail("the screen is black (%s)" % png)
    pw, ph = box[2] - box[0], box[3] - box[1]
    aspect = pw / ph
    want_aspect = 4 / 3 if a.no_tables else 16 / 9
    print("picture %dx%d at (%d, %d): aspect %.3f (%s)" % (pw, ph, box[0], box[1], aspect, png))
    if abs(aspect - want_aspect) > 0.04 * want_aspect:
        return fail("the picture is %dx%d, aspect %.3f, not %.3f (%s)" % (pw, ph, aspect, want_aspect, png))
    run = square_run(w, rgb, box)
    if run is None:
        return fail("no button square found on the picture's line 219 (%s)" % png)
    print("button squares from %.3f to %.3f of the width from the edges" % run)
    # 4:3: the row starts 16 of 320 in (0.050) and ends 20 in (0.0625). Native
    # wide at 16:9 (426 wide): the side squares moved out by the 53-pixel
    # margin, so the same 16 and 20 of 426 (0.038, 0.047); unmoved they would
    # be 69 and 73 of 426 (0.162, 0.171).
    limit = (0.05, 0.06) if not a.no_tables else (0.06, 0.07)
    if run[0] > limit[0] or run[1] > limit[1]:
        return fail("the button squares are %.3f and %.3f of the width from the edges, not at most %.2f and %.2f"
                    % (run[0], run[1], limit[0], limit[1]))
    # The bar's dark track, a VRAM fill, shows in the wide picture as in VRAM
    # (4:3 x 270 on line 194: the bar grows past it only in the last frames).
    tx = (53 + 270) / 426 if not a.no_tables else 270 / 320
    px = box[0] + int(tx * pw)
    py = box[1] + ph * 194 // 240
    track = rgb[(py * w + px) * 3:(py * w + px) * 3 + 3]
    if max(track) >= 64:
        return fail("the bar's track at (%d, %d) is %s, not the fill's dark grey (%s)" % (px, py, tuple(track), png))
    print("PASSED (%s): %s" % (a.renderer, "4:3 without tables" if a.no_tables else "16:9 with the HUD at the sides"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
