#!/usr/bin/env python3
"""Reads a launcher screenshot of the dashboard (8-bit RGB PNG of the 1280x800
window, as the automation script's "shot:" writes it) and says whether the
game card shows a note in the theme's warning amber below its disc block:
the line the card writes for a BIOS that is missing or, chosen, whose file
is gone.

  card_note_shot.py [--none] SHOT.png

Prints "NAME amber=N" (the amber pixels in the card's lower part); exits 1
when the card shows no note, or, with --none, when it shows one.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from progress_shot import near, read_png   # noqa: E402

AMBER = (245, 178, 60)   # the theme's warn colour
# The game card's column and the part of it below the disc's table and its
# buttons, at the window size the tests set (1280x800).
CARD_X, CARD_Y = (30, 420), (470, 690)
ENOUGH = 40   # a few letters of text


def amber_pixels(rows):
    n = 0
    for y in range(*CARD_Y):
        row = rows[y]
        for x in range(*CARD_X):
            if near(tuple(row[3 * x:3 * x + 3]), AMBER, 40):
                n += 1
    return n


def main(args):
    none = bool(args) and args[0] == "--none"
    path = args[-1]
    width, height, rows = read_png(path)
    if (width, height) != (1280, 800):
        print("%s: %dx%d, not the 1280x800 window" % (path, width, height))
        return 1
    n = amber_pixels(rows)
    print("%s amber=%d" % (os.path.basename(path), n))
    shown = n >= ENOUGH
    return 0 if shown != none else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
