#!/usr/bin/env python3
"""Prints the self-check's first N mash pad words for a seed and rate, worked
out from the generator's description alone (xorshift32, a draw of 0 becomes
0xA5A5A5A5; per frame: a hold counts down, else a press of one to three
buttons and maybe START, or a release). Used to fill the table in
tests/unit/rewind/selfcheck_test.cpp.

usage: selfcheck_mash_table.py [seed] [rate] [frames]
"""
import sys

BUTTONS = [0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000, 0x4000, 0x8000,
           0x0400, 0x0800, 0x0100, 0x0200]


def words(seed, rate, frames):
    x = seed & 0xFFFFFFFF or 1

    def nxt():
        nonlocal x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        if x == 0:
            x = 0xA5A5A5A5
        return x

    word, hold, out = 0xFFFF, 0, []
    for _ in range(frames):
        if hold > 0:
            hold -= 1
        else:
            if nxt() % 100 < rate:
                k = nxt() % 3
                pressed = BUTTONS[nxt() % 12]
                if k >= 1:
                    pressed |= BUTTONS[nxt() % 12]
                if k == 2:
                    pressed |= BUTTONS[nxt() % 12]
                if nxt() % 100 < 8:
                    pressed |= 0x0008
                word = ~pressed & 0xFFFF
                hold = nxt() % 3 + 1
            else:
                word = 0xFFFF
                hold = nxt() % 3
        out.append(word)
    return out


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 12648430
    rate = int(sys.argv[2]) if len(sys.argv) > 2 else 75
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    print(", ".join("0x%04X" % w for w in words(seed, rate, frames)))


if __name__ == "__main__":
    main()
