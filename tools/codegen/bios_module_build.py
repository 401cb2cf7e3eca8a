#!/usr/bin/env python3
"""bios_module_build.py - builds a BIOS module from a player's retail BIOS dump.

  bios_module_build.py --dump FILE --toolchain DIR --stem ID --out FILE
                       [--flavor 0] [--arch-abi linux-x64] [--compiler gcc|tcc]
                       [--tcc PATH] [--gcc PATH]

The runtime starts it (with its own pipe as standard output and error) the
first time a known dump is chosen; every step prints one line that begins
with its prefix, which the runtime turns into progress:

  dump:        the dump is read once and its size and CRC-32 are checked
               against the row of ID; the checked bytes are what the next
               step translates (a copy in the build folder, never the path
               again)
  emit:        DIR/vandrosel-bios bios --module translates them into C
  compile:     the compiler builds each C file against DIR/include (-fPIC
               -O2, up to four at once), then one shared library of them
  self-check:  the library's dynamic symbol table holds the four module
               exports and the identity record, and every symbol it needs
               comes from the C library (or is one of the compiler's weak
               start-up symbols); then DIR/vandrosel-bios seal writes the
               digest the runtime checks before it loads the module at the
               end of the library (a module without it, or whose bytes no
               longer match it, is refused, deleted and built again)
  PSX_BIOS_MODULE_PUBLISHED <path>
               the library was flushed to the device, renamed onto --out,
               and the folder flushed

The compiler is --tcc's (with --compiler tcc), else --gcc's, else the one
DIR/compiler.txt names, else g++ on PATH. Children run from argument lists,
never through a shell. Exit 0 only with the module in place; 3 when the dump
no longer has the identity it was chosen by ("dump changed since it was
identified"); 2 for a bad command line; 1 for any other failure.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# id -> (CRC-32, size) of the retail dumps a module can be built from.
KNOWN_DUMPS = {
    "SCPH1001": (0x37157331, 0x80000),
    "SCPH5500": (0xFF3EEB8C, 0x80000),
    "SCPH5501": (0x8D8CB7E4, 0x80000),
    "SCPH5552": (0xD786F0B9, 0x80000),
}
DUMP_MAX_BYTES = 8 << 20
MODULE_EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
                  "psx_bios_module_backend", "psx_bios_module_identity")
# Undefined weak symbols the compiler's start-up files reference whether or
# not anything provides them.
STARTUP_WEAK = {"__gmon_start__", "_ITM_registerTMCloneTable", "_ITM_deregisterTMCloneTable", "__cxa_finalize",
                "_Jv_RegisterClasses"}
LIBC_DIRS = ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib")
EXIT_FAILED, EXIT_USAGE, EXIT_DUMP_CHANGED = 1, 2, 3
COMPILE_JOBS = max(1, min(4, os.cpu_count() or 1))   # compilers running at once


class BuildError(Exception):
    def __init__(self, text, code=EXIT_FAILED):
        super().__init__(text)
        self.code = code


def say(text):
    print(text, flush=True)


#---- ELF dynamic symbols -------------------------------------------------------------------------
def dynamic_symbols(path):
    """(defined, undefined) dynamic symbols of a 64-bit little-endian ELF file:
    defined is a set of names; undefined a list of (name, is_weak)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise BuildError(f"cannot read {path}: {e.strerror}")
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise BuildError(f"{path} is not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    if shentsize != 64 or shoff + shnum * 64 > len(data):
        raise BuildError(f"{path}: the section table lies outside the file")
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    defined, undefined = set(), []
    for _name, kind, _flags, _addr, off, size, link, _info, _align, entsize in sections:
        if kind != 11:   # SHT_DYNSYM
            continue
        if link >= shnum or entsize != 24 or off + size > len(data):
            raise BuildError(f"{path}: a malformed dynamic symbol table")
        str_off, str_size = sections[link][4], sections[link][5]
        if str_off + str_size > len(data):
            raise BuildError(f"{path}: a malformed dynamic string table")
        for i in range(1, size // 24):
            st_name, st_info, _other, st_shndx, _value, _sz = struct.unpack_from("<IBBHQQ", data, off + 24 * i)
            if st_name >= str_size:
                raise BuildError(f"{path}: a symbol name lies outside the string table")
            end = data.index(b"\0", str_off + st_name)
            name = data[str_off + st_name:end].decode("ascii", "replace")
            if not name:
                continue
            if st_shndx == 0:
                undefined.append((name, (st_info >> 4) == 2))   # STB_WEAK
            elif (st_info >> 4) in (1, 2):                      # STB_GLOBAL, STB_WEAK
                defined.add(name)
    return defined, undefined


def libc_symbols():
    for d in LIBC_DIRS:
        p = os.path.join(d, "libc.so.6")
        if os.path.isfile(p):
            return dynamic_symbols(p)[0]
    raise BuildError("cannot find the C library (libc.so.6) to check the module against")


#---- steps ---------------------------------------------------------------------------------------
def read_dump(path, stem):
    """The dump's bytes once they match the row of stem, see "dump:"."""
    want_crc, want_size = KNOWN_DUMPS[stem]
    try:
        with open(path, "rb") as f:
            data = f.read(DUMP_MAX_BYTES + 1)
    except OSError as e:
        raise BuildError(f"cannot read the dump {path}: {e.strerror}")
    crc = zlib.crc32(data)
    say(f"dump: {path}: {len(data)} bytes, CRC-32 {crc:08X}")
    if len(data) != want_size or crc != want_crc:
        raise BuildError(f"dump changed since it was identified: {path} is {len(data)} bytes with CRC-32 "
                         f"{crc:08X}, {stem} is {want_size} bytes with CRC-32 {want_crc:08X}", EXIT_DUMP_CHANGED)
    return data


def run_child(argv, what):
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    except OSError as e:
        raise BuildError(f"cannot start {what} {argv[0]}: {e.strerror}")
    text = r.stdout.decode("utf-8", "replace")
    for line in text.splitlines():
        say("  " + line)
    if r.returncode != 0:
        raise BuildError(f"{what} exited {r.returncode}")


def pick_compiler(a):
    if a.compiler == "tcc":
        if not a.tcc:
            raise BuildError("--compiler tcc needs --tcc PATH", EXIT_USAGE)
        return a.tcc, "tcc"
    if a.gcc:
        return a.gcc, "gcc"
    try:
        with open(os.path.join(a.toolchain, "compiler.txt"), encoding="utf-8") as f:
            named = f.readline().rstrip("\r\n ")
        if named and os.path.isfile(named):
            return named, "gcc"
    except OSError:
        pass
    found = shutil.which("g++")
    if not found:
        raise BuildError("no compiler: no --gcc, no usable compiler.txt in the toolchain and no g++ on PATH")
    return found, "gcc"


def compile_module(a, src_dir, library):
    """Each source to an object (COMPILE_JOBS at a time: the long step), then
    one shared library of them."""
    compiler, kind = pick_compiler(a)
    sources = sorted(os.path.join(src_dir, n) for n in os.listdir(src_dir) if n.endswith(".c"))
    if not sources:
        raise BuildError("the recompiler wrote no C source")
    include = os.path.join(a.toolchain, "include")
    say(f"compile: {len(sources)} files with {compiler}")
    objects = []
    pending = list(sources)
    running = []
    while pending or running:
        while pending and len(running) < COMPILE_JOBS:
            src = pending.pop(0)
            obj = src[:-2] + ".o"
            argv = [compiler, "-c", "-fPIC", "-O2", "-I", include]
            if kind == "gcc":
                argv += ["-x", "c"]   # the emitted code is C, also for a C++ driver
            argv += [src, "-o", obj]
            try:
                proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
            except OSError as e:
                for _, p in running:
                    p.kill()
                raise BuildError(f"cannot start the compiler {compiler}: {e.strerror}")
            running.append((src, proc))
            objects.append(obj)
        src, proc = running.pop(0)
        text = proc.communicate()[0].decode("utf-8", "replace")
        for line in text.splitlines():
            say("  " + line)
        if proc.returncode != 0:
            for _, p in running:
                p.kill()
                p.wait()
            raise BuildError(f"the compiler exited {proc.returncode} on {os.path.basename(src)}")
    run_child([compiler, "-shared", "-fPIC"] + objects + ["-o", library], "the compiler")
    if not os.path.isfile(library):
        raise BuildError(f"the compiler wrote no library {library}")


def self_check(library):
    say(f"self-check: {library}")
    defined, undefined = dynamic_symbols(library)
    missing = [e for e in MODULE_EXPORTS if e not in defined]
    if missing:
        raise BuildError("the module lacks the exports " + ", ".join(missing))
    libc = None
    for name, weak in undefined:
        if weak and name in STARTUP_WEAK:
            continue
        if libc is None:
            libc = libc_symbols()
        base = name.split("@", 1)[0]
        if base not in libc:
            raise BuildError(f"the module needs the symbol {name}, which the C library does not provide")


def flush_to_disk(path):
    """Flushes the file (or folder) at path to the device."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def build(a):
    if a.stem not in KNOWN_DUMPS:
        raise BuildError(f"--stem {a.stem}: not a known dump (known: {', '.join(KNOWN_DUMPS)})", EXIT_USAGE)
    if a.flavor != "0":
        raise BuildError(f"--flavor {a.flavor}: only flavour 0 is built", EXIT_USAGE)
    if a.arch_abi != "linux-x64":
        raise BuildError(f"--arch-abi {a.arch_abi}: this builder makes linux-x64 modules only", EXIT_USAGE)
    data = read_dump(a.dump, a.stem)
    out = os.path.abspath(a.out)
    out_dir = os.path.dirname(out)
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".bios_module.", dir=out_dir)
    try:
        rom = os.path.join(work, a.stem + ".bin")   # the bytes that were checked, see "dump:"
        with open(rom, "wb") as f:
            f.write(data)
        src = os.path.join(work, "src")
        os.mkdir(src)
        recompiler = os.path.join(a.toolchain, "vandrosel-bios")
        say(f"emit: {recompiler} bios --module --stem {a.stem}")
        run_child([recompiler, "bios", "--module", "--rom", rom, "--stem", a.stem, "--out", src], "the recompiler")
        library = os.path.join(work, os.path.basename(out))
        compile_module(a, src, library)
        self_check(library)
        run_child([recompiler, "seal", library], "the recompiler")
        flush_to_disk(library)   # on the device before its name is: a power cut leaves no half module
        os.replace(library, out)
        flush_to_disk(out_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not os.path.isfile(out):
        raise BuildError(f"the module {out} is not in place")
    say(f"PSX_BIOS_MODULE_PUBLISHED {out}")


def main(argv=None):
    ap = argparse.ArgumentParser(description="Build a BIOS module from a retail BIOS dump.")
    ap.add_argument("--dump", required=True)
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--stem", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--flavor", default="0")
    ap.add_argument("--arch-abi", default="linux-x64")
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    ap.add_argument("--tcc")
    ap.add_argument("--gcc")
    try:
        a = ap.parse_args(argv)
    except SystemExit as e:
        return EXIT_USAGE if e.code else 0
    try:
        build(a)
    except BuildError as e:
        print(f"bios_module_build.py: {e}", file=sys.stderr, flush=True)
        return e.code
    except OSError as e:
        print(f"bios_module_build.py: {e}", file=sys.stderr, flush=True)
        return EXIT_FAILED
    return 0


if __name__ == "__main__":
    sys.exit(main())
