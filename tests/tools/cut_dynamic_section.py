#!/usr/bin/env python3
"""cut_dynamic_section.py - a copy of a shared library whose loadable bytes
all lie inside the file but whose dynamic section is damaged: the file is
cut where its dynamic section begins (inside its last loadable segment) and
its section headers are appended there, as a write cut short and a later
one of the tables can leave it. Every check that reads the file's headers
passes; mapping it crashes the dynamic loader.

    cut_dynamic_section.py LIBRARY OUT
"""
import struct
import sys


def cut(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit(f"{src}: not a 64-bit little-endian ELF file")
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x36)
    at = None
    loads_end = 0
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if p_type == 2:   # PT_DYNAMIC
            at = p_offset
        if p_type == 1:   # PT_LOAD
            loads_end = max(loads_end, p_offset + p_filesz)
    if at is None:
        raise SystemExit(f"{src}: no dynamic section")
    headers = data[shoff:shoff + shentsize * shnum]
    out = bytearray(data[:at]) + headers
    if len(out) < loads_end:
        out += b"\0" * (loads_end - len(out))   # every loadable byte stays inside the file
    struct.pack_into("<Q", out, 0x28, at)
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    cut(sys.argv[1], sys.argv[2])
