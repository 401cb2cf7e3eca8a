#!/usr/bin/env python3
# make_launcher_assets.py - draws and cuts the launcher's pictures and fonts at
# build time, from nothing but this script and Debian's font packages.
#
#   images DIR                 the TGA pictures the views load from assets/img
#   flags EMOJI_FONT OUT.png   the 26 x 26 country-flag sheet, cut from the
#                              colour emoji font's own flag bitmaps
#   subset FONT INDEX CODEPOINTS OUT.ttf
#                              the font at INDEX of a font file (a .ttc holds
#                              several) cut to the code points listed in the
#                              file CODEPOINTS (one hexadecimal range a line)
#
# Design notes
#  (1) Pictures are drawn four times larger and scaled down with a Lanczos
#      filter: the edges come out smooth without an antialiasing drawer.
#  (2) Every TGA is 32-bit RGBA, uncompressed, origin at the top left: the
#      pad picture is loaded without a colour key only in that form.
#  (3) The flag sheet: row = first letter of the region code, column = the
#      second. Each flag is the font's bitmap for the ligature of its two
#      regional indicators; every flag is cut to the one box that holds all of
#      them, so that flags keep the font's common frame and scale alike. A
#      cell of a pair the font has no flag for stays transparent.
#  (4) Outputs are written to a temporary name and renamed, so an
#      interrupted build leaves no half-written file that looks up to date.
import os
import sys

SS = 4   # see (1)

# The launcher's PlayStation theme, as 8-bit colours.
ACCENT = (46, 125, 255)
ACCENT_DEEP = (26, 90, 214)
OK = (70, 227, 155)
WARN = (245, 178, 60)
BAD = (241, 82, 82)
MUTED = (126, 138, 163)
PANEL = (18, 24, 38)
PANEL_RAISED = (28, 39, 64)
SURFACE = (22, 29, 46)
BORDER = (40, 50, 72)
TEXT = (232, 236, 245)
INK = (10, 12, 20)


def fail(message):
    sys.stderr.write("make_launcher_assets: " + message + "\n")
    sys.exit(1)


def need_pil():
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        fail("Python's PIL is missing: install the Debian package python3-pil")
    return Image, ImageDraw


def replace(path, write):
    tmp = path + ".tmp"
    write(tmp)
    os.replace(tmp, path)   # see (4)


#---- pictures ---------------------------------------------------------------------------------------
class Canvas:
    """A drawing at SS times the picture's size; finish() scales it down."""

    def __init__(self, w, h):
        Image, ImageDraw = need_pil()
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    @staticmethod
    def s(box):
        return [v * SS for v in box]

    def rect(self, box, fill, r=0, outline=None, width=0):
        self.d.rounded_rectangle(self.s(box), radius=r * SS, fill=fill, outline=outline, width=int(width * SS))

    def ellipse(self, box, fill=None, outline=None, width=0):
        self.d.ellipse(self.s(box), fill=fill, outline=outline, width=int(width * SS))

    def polygon(self, pts, fill):
        self.d.polygon([(x * SS, y * SS) for x, y in pts], fill=fill)

    def line(self, pts, fill, width):
        self.d.line([(x * SS, y * SS) for x, y in pts], fill=fill, width=int(width * SS), joint="curve")
        for x, y in (pts[0], pts[-1]):   # round caps
            r = width / 2
            self.ellipse((x - r, y - r, x + r, y + r), fill=fill)

    def finish(self, path):
        Image, _ = need_pil()
        small = self.img.resize((self.w, self.h), Image.LANCZOS)
        replace(path, lambda tmp: small.save(tmp, format="TGA", compression=None, orientation=-1))   # see (2)


def verdict_icons(out):
    def badge(name, colour, mark):
        c = Canvas(64, 64)
        mark(c, colour)
        c.finish(os.path.join(out, name))

    def ok(c, col):
        c.ellipse((3, 3, 61, 61), fill=col)
        c.line([(18, 33), (28, 43), (46, 22)], INK, 6)

    def warn(c, col):
        c.polygon([(32, 4), (61, 56), (3, 56)], col)
        c.rect((28.5, 20, 35.5, 42), INK, r=3)
        c.ellipse((28, 45, 36, 53), fill=INK)

    def bad(c, col):
        c.ellipse((3, 3, 61, 61), fill=col)
        c.line([(21, 21), (43, 43)], TEXT, 6)
        c.line([(43, 21), (21, 43)], TEXT, 6)

    def none(c, col):   # an empty drive: a disc outline with its hole
        c.ellipse((4, 4, 60, 60), outline=col, width=4)
        c.ellipse((24, 24, 40, 40), outline=col, width=4)

    badge("verdict_ok.tga", OK, ok)
    badge("verdict_warn.tga", WARN, warn)
    badge("verdict_bad.tga", BAD, bad)
    badge("verdict_none.tga", MUTED, none)


