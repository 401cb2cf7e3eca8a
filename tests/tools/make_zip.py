#!/usr/bin/env python3
"""Writes the ZIP archives of the mod catalog tests from a JSON description.

    make_zip.py SPEC.json

SPEC is one object, or a list of them, each describing one archive:

  "out"              path of the archive to write
  "writer"           "zipfile" (Python's zipfile module, default) or "raw"
                     (every header field as given, for archives zipfile
                     would never write)
  "entries"          list of entries, in the order they are written
  "tree"             zipfile: a folder whose files and sub-folders are added
                     after "entries", named relative to it, in sorted order
  "generate"         zipfile: {"count": N, "prefix": P} adds N small stored
                     entries P00000, P00001, ...
  "comment_bytes"    zipfile: an archive comment of that many bytes
  "data_descriptor"  zipfile: write through a stream that cannot seek, so
                     every entry carries a data descriptor and zero sizes in
                     its local header

An entry:

  "name"             its name (a trailing "/" makes a folder), or
  "name_hex"         raw: the name's bytes in hex
  "text" | "hex" | "file" | "random"
                     its content: a text, bytes in hex, a file's bytes, or
                     that many pseudo-random bytes ("seed" picks them;
                     "text_like": true draws them from a small alphabet)
  "method"           "stored" (default) or "deflated"
  "level"            zlib level for "deflated" (default 6)

Raw entries may also give, to replace the computed value: "payload_hex" or
"payload_file" (the compressed bytes as stored), "flags", "method_id",
"crc", "compressed_size", "uncompressed_size", "local_offset",
"local_signature" and "central_name_length". A raw archive may give "end_count" (the entry count of the
end record) and "trailing" (bytes of padding after the end record).

Only the standard library is used.
"""
import io
import json
import os
import random
import struct
import sys
import zipfile
import zlib


def content(entry):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    if "file" in entry:
        with open(entry["file"], "rb") as f:
            return f.read()
    if "random" in entry:
        rng = random.Random(entry.get("seed", 0))
        n = entry["random"]
        data = rng.randbytes(n)
        if entry.get("text_like"):
            alphabet = b"abcdefghij klmnop\nqrstuvwxyz,.;0123"
            data = data.translate(bytes(alphabet[i % len(alphabet)] for i in range(256)))
        return data
    return b""


def deflate_raw(data, level):
    z = zlib.compressobj(level, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


class Unseekable(io.RawIOBase):
    """A write-only stream zipfile cannot seek back in."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        return self.f.write(b)


def write_zipfile(spec):
    entries = list(spec.get("entries", []))
    tree = spec.get("tree")
    if tree:
        for folder, dirs, files in os.walk(tree):
            dirs.sort()
            rel = os.path.relpath(folder, tree)
            if rel != ".":
                entries.append({"name": rel.replace(os.sep, "/") + "/"})
            for name in sorted(files):
                path = os.path.join(folder, name)
                entries.append({"name": os.path.relpath(path, tree).replace(os.sep, "/"), "file": path,
                                "method": spec.get("method", "deflated"), "level": spec.get("level", 6)})
    gen = spec.get("generate")
    if gen:
        for i in range(gen["count"]):
            entries.append({"name": "%s%05d" % (gen.get("prefix", "f"), i), "text": str(i)})
    with open(spec["out"], "wb") as raw:
        target = Unseekable(raw) if spec.get("data_descriptor") else raw
        with zipfile.ZipFile(target, "w") as z:
            for e in entries:
                name = e["name"]
                if name.endswith("/"):
                    info = zipfile.ZipInfo(name)
                    info.external_attr = 0o40755 << 16
                    z.writestr(info, b"")
                    continue
                info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
                deflated = e.get("method", "stored") == "deflated"
                info.compress_type = zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED
                z.writestr(info, content(e), compresslevel=e.get("level", 6) if deflated else None)
            if spec.get("comment_bytes"):
                z.comment = b"c" * spec["comment_bytes"]


def write_raw(spec):
    out = bytearray()
    central = bytearray()
    entries = spec.get("entries", [])
    for e in entries:
        name = bytes.fromhex(e["name_hex"]) if "name_hex" in e else e["name"].encode("utf-8")
        data = content(e)
        deflated = e.get("method", "stored") == "deflated"
        if "payload_hex" in e:
            payload = bytes.fromhex(e["payload_hex"])
        elif "payload_file" in e:
            with open(e["payload_file"], "rb") as f:
                payload = f.read()
        else:
            payload = deflate_raw(data, e.get("level", 6)) if deflated else data
        method = e.get("method_id", 8 if deflated else 0)
        crc = e.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
        csize = e.get("compressed_size", len(payload))
        usize = e.get("uncompressed_size", len(data))
        flags = e.get("flags", 0)
        offset = e.get("local_offset", len(out))
        local_sig = e.get("local_signature", 0x04034B50)
        out += struct.pack("<IHHHHHIIIHH", local_sig, 20, flags, method, 0, 0, crc, csize, usize, len(name), 0)
        out += name + payload
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0, crc, csize, usize,
                               e.get("central_name_length", len(name)), 0, 0, 0, 0, 0, offset)
        central += name
    count = spec.get("end_count", len(entries))
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), 0)
    with open(spec["out"], "wb") as f:
        f.write(bytes(out + central + end) + b"\0" * spec.get("trailing", 0))


def main():
    with open(sys.argv[1]) as f:
        specs = json.load(f)
    for spec in specs if isinstance(specs, list) else [specs]:
        (write_raw if spec.get("writer") == "raw" else write_zipfile)(spec)


if __name__ == "__main__":
    main()
