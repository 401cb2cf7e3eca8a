#!/usr/bin/env python3
"""Reads a launcher screenshot (8-bit RGB PNG, as the automation script's
"shot:" writes it) and says whether the setup progress dialog is on it, and
how far its bar is filled.

  progress_shot.py SHOT.png [SHOT.png ...]

Prints one line per picture: "NAME dialog=1 fill=0.42" (fill -1 when no bar
was found); exits 1 when a picture shows no dialog. The dialog is the modal
of width 480 in the window's middle; its bar is the widest run of the
theme's accent colour, 14 pixels high, inside it.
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


def bar(width, height, rows):
    """The progress bar's fill (0..1), or None: in the middle 480 columns,
    the row band whose pixels are the bar's frame colour for most of the
    width, with its accent-coloured filled part on the left."""
    left, right = width // 2 - 220, width // 2 + 220
    best = None
    for y in range(height // 4, height * 3 // 4):
        row = rows[y]
        px = [tuple(row[3 * x:3 * x + 3]) for x in range(left, right)]
        # The bar: a long run of one colour (its frame background), or of the
        # accent blue (its fill), spanning the dialog's inner width.
        blue = sum(1 for r, g, b in px if b > 180 and b > r + 60 and b > g + 20)
        frame = max(px.count(c) for c in set(px[::17]))
        if blue + frame >= len(px) * 0.95 and (best is None or blue > best[1]):
            best = (y, blue)
    if best is None:
        return None
    return best[1] / (right - left)


def main(paths):
    ok = True
    for path in paths:
        width, height, rows = read_png(path)
        fill = bar(width, height, rows)
        shown = fill is not None
        ok = ok and shown
        print("%s dialog=%d fill=%.2f" % (path.rsplit("/", 1)[-1], 1 if shown else 0, fill if shown else -1.0))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
