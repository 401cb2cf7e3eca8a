#!/usr/bin/env python3
"""The mods end-to-end proof on the project's test disc.

    run_mods_e2e.py --harness H --vandrosel V --driver D --make-zip M
                    --exe EXE --cue CUE --game GAME --bios BIOS --work DIR

In a fresh work folder DIR: the program V is hard-linked (else copied) in,
the package test.red-corner is built (make_mod_zip.py) and installed into
DIR/mods with its feature "corner" on. Then:

  1. psx-harness without mods: the stock picture, greeting and digests;
  2. with --mods: the plan is applied, the triangle's top corner has lost its
     red and the greeting in RAM is the overlay's text;
  3. "corner" off: no plan line, and the digests of the run without mods;
  4. the program itself, headless, applies the same plan and exits 0;
  5. a package whose guard is wrong: the plan is rejected at the patch's
     address, by the harness and by the program (which names the package
     for the player and calls no plan applied), and the picture is the
     stock one;
  6. a state.toml that is not TOML: the program says mods are unavailable
     and plays on without them;
  7. the launcher's mod table alone (install, switch, commit) in a fresh
     folder gives the plan and the picture of step 2, and refuses to remove
     the active version;
  8. the in-game menu's kept changes (the option "tint" on, "corner" on,
     from "corner" off) are saved, and the program's next run applies a plan
     with a new fingerprint;
  9. psx-harness --load-slot of a state saved by a stock run, with the
     package and the bundled widescreen feature (a plug-in) on: the loaded
     RAM passes the guard, the executable writes go in again (the reapplied
     line, the patched word in RAM) and the plan's plug-in is told;
 10. a legacy package whose derived disc (a delta of a few kilobytes made
     with Debian's xdelta3) expands 64 MiB past its declared output_size:
     the program refuses to start with it, naming the package and the
     size, and the decoder never wrote more than that size;
 11. the program killed (SIGKILL, then SIGTERM) while a legacy package's
     derived disc is being built: no decoder is left running, and the next
     start removes the temporary from mods/cache, builds the disc and plays;
 12. an install killed while it extracts: the next start of the program
     removes its staging folder;
 13. a disc image that is a FIFO: the harness's mod commit refuses it at
     once, saying it is a FIFO, instead of waiting for a writer.
Exit code 0 when every check holds; each failure is named on stderr.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zipfile
import zlib

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def run(cmd, timeout=600, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout, env=env)
    return p.returncode, p.stdout, p.stderr


def png_pixel(path, x, y):
    """(r, g, b) of an 8-bit RGB (or RGBA) PNG."""
    data = open(path, "rb").read()
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack_from(">IIBB", body)
            bpp = {2: 3, 6: 4}[ctype]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    for row in range(y + 1):
        f = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
    return tuple(prev[x * bpp:x * bpp + 3])


def program_in(folder, src):
    """The program hard-linked (else copied) into folder."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "vandrosel")
    try:
        os.link(src, path)
    except OSError:
        shutil.copy2(src, path)
    return path


def wait_until(what, bound_s=60):
    """Polls what() until it is true or bound_s seconds passed; its last value."""
    end = time.monotonic() + bound_s
    while True:
        got = what()
        if got or time.monotonic() > end:
            return got
        time.sleep(0.01)


def process_ended(pid):
    """True when pid is gone or a zombie nobody reaped."""
    try:
        stat = open("/proc/%d/stat" % pid).read()
    except OSError:
        return True
    return stat[stat.rfind(")") + 2] == "Z"


def digests_line(out):
    m = re.search(r"^digests:.*$", out, re.M)
    return m.group(0) if m else None


