#!/usr/bin/env python3
"""Reads a launcher screenshot (8-bit RGB PNG, as the automation script's
"shot:" writes it) and says whether the setup progress dialog is on it, and
how far its bar is filled.

  progress_shot.py [--rising] SHOT.png [SHOT.png ...]

Prints one line per picture: "NAME dialog=1 fill=0.42" (fill -1 when no bar
was found); exits 1 when a picture shows no dialog, or, with --rising, when
the bar of a later picture is not filled further than the first one's (the
pictures of one job, in order). The dialog is the modal
of width 480 in the window's middle; its bar spans the dialog, its track
in the theme's dark blue, its filled part in the theme's amber.
"""
import struct
import sys
import zlib


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                raise ValueError(path + ": not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for x in range(stride):
            a = cur[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                cur[x] = (cur[x] + a) & 255
            elif kind == 2:
                cur[x] = (cur[x] + b) & 255
            elif kind == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    return width, height, rows


# The bar's colours in the launcher's theme: its track and its fill.
TRACK = (22, 29, 46)
FILL = (230, 179, 0)


def near(px, colour, slack):
    return all(abs(a - b) <= slack for a, b in zip(px, colour))


def bar(width, height, rows):
    """The progress bar's fill (0..1), or None when no bar is drawn: a row in
    the middle of the window whose central 480 columns are, for at least 400
    of them, the bar's track or its fill."""
    left, right = width // 2 - 240, width // 2 + 240
    for y in range(height // 4, height * 3 // 4):
        row = rows[y]
        track = fill = 0
        for x in range(left, right):
            px = tuple(row[3 * x:3 * x + 3])
            if near(px, TRACK, 3):
                track += 1
            elif near(px, FILL, 12):
                fill += 1
        if track + fill >= 400:
            return fill / (track + fill)
    return None


def main(args):
    rising = bool(args) and args[0] == "--rising"
    paths = args[1:] if rising else args
    ok, fills = True, []
    for path in paths:
        width, height, rows = read_png(path)
        fill = bar(width, height, rows)
        shown = fill is not None
        ok = ok and shown
        fills.append(fill if shown else -1.0)
        print("%s dialog=%d fill=%.2f" % (path.rsplit("/", 1)[-1], 1 if shown else 0, fills[-1]))
    if rising and len(fills) > 1 and not fills[-1] > fills[0]:
        print("the bar did not move on: %.2f, then %.2f" % (fills[0], fills[-1]))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