def memcard(out):
    # 148 x 164: the tile's width to height of 0.9024 the saves panel lays out.
    c = Canvas(148, 164)
    c.polygon([(10, 6), (118, 6), (140, 28), (140, 158), (10, 158)], (58, 66, 84))
    c.polygon([(14, 10), (116, 10), (136, 30), (136, 154), (14, 154)], (88, 98, 120))
    c.rect((26, 24, 122, 96), (232, 236, 245), r=6)
    c.rect((32, 30, 116, 44), ACCENT, r=3)
    for y in (56, 68, 80):
        c.rect((34, y, 112, y + 5), (190, 198, 214), r=2)
    for i in range(8):   # the contacts along the bottom edge
        x = 22 + i * 14
        c.rect((x, 122, x + 9, 150), (214, 170, 74), r=2)
    c.finish(os.path.join(out, "memcard.tga"))


def pad(out, name, sticks):
    # 240 x 156: the player panel fits it into 120 by 78.
    c = Canvas(240, 156)
    body = (206, 212, 226)
    shade = (150, 158, 176)
    c.ellipse((8, 46, 92, 150), fill=shade)
    c.ellipse((148, 46, 232, 150), fill=shade)
    c.rect((30, 22, 210, 104), body, r=38)
    c.ellipse((12, 40, 88, 142), fill=body)
    c.ellipse((152, 40, 228, 142), fill=body)
    c.rect((44, 12, 84, 28), shade, r=7)    # shoulder buttons
    c.rect((156, 12, 196, 28), shade, r=7)
    cx, cy = 56, 66                        # the d-pad
    c.rect((cx - 7, cy - 24, cx + 7, cy + 24), (70, 78, 96), r=3)
    c.rect((cx - 24, cy - 7, cx + 24, cy + 7), (70, 78, 96), r=3)
    for dx, dy in ((0, -17), (17, 0), (0, 17), (-17, 0)):   # the four face buttons
        x, y = 184 + dx, 66 + dy
        c.ellipse((x - 8, y - 8, x + 8, y + 8), fill=(70, 78, 96))
    c.rect((100, 60, 114, 67), (120, 128, 146), r=3)   # select and start
    c.rect((126, 60, 140, 67), (120, 128, 146), r=3)
    if sticks:
        for x in (92, 148):
            c.ellipse((x - 17, 88, x + 17, 122), fill=(60, 66, 82))
            c.ellipse((x - 11, 94, x + 11, 116), fill=(96, 104, 124))
        c.ellipse((116, 76, 124, 84), fill=BAD)   # the analog light
    c.finish(os.path.join(out, name))


def brand(out):
    # 96 x 64, shown 32 high beside the title: a disc with a play mark.
    c = Canvas(96, 64)
    c.ellipse((18, 2, 78, 62), fill=ACCENT_DEEP)
    c.ellipse((24, 8, 72, 56), fill=ACCENT)
    c.polygon([(40, 18), (62, 32), (40, 46)], TEXT)
    c.finish(os.path.join(out, "brand_psx.tga"))


def boxart(out):
    # 288 x 320: a closed disc case with the disc showing through, for a game without cover art.
    c = Canvas(288, 320)
    c.rect((2, 2, 286, 318), PANEL_RAISED, r=10, outline=BORDER, width=2)
    c.rect((10, 10, 30, 310), SURFACE, r=4)
    for y in range(24, 300, 22):   # the hinge's ribs
        c.rect((14, y, 26, y + 10), BORDER, r=2)
    c.rect((40, 12, 276, 308), PANEL, r=6)
    cx, cy, r = 158, 160, 100
    c.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(52, 62, 88))
    c.ellipse((cx - r + 6, cy - r + 6, cx + r - 6, cy + r - 6), fill=ACCENT_DEEP)
    c.ellipse((cx - 70, cy - 70, cx + 70, cy + 70), outline=ACCENT, width=3)
    c.ellipse((cx - 34, cy - 34, cx + 34, cy + 34), fill=(52, 62, 88))
    c.ellipse((cx - 14, cy - 14, cx + 14, cy + 14), fill=PANEL)
    c.polygon([(60, 24), (120, 24), (52, 120)], (255, 255, 255, 22))   # a glint on the lid
    c.finish(os.path.join(out, "boxart.tga"))


