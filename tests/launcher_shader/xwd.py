"""Reads the screen file an X virtual frame buffer keeps (Xvfb -fbdir: an
XWD image of 24 or 32 bits per pixel, true colour) into rows of RGB tuples,
and writes an RGB PNG of a part of it."""
import struct
import zlib


def read_xwd(path):
    """(width, height, rows): rows[y][x] = (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError(path + ": too short for an XWD header")
    h = struct.unpack(">25I", data[:100])
    header_size, version = h[0], h[1]
    if version != 7:
        raise ValueError("%s: XWD version %d, not 7" % (path, version))
    width, height, byte_order, bpp, bpl, ncolors = h[4], h[5], h[7], h[11], h[12], h[19]
    rmask, gmask, bmask = h[14], h[15], h[16]
    if bpp not in (24, 32):
        raise ValueError("%s: %d bits per pixel" % (path, bpp))
    at = header_size + 12 * ncolors
    need = at + bpl * height
    if len(data) < need:
        raise ValueError("%s: %d bytes, the image needs %d" % (path, len(data), need))
    step = bpp // 8
    fmt = "<I" if byte_order == 0 else ">I"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(rmask), shift(gmask), shift(bmask)
    rows = []
    for y in range(height):
        line = data[at + y * bpl: at + y * bpl + width * step]
        row = []
        for x in range(width):
            raw = line[x * step: x * step + step]
            if step == 3:
                raw += b"\0" if byte_order == 0 else b""
                raw = raw if byte_order == 0 else b"\0" + raw
            v = struct.unpack(fmt, raw)[0]
            row.append(((v & rmask) >> rs, (v & gmask) >> gs, (v & bmask) >> bs))
        rows.append(row)
    return width, height, rows


def write_png(path, rows):
    """rows of RGB tuples as an 8-bit RGB PNG."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
