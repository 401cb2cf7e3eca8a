#!/usr/bin/env python3
"""Writes the mod package test.red-corner 1.0.0 for the project's test disc.

    make_mod_zip.py --exe EXE --cue CUE --out ZIP [--wrong-guard] [--info JSON]

EXE is the test program as built (a PS-X EXE), CUE the test disc's cue sheet
(its one bin file beside it, raw 2352-byte sectors). The package has one
feature, "corner", off by default, targeting "VTEST-00001" on exactly that
disc, with a boolean option "tint" (off; it changes the plan's fingerprint
only) and two changes:

  - a main_exe patch on the ADDIU (or ORI) that completes the Gouraud
    triangle's first command word 0x304040FF (LUI 0x3040 then the low half
    0x40FF): its immediate becomes 0x4000, so the top corner's red is 0;
    --wrong-guard makes the guard expect another word, so the plan is
    rejected at the entry point;
  - a disc_user overlay replacing the program's greeting inside the EXE on
    the disc with a text of the same length, guarded by the stock range's
    SHA-256.

--info writes what a test needs to check the run: the patch address, the
greeting's guest address, the overlay text and the disc digest.
"""
import argparse
import hashlib
import io
import json
import os
import re
import struct
import sys
import zipfile

GREETING = b"testdisc: hello from the test disc"
REPLACEMENT = b"testdisc: red corner mod is active"
assert len(GREETING) == len(REPLACEMENT)


def fail(msg):
    sys.exit("make_mod_zip.py: " + msg)


def find_patch(exe):
    """Guest address and word of the instruction completing 0x304040FF."""
    load = struct.unpack_from("<I", exe, 0x18)[0]
    words = [struct.unpack_from("<I", exe, o)[0] for o in range(0x800, len(exe) - 3, 4)]
    for i, w in enumerate(words):
        if w >> 26 != 0x0F or (w >> 21) & 31 != 0 or w & 0xFFFF != 0x3040:
            continue
        rt = (w >> 16) & 31
        for j in range(i + 1, min(i + 9, len(words))):
            v = words[j]
            if v >> 26 in (0x09, 0x0D) and (v >> 21) & 31 == rt and v & 0xFFFF == 0x40FF:
                return load + 4 * j, v
    fail("the EXE holds no LUI 0x3040 / ADDIU 0x40FF pair")


def bin_of(cue):
    text = open(cue, encoding="latin-1").read()
    m = re.search(r'FILE\s+"([^"]+)"', text)
    if not m:
        fail(cue + ": no FILE line")
    return os.path.join(os.path.dirname(os.path.abspath(cue)), m.group(1))


def find_greeting(image):
    """disc_user byte offset of the greeting in the raw image."""
    at = image.find(GREETING)
    if at < 0 or image.find(GREETING, at + 1) >= 0:
        fail("the disc does not hold the greeting exactly once")
    lba, inner = divmod(at, 2352)
    mode = image[lba * 2352 + 15]
    start = 16 if mode == 1 else 24
    if inner < start or inner + len(GREETING) > start + 2048:
        fail("the greeting crosses a sector's user data")
    return lba * 2048 + inner - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--cue", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--wrong-guard", action="store_true")
    ap.add_argument("--info")
    a = ap.parse_args()

    exe = open(a.exe, "rb").read()
    addr, word = find_patch(exe)
    patched = (word & 0xFFFF0000) | 0x4000
    guard = word ^ 1 if a.wrong_guard else word
    at = exe.find(GREETING)
    if at < 0x800:
        fail("the EXE does not hold the greeting")
    greeting_addr = struct.unpack_from("<I", exe, 0x18)[0] + at - 0x800

    image = open(bin_of(a.cue), "rb").read()
    disc_sha = hashlib.sha256(image).hexdigest()
    user_offset = find_greeting(image)

    manifest = f"""format_version = 11
id = "test.red-corner"
version = "1.0.0"
name = "Red corner"
description = "Takes the red out of the test disc triangle's top corner and changes its greeting."

[[target]]
game_id = "VTEST-00001"
disc_sha256 = "{disc_sha}"

[[feature]]
id = "corner"
name = "Red corner"
default_enabled = false

[[option]]
feature = "corner"
id = "tint"
label = "Tint"
type = "boolean"
default = "false"

[[patch]]
feature = "corner"
target = "main_exe"
address = 0x{addr:08X}
expected = "{struct.pack('<I', guard).hex()}"
replace = "{struct.pack('<I', patched).hex()}"

[[overlay]]
feature = "corner"
target = "disc_user"
offset = {user_offset}
file = "greeting.txt"
sha256 = "{hashlib.sha256(REPLACEMENT).hexdigest()}"
expected_sha256 = "{hashlib.sha256(GREETING).hexdigest()}"
"""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("manifest.toml", manifest)
        z.writestr("greeting.txt", REPLACEMENT)
    with open(a.out, "wb") as f:
        f.write(buf.getvalue())
    if a.info:
        with open(a.info, "w") as f:
            json.dump({"patch_address": addr, "patch_word": word, "greeting_address": greeting_addr,
                       "greeting": GREETING.decode(), "replacement": REPLACEMENT.decode(),
                       "disc_sha256": disc_sha}, f)


if __name__ == "__main__":
    main()