def images(out):
    os.makedirs(out, exist_ok=True)
    verdict_icons(out)
    memcard(out)
    pad(out, "pad.tga", True)
    pad(out, "pad_analog.tga", True)
    pad(out, "pad_digital.tga", False)
    brand(out)
    boxart(out)


#---- the flag sheet ---------------------------------------------------------------------------------
def flag_glyphs(font):
    """{(row, column): glyph name} for every pair of regional indicators the font joins into a flag."""
    cmap = font.getBestCmap()
    letters = {cmap.get(0x1F1E6 + i): i for i in range(26)}
    letters.pop(None, None)
    pairs = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            kind = lookup.LookupType
            if kind == 7:
                kind, sub = sub.ExtensionLookupType, sub.ExtSubTable
            if kind != 4:
                continue
            for first, ligatures in sub.ligatures.items():
                if first not in letters:
                    continue
                for lig in ligatures:
                    if len(lig.Component) == 1 and lig.Component[0] in letters:
                        pairs.setdefault((letters[first], letters[lig.Component[0]]), lig.LigGlyph)
    return pairs


def flags(font_path, out, cell_h=24):
    Image, _ = need_pil()
    import io
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        fail("Python's fontTools is missing: install the Debian package python3-fonttools")
    try:
        font = TTFont(font_path, lazy=True)
        strike = font["CBDT"].strikeData[0]
    except Exception as e:   # fontTools raises many kinds for a file that is not such a font
        fail(f"{font_path}: not a colour bitmap font ({e})")
    bitmaps = {}
    for cell, glyph in flag_glyphs(font).items():
        bitmap = strike.get(glyph)
        if bitmap is None:
            continue
        bitmap.decompile()
        bitmaps[cell] = Image.open(io.BytesIO(bitmap.imageData)).convert("RGBA")
    if not bitmaps:
        fail(f"{font_path}: the font has no flags")
    boxes = [im.getbbox() for im in bitmaps.values() if im.getbbox() is not None]
    box = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    cell_w = max(1, round(cell_h * (box[2] - box[0]) / (box[3] - box[1])))   # see (3)
    sheet = Image.new("RGBA", (26 * cell_w, 26 * cell_h), (0, 0, 0, 0))
    for (row, col), im in sorted(bitmaps.items()):
        sheet.paste(im.crop(box).resize((cell_w, cell_h), Image.LANCZOS), (col * cell_w, row * cell_h))
    replace(out, lambda tmp: sheet.save(tmp, format="PNG", optimize=True))
    print(f"make_launcher_assets: {len(bitmaps)} flags in {out} ({cell_w} x {cell_h} cells)")


#---- font subsets -----------------------------------------------------------------------------------
def read_codepoints(path):
    points = set()
    with open(path, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                lo, _, hi = line.partition("-")
                lo, hi = int(lo, 16), int(hi or lo, 16)
            except ValueError:
                fail(f"{path}:{n}: not a hexadecimal code point range: {line}")
            if not 0 <= lo <= hi <= 0x10FFFF:
                fail(f"{path}:{n}: range out of order or past U+10FFFF: {line}")
            points.update(range(lo, hi + 1))
    if not points:
        fail(f"{path}: no code points")
    return points


def subset(font_path, index, codepoints_path, out):
    try:
        from fontTools import subset as ftsubset
        from fontTools.ttLib import TTFont
    except ImportError:
        fail("Python's fontTools is missing: install the Debian package python3-fonttools")
    points = read_codepoints(codepoints_path)
    try:
        font = TTFont(font_path, fontNumber=int(index), recalcTimestamp=False)   # the same bytes every build
    except Exception as e:
        fail(f"{font_path}: font {index} cannot be read ({e})")
    options = ftsubset.Options()
    options.layout_features = []           # the views draw glyph by glyph: no shaping tables
    options.name_IDs = ["*"]               # keep the family's names and its licence notice
    options.notdef_outline = True
    options.hinting = False
    sub = ftsubset.Subsetter(options)
    sub.populate(unicodes=points)
    sub.subset(font)
    replace(out, lambda tmp: font.save(tmp))
    print(f"make_launcher_assets: {len(font.getBestCmap())} characters in {out}")


def main(argv):
    if len(argv) == 3 and argv[1] == "images":
        images(argv[2])
    elif len(argv) == 4 and argv[1] == "flags":
        flags(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == "subset":
        subset(argv[2], argv[3], argv[4], argv[5])
    else:
        fail("usage: images DIR | flags EMOJI_FONT OUT.png | subset FONT INDEX CODEPOINTS OUT.ttf")


if __name__ == "__main__":
    main(sys.argv)