def main():
    ap = argparse.ArgumentParser()
    for k in ("harness", "vandrosel", "driver", "make-zip", "exe", "cue", "game", "bios", "work"):
        ap.add_argument("--" + k, required=True)
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = program_in(work, a.vandrosel)
    mods = os.path.join(work, "mods")
    zip_path = os.path.join(work, "red-corner.zip")
    info_path = os.path.join(work, "red-corner.json")
    rc, out, err = run([sys.executable, a.make_zip, "--exe", a.exe, "--cue", a.cue, "--out", zip_path,
                        "--info", info_path])
    check(rc == 0, "make_mod_zip.py builds the package" + ("" if rc == 0 else ": " + err.strip()))
    if rc != 0:
        return 1
    info = json.load(open(info_path))
    rc, out, err = run([a.driver, "install", mods, zip_path, "on"])
    check(rc == 0, "the package installs with corner on" + ("" if rc == 0 else ": " + err.strip()))
    if rc != 0:
        return 1

    def harness(tag, extra):
        png = os.path.join(work, tag + ".png")
        dump = os.path.join(work, tag + ".greeting")
        cmd = [a.harness, "--disc", a.cue, "--max-frames", "30", "--vram-png", png,
               "--dump", "0x%08X:48:%s" % (info["greeting_address"], dump), "--digests"] + extra
        rc, out, err = run(cmd)
        text = open(dump, "rb").read() if os.path.exists(dump) else b""
        return rc, out, err, png, text

    plan_line = re.compile(r"^vandrosel: applied mod plan ([0-9a-f]{64})$", re.M)

    # Stock
    rc, out, err, stock_png, text = harness("stock", [])
    stock_digests = digests_line(out)
    check(rc == 124 and stock_digests is not None, "the stock run stops at its frame cap with digests")
    stock_corner = png_pixel(stock_png, 160, 32)
    check(stock_corner[0] > 192, "the stock triangle's top corner is red (%s)" % (stock_corner,))
    check(text.startswith(info["greeting"].encode()), "the stock greeting is in RAM")

    # With the mod
    rc, out, err, png, text = harness("modded", ["--game", a.game, "--mods", mods])
    modded_png = png
    m = plan_line.search(out)
    check(rc == 124 and m is not None, "the harness applies the plan" + ("" if m else ": " + err.strip()))
    fp = m.group(1) if m else None
    corner = png_pixel(png, 160, 32)
    check(corner[0] < 64, "the modded top corner has lost its red (%s)" % (corner,))
    check(text.startswith(info["replacement"].encode()), "the greeting in RAM is the overlay's text (%r)" % text[:34])

    # Corner off
    rc, out, err = run([a.driver, "set", mods, "test.red-corner", "off"])
    check(rc == 0, "corner switches off")
    rc, out, err, png, text = harness("off", ["--game", a.game, "--mods", mods])
    check("vandrosel: applied mod plan" not in out, "with corner off no plan is applied")
    check(digests_line(out) == stock_digests, "with corner off the digests are the stock run's")
    run([a.driver, "set", mods, "test.red-corner", "on"])

    # The program
    rc, out, err = run([program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game, "--disc", a.cue])
    m = plan_line.search(out)
    check(rc == 0, "the program exits 0 (%d)%s" % (rc, "" if rc == 0 else ": " + err.strip()[-400:]))
    check(m is not None and m.group(1) == fp, "the program applies the same plan")

    # A wrong guard
    bad_dir = os.path.join(work, "wrong-guard")
    bad_mods = os.path.join(bad_dir, "mods")
    bad_zip = os.path.join(work, "red-corner-wrong-guard.zip")
    run([sys.executable, a.make_zip, "--exe", a.exe, "--cue", a.cue, "--out", bad_zip, "--wrong-guard"])
    rc, out, err = run([a.driver, "install", bad_mods, bad_zip, "on"])
    check(rc == 0, "the wrong-guard package installs")
    rc, out, err, png, text = harness("wrong-guard", ["--game", a.game, "--mods", bad_mods])
    want = "rejected at 0x%08X (expected-byte guard failed; booting unmodified)" % info["patch_address"]
    check(want in err, "the wrong guard is rejected at the patch's address")
    check(open(png, "rb").read() == open(stock_png, "rb").read(), "the wrong-guard picture is the stock one")
    bad_program = program_in(bad_dir, a.vandrosel)
    rc, out, err = run([bad_program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game, "--disc", a.cue])
    check(rc == 0 and want in err, "the program rejects the wrong guard too and plays on (%d)" % rc)
    check("vandrosel: Red corner not applied: it does not match this version of the game\n" in err and
          "applied mod plan" not in out, "the program names the package it did not apply, and no plan as applied")

    # An unreadable state file
    broken_dir = os.path.join(work, "broken-state")
    broken_program = program_in(broken_dir, a.vandrosel)
    shutil.copytree(mods, os.path.join(broken_dir, "mods"))
    with open(os.path.join(broken_dir, "mods", "state.toml"), "w") as f:
        f.write("this is [ not toml\n")
    rc, out, err = run([broken_program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game,
                        "--disc", a.cue])
    check(rc == 0 and "vandrosel: mods unavailable: " in err and "applied mod plan" not in out,
          "a state.toml that is not TOML: mods unavailable, the run exits 0 (%d)" % rc)

    # The launcher's mod table
    table_mods = os.path.join(work, "provider", "mods")
    rc, out, err = run([a.driver, "provider", table_mods, zip_path, a.game, a.cue])
    m = re.search(r"^provider plan ([0-9a-f]{64})$", out, re.M)
    check(rc == 0 and m is not None and m.group(1) == fp,
          "the table's install, switch and commit give the same plan" + ("" if rc == 0 else ": " + err.strip()))
    check("remove refused: cannot remove an active package version" in out,
          "the table refuses to remove the active version with the catalog's message")
    rc, out, err, png, text = harness("provider", ["--game", a.game, "--mods", table_mods])
    m = plan_line.search(out)
    check(m is not None and m.group(1) == fp, "the harness applies the table's plan")
    check(open(png, "rb").read() == open(modded_png, "rb").read(), "the table's picture is the driver's")

    # The in-game menu's kept changes
    run([a.driver, "set", mods, "test.red-corner", "off"])
    rc, out, err = run([a.driver, "menu", mods, a.game])
    check(rc == 0, "the menu's changes are saved" + ("" if rc == 0 else ": " + err.strip()))
    state = open(os.path.join(mods, "state.toml")).read()
    check("tint" in state, "state.toml holds the menu's option")
    rc, out, err = run([program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game, "--disc", a.cue])
    m = plan_line.search(out)
    check(rc == 0 and m is not None and m.group(1) != fp,
          "the next run applies the menu's values under a new fingerprint (%d)" % rc)

    # A state load with the mods on
    load_dir = os.path.join(work, "load")
    load_mods = os.path.join(load_dir, "mods")
    states = os.path.join(load_dir, "states")
    os.makedirs(load_dir)
    run([a.driver, "set", mods, "test.red-corner", "on"])
    shutil.copytree(mods, load_mods)
    bundled = os.path.join(os.path.dirname(os.path.abspath(a.harness)), "mods", "bundled", "quillfern.widescreen")
    shutil.copytree(bundled, os.path.join(load_mods, "bundled", "quillfern.widescreen"))
    with open(os.path.join(load_mods, "state.toml"), "a") as f:
        f.write('\n[[package]]\nid = "quillfern.widescreen"\n\n[[feature]]\npackage_id = "quillfern.widescreen"\n'
                'id = "widescreen"\nenabled = true\n')
    word_file = os.path.join(load_dir, "patch.word")
    word_dump = ["--dump", "0x%08X:4:%s" % (info["patch_address"], word_file)]
    patched = (info["patch_word"] & 0xFFFF0000) | 0x4000

    def patch_word():
        data = open(word_file, "rb").read() if os.path.exists(word_file) else b""
        return struct.unpack("<I", data)[0] if len(data) == 4 else None

    rc, out, err, png, text = harness("save", ["--state-dir", states, "--save-slot", "0@20"] + word_dump)
    check(rc == 124, "the stock run saves slot 0 at vblank 20 (%d)%s" % (rc, "" if rc == 124 else ": " + err.strip()))
    check(patch_word() == info["patch_word"], "the stock run's word at the patch is the stock one")
    rc, out, err, png, text = harness("load", ["--game", a.game, "--mods", load_mods, "--state-dir", states,
                                               "--load-slot", "0", "--mod-counters"] + word_dump)
    m = re.search(r"^vandrosel: reapplied mod plan ([0-9a-f]{64}) after savestate restore$", out, re.M)
    check(rc == 124 and m is not None, "--load-slot re-applies the plan's executable writes (%d)%s" %
          (rc, "" if m else ": " + (out + err).strip()[-600:]))
    check(not plan_line.search(out), "the entry point, passed before the save, applies nothing")
    check(patch_word() == patched, "after the load RAM holds the patched word (%s)" % patch_word())
    check(re.search(r"^mod counter: mod\.savestate\.plugins_told 1$", out, re.M) is not None,
          "--load-slot tells the plan's plug-in")

    # A derived disc that expands past its declared size
    bomb_dir = os.path.join(work, "bomb")
    bomb_program = program_in(bomb_dir, a.vandrosel)
    pkg = os.path.join(bomb_dir, "mods", "installed", "test.bomb", "1.0.0")
    os.makedirs(pkg)
    cue_text = open(a.cue).read()
    raw = os.path.join(os.path.dirname(os.path.abspath(a.cue)), re.search(r'FILE\s+"([^"]+)"', cue_text).group(1))
    stock = open(raw, "rb").read()
    huge = os.path.join(bomb_dir, "huge.bin")
    with open(huge, "wb") as f:
        f.write(stock + b"\0" * (64 << 20))
    delta = os.path.join(pkg, "disc.vcdiff")
    rc, out, err = run(["/usr/bin/xdelta3", "-e", "-f", "-s", raw, huge, delta])
    os.remove(huge)
    check(rc == 0 and os.path.getsize(delta) < 16384, "xdelta3 makes a small delta that expands 64 MiB")
    with open(os.path.join(pkg, "manifest.toml"), "w") as f:
        f.write('format_version = 11\nid = "test.bomb"\nversion = "1.0.0"\nname = "Bomb"\n\n[[target]]\n'
                'game_id = "*"\n\n[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\n'
                'output_size = %d\noutput_sha256 = "%s"\n' %
                (hashlib.sha256(open(delta, "rb").read()).hexdigest(), len(stock), hashlib.sha256(stock).hexdigest()))
    with open(os.path.join(bomb_dir, "mods", "state.toml"), "w") as f:
        f.write('format_version = 2\n\n[[package]]\nid = "test.bomb"\nenabled = true\n')
    written = os.path.join(bomb_dir, "written")
    watch = os.path.join(bomb_dir, "xdelta3-watch")
    with open(watch, "w") as f:
        f.write('#!/bin/sh\n/usr/bin/xdelta3 "$@"\nrc=$?\nstat -c %%s "$7" > "%s"\nexit $rc\n' % written)
    os.chmod(watch, 0o755)
    env = dict(os.environ, VANDROSEL_XDELTA3=watch)
    rc, out, err = run([bomb_program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game,
                        "--disc", a.cue], env=env)
    want = "Bomb: the derived disc grows past its declared output_size of %d bytes" % len(stock)
    check(rc == 1 and "cannot launch with selected mods" in err and want in err,
          "the program refuses the derived disc, naming the package and its size (%d)%s" %
          (rc, "" if want in err else ": " + err.strip()[-600:]))
    size = open(written).read().strip() if os.path.exists(written) else ""
    check(size == str(len(stock)), "the decoder wrote no more than the declared size (%s bytes)" % size)
    cache = os.path.join(bomb_dir, "mods", "cache")
    check(not os.path.isdir(cache) or not os.listdir(cache), "nothing is left in mods/cache")

    # A derived-disc build cut short: the decoder stops where the program
    # was ended, writing on for ever
    derived_dir = os.path.join(work, "derived")
    derived_program = program_in(derived_dir, a.vandrosel)
    derived_mods = os.path.join(derived_dir, "mods")
    pkg = os.path.join(derived_mods, "installed", "test.derived", "1.0.0")
    os.makedirs(pkg)
    delta = os.path.join(pkg, "disc.vcdiff")
    rc, out, err = run(["/usr/bin/xdelta3", "-e", "-f", "-s", raw, raw, delta])
    check(rc == 0, "xdelta3 makes the delta of the stock image to itself")
    with open(os.path.join(pkg, "manifest.toml"), "w") as f:
        f.write('format_version = 11\nid = "test.derived"\nversion = "1.0.0"\nname = "Derived"\n\n[[target]]\n'
                'game_id = "*"\n\n[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\n'
                'output_size = %d\noutput_sha256 = "%s"\n' %
                (hashlib.sha256(open(delta, "rb").read()).hexdigest(), len(stock), hashlib.sha256(stock).hexdigest()))
    with open(os.path.join(derived_mods, "state.toml"), "w") as f:
        f.write('format_version = 2\n\n[[package]]\nid = "test.derived"\nenabled = true\n')
    pid_file = os.path.join(derived_dir, "decoder.pid")
    stuck = os.path.join(derived_dir, "xdelta3-stuck")
    with open(stuck, "w") as f:
        f.write('#!/bin/sh\nprintf partial > "$7"\necho $$ > "%s.tmp"\nmv "%s.tmp" "%s"\nexec sleep 600\n' %
                (pid_file, pid_file, pid_file))
    os.chmod(stuck, 0o755)
    derived_cmd = [derived_program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game, "--disc", a.cue]
    derived_cache = os.path.join(derived_mods, "cache")
    for sig in (signal.SIGKILL, signal.SIGTERM):
        name = signal.Signals(sig).name
        if os.path.exists(pid_file):
            os.remove(pid_file)
        p = subprocess.Popen(derived_cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, VANDROSEL_XDELTA3=stuck))
        decoder = wait_until(lambda: os.path.exists(pid_file) and open(pid_file).read().strip())
        p.send_signal(sig)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        check(bool(decoder), "the program started the decoder before %s" % name)
        if not decoder:
            continue
        gone = wait_until(lambda: process_ended(int(decoder)), 30)
        check(gone, "the program ended by %s leaves no decoder running" % name)
        if not gone:
            os.kill(int(decoder), signal.SIGKILL)
        check(glob.glob(os.path.join(derived_cache, "*.tmp.%d" % p.pid)) != [],
              "the build ended by %s left its temporary in mods/cache" % name)
    rc, out, err = run(derived_cmd)
    left = [n for n in os.listdir(derived_cache) if ".tmp." in n] if os.path.isdir(derived_cache) else []
    check(rc == 0 and "left by a derived-disc build that did not finish" in out,
          "the next start removes the temporaries, says so and plays (%d)%s" %
          (rc, "" if rc == 0 else ": " + err.strip()[-600:]))
    check(left == [] and glob.glob(os.path.join(derived_cache, "*.bin")) != [],
          "mods/cache holds the derived disc and no temporary (%s)" % left)

    # An install killed while it extracts a large archive
    install_dir = os.path.join(work, "install-killed")
    install_program = program_in(install_dir, a.vandrosel)
    install_mods = os.path.join(install_dir, "mods")
    shutil.copytree(mods, install_mods)
    big_zip = os.path.join(install_dir, "big.zip")
    with zipfile.ZipFile(big_zip, "w", zipfile.ZIP_STORED) as z:
        z.writestr("manifest.toml", 'format_version = 11\nid = "test.big"\nversion = "1.0.0"\nname = "Big"\n')
        for i in range(3000):
            z.writestr("data/%04d.bin" % i, os.urandom(64 << 10))
    staging = os.path.join(install_mods, ".staging")
    p = subprocess.Popen([a.driver, "install", install_mods, big_zip, "on"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    found = wait_until(lambda: [d for d in glob.glob(os.path.join(staging, "install-*")) if os.path.isdir(d)])
    p.kill()
    p.wait()
    check(bool(found) and os.path.isdir(found[0]), "the install killed mid-extraction left its staging folder")
    rc, out, err = run([install_program, "--no-launcher", "--headless", "--bios", a.bios, "--game", a.game,
                        "--disc", a.cue])
    check(rc == 0 and bool(found) and not os.path.exists(found[0]) and
          "left by an install that did not finish" in out,
          "the next start removes the staging folder and says so (%d)" % rc)

    # A FIFO for a disc image
    fifo = os.path.join(work, "fifo.bin")
    os.mkfifo(fifo)
    try:
        rc, out, err = run([a.harness, "--disc", fifo, "--game", a.game, "--mods", mods, "--max-frames", "5"],
                           timeout=120)
    except subprocess.TimeoutExpired:
        rc, out, err = None, "", "(still waiting after 120 s)"
    want = "cannot launch with selected mods: cannot fingerprint image: %s: is a FIFO, not a regular file" % fifo
    check(rc == 1 and want in err, "the harness refuses a FIFO disc at once with the reason (%s)%s" %
          (rc, "" if want in err else ": " + err.strip()[-400:]))

    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
