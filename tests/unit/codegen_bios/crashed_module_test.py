#!/usr/bin/env python3
"""crashed_module_test.py - the program started with a known retail dump
(the test BIOS forged to SCPH-1001's CRC) whose cached BIOS module crashes
every start it is used in, in two ways:

    crashed_module_test.py VANDROSEL GAME_TOML DISC TESTBIOS FORGE MODULE CUT HASH_HEADER WORK [TOOLCHAIN]

A. The fixture module cut into its dynamic section with its section headers
   appended (cut_dynamic_section.py): its loadable bytes all lie in the
   file, and the dynamic loader crashes mapping it. WORK/cut holds a link to
   the program (the module cache is beside it), the forged dump and the cut
   module in the cache, with no toolchain beside the program. Two starts of
   `vandrosel --headless`:
     1. it may crash while the module is loaded; then its run report names
        the module as being loaded;
     2. it finds the module's load mark, deletes the module, says so in one
        line naming it, and plays the test disc to its end with the dump
        interpreted (no toolchain, so no module is built).
B. With TOOLCHAIN: in WORK/zeroed the program beside the staged toolchain
   first builds the dump's module itself and plays; then the page of the
   module's code that holds the BIOS's reset entry is zero-filled (a lost
   write: headers, dynamic section and identity record stay whole, so every
   check passes). Two more starts:
     1. it crashes in the BIOS's first frame: standard error names the
        module by its path, and so do the run report's fault and its
        "native_loading" (stage "first run");
     2. it finds the mark of that first run, deletes the module, builds it
        again and plays the test disc to its end with the new module.

Exit 0 when all of it holds.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

TIMEOUT_S = 180   # a hang detector, not a speed target
ENTRY_SUFFIX = "_func_1FC00000"   # the module's function of the BIOS's reset entry


def read_report(path):
    """The run report at path, or {} when there is none that parses."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return {}


def zero_entry_page(path):
    """Zero-fills the page of the file's code that holds the reset entry's
    function; the page's file offset, or a reason it cannot be found."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 0x36)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    symbols = {}
    for s in sections:
        if s[1] != 2:   # SHT_SYMTAB
            continue
        names = sections[s[6]][4]
        for i in range(s[5] // 24):
            name, _, _, _, value, size = struct.unpack_from("<IBBHQQ", data, s[4] + i * 24)
            end = data.index(b"\0", names + name)
            symbols[data[names + name:end].decode()] = (value, size)
    entry = [v for n, v in symbols.items() if n.endswith(ENTRY_SUFFIX)]
    init = symbols.get("psx_bios_module_init")
    if not entry or init is None:
        return None, "no %s or psx_bios_module_init symbol in %s" % (ENTRY_SUFFIX, path)
    page = entry[0][0] & ~0xFFF
    if page <= init[0] < page + 0x1000:
        return None, "the reset entry shares its page with the module's init in %s" % path
    for i in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if p_type == 1 and p_vaddr <= page and page + 0x1000 <= p_vaddr + p_filesz:
            at = page - p_vaddr + p_offset
            data[at:at + 0x1000] = b"\0" * 0x1000
            with open(path, "wb") as f:
                f.write(data)
            return at, None
    return None, "the page 0x%X lies in no loadable segment of %s" % (page, path)


class Folder:
    """A player's folder: a link to the program, the forged dump."""

    def __init__(self, work, name, vandrosel, forge, test_bios, game, disc, codegen_hash, failures):
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.program = os.path.join(self.dir, "vandrosel")
        try:
            os.link(vandrosel, self.program)
        except OSError:
            shutil.copy2(vandrosel, self.program)
        self.dump = os.path.join(self.dir, "SCPH1001.BIN")
        subprocess.run([sys.executable, forge, test_bios, self.dump], check=True, stdout=subprocess.DEVNULL)
        self.module = os.path.join(self.dir, "cache", "bios", "linux-x64", "bm2_%08x_f0" % codegen_hash,
                                   "SCPH1001_37157331.so")
        self.report = os.path.join(self.dir, "psx_last_run_report.json")
        self.argv = [self.program, "--headless", "--game", game, "--bios", self.dump, "--disc", disc]
        self.failures = failures

    def start(self, what):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
        env.update(SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
        try:
            r = subprocess.run(self.argv, cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.failures.append("%s: did not end within %d s" % (what, TIMEOUT_S))
            return None
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def played_to_the_end(out, err):
    return "execution completed" in out + err


def cut_module(folder, module_src, cut):
    """A: the module that crashes the dynamic loader."""
    failures = folder.failures
    os.makedirs(os.path.dirname(folder.module))
    subprocess.run([sys.executable, cut, module_src, folder.module], check=True)
    first = folder.start("A, the first start")
    if first is not None and first[0] != 0:
        loading = read_report(folder.report).get("native_loading")
        if loading != [{"kind": "BIOS module", "path": folder.module, "stage": "loading"}]:
            failures.append("A: the first start ended with %d; its run report names %r as being loaded:\n%s%s"
                            % (first[0], loading, first[1], first[2]))
    second = folder.start("A, the second start")
    if second is not None:
        rc, out, err = second
        said = ("psx_bios_module: cached module %s rejected: the last start crashed while loading it (rebuilding)"
                % folder.module)
        problems = []
        if rc != 0:
            problems.append("exit %d" % rc)
        if out.count(said) != 1:
            problems.append("not one line saying the module was rejected")
        if "(CRC32 37157331) runs interpreted" not in err or not played_to_the_end(out, err):
            problems.append("the disc was not played to its end with the dump interpreted")
        if os.path.exists(folder.module):
            problems.append("the module is still in the cache")
        if problems:
            failures.append("A, the second start: %s\n%s%s" % ("; ".join(problems), out, err))


def zeroed_module(folder, toolchain):
    """B: the module whose code page is lost to zeros."""
    failures = folder.failures
    os.symlink(toolchain, os.path.join(folder.dir, "overlay_toolchain"))
    loaded = "psx_bios_module: loaded %s (SCPH1001, CRC 37157331)" % folder.module
    built = folder.start("B, the start that builds the module")
    if built is None:
        return
    if built[0] != 0 or loaded not in built[1] or not played_to_the_end(built[1], built[2]):
        failures.append("B: the first start did not build the module and play (exit %d):\n%s%s" % built)
        return
    at, why = zero_entry_page(folder.module)
    if why is not None:
        failures.append("B: " + why)
        return
    real = os.path.realpath(folder.module)
    crashed = folder.start("B, the start with the zeroed page")
    if crashed is None:
        return
    rc, out, err = crashed
    report = read_report(folder.report)
    problems = []
    if rc >= 0:
        problems.append("it ended with %d, not by a signal" % rc)
    if not any(l.startswith("vandrosel runtime: the crash is in the native code of the BIOS module %s; " % real)
               for l in err.splitlines()):
        problems.append("standard error does not name the module")
    if report.get("seh", {}).get("module") != real:
        problems.append("the report's fault names %r" % report.get("seh", {}).get("module"))
    if report.get("native_loading") != [{"kind": "BIOS module", "path": folder.module, "stage": "first run"}]:
        problems.append("the report's native_loading is %r" % report.get("native_loading"))
    if problems:
        failures.append("B, the start with the page at 0x%X zeroed: %s\n%s%s" % (at, "; ".join(problems), out, err))
    again = folder.start("B, the start after the crash")
    if again is None:
        return
    rc, out, err = again
    said = ("psx_bios_module: cached module %s rejected: the last start crashed in its code "
            "(rebuilding)" % folder.module)
    problems = []
    if rc != 0 or not played_to_the_end(out, err):
        problems.append("exit %d, or the disc was not played to its end" % rc)
    if out.count(said) != 1:
        problems.append("not one line saying the module was rejected")
    if "building SCPH1001 backend" not in out or loaded not in out or "runs interpreted" in err:
        problems.append("the module was not built again and used")
    marks = [f for f in os.listdir(os.path.dirname(folder.module)) if not f.endswith(".so")]
    if marks:
        problems.append("%s left beside the module" % marks)
    if problems:
        failures.append("B, the start after the crash: %s\n%s%s" % ("; ".join(problems), out, err))


def main():
    vandrosel, game, disc, test_bios, forge, module_src, cut, hash_header, work = sys.argv[1:10]
    toolchain = sys.argv[10] if len(sys.argv) > 10 else None
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(hash_header) as f:
        codegen_hash = int(re.search(r"PSX_OVERLAY_CODEGEN_HASH (0x[0-9A-Fa-f]+)u", f.read()).group(1), 16)
    failures = []
    folder = lambda name: Folder(work, name, vandrosel, forge, test_bios, game, disc, codegen_hash, failures)
    cut_module(folder("cut"), module_src, cut)
    if toolchain is not None:
        zeroed_module(folder("zeroed"), os.path.abspath(toolchain))
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("the crashed module was deleted at the next start, which played on" +
              ("; the zeroed one was built again" if toolchain else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
