#!/usr/bin/env python3
"""crashed_module_test.py - the program started with a known retail dump
(the test BIOS forged to SCPH-1001's CRC) whose cached BIOS module is
damaged, in the ways a player's cache can hold it:

    crashed_module_test.py VANDROSEL GAME_TOML DISC TESTBIOS FORGE MODULE SPIN_MODULE CUT RECOMP HASH_HEADER
                           WORK [TOOLCHAIN]

A damage done before the module's digest was written (a build that went
wrong) is sealed again with `RECOMP seal` (the digest is then the damaged
bytes'), so only a crash can tell; damage done since (a lost write) is not,
so the digest tells before anything of it loads.

- A, the fixture module cut into its dynamic section with its section
  headers appended (cut_dynamic_section.py: its loadable bytes all lie in
  the file, and the dynamic loader crashes mapping it), sealed. WORK/cut
  holds a link to the program (the module cache is beside it), the forged
  dump and the cut module in the cache, with no toolchain beside the
  program. The first start of `vandrosel --headless` may crash while the
  module is loaded; then its run report names the module as being loaded.
  The second finds the module's load mark, deletes the module, says so in
  one line naming it, and plays the test disc to its end with the dump
  interpreted (no toolchain, so no module is built).

With TOOLCHAIN, in WORK/built the program beside the staged toolchain first
builds the dump's module itself and plays; then:

- B, the page of the module's code that holds the BIOS's reset entry
  zero-filled since (headers, dynamic section and identity record whole):
  the next start finds it by its digest, deletes it, builds it again and
  plays the test disc to its end with the new module: nothing crashes.
- C, the reset entry's function begun with an undefined instruction,
  sealed: the start crashes in the BIOS's first frame, standard error names
  the module by its path, and so do the run report's fault and its
  "native_loading" (stage "first run"); the next finds the mark of that
  first run, deletes the module, builds it again and plays the test disc to
  its end with the new module.
- F, a cached module whose code never returns (SPIN_MODULE, a native loop
  that charges no cycle): the game freezes in the BIOS; the watchdog's
  hard_freeze dump and standard error name the module, and the freeze
  counts as a crash in it. The frozen start is then killed, as a player
  ends it, and the next start deletes the module, builds it again and
  plays.
- D, case C with the cache on a full file system (a small tmpfs filled to
  its last block, the built module copied there): the crash is marked all
  the same; the next start deletes the module, cannot build it (no room),
  says so and plays with the dump interpreted, and so does the start after
  it: no crash at every start.
- E, case C with the cache remounted read-only after the crash: the start
  finds the mark, refuses the module (it cannot be deleted or built there)
  and plays interpreted; so does the start after it.

D and E need a mount namespace of their own (private_mounts.py); skipped,
and said, where there is none.

Exit 0 when all of it holds.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import private_mounts  # noqa: E402

# A hang detector, not a speed target: a start that builds the module does so
# at a lower priority than the rest of the machine, minutes on a busy one.
TIMEOUT_S = 600
ENTRY_SUFFIX = "_func_1FC00000"   # the module's function of the BIOS's reset entry


def read_report(path):
    """The run report at path, or {} when there is none that parses."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return {}


def entry_function(data, path):
    """(file offset of the reset entry's function, offset of its page) in
    the module's bytes, or (None, reason)."""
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
            return (entry[0][0] - p_vaddr + p_offset, page - p_vaddr + p_offset), None
    return None, "the page 0x%X lies in no loadable segment of %s" % (page, path)


def damage(path, how):
    """Zero-fills the page of the module's code that holds the reset
    entry's function (how "zero"), or begins that function with an
    undefined instruction (how "trap"); the offset changed, or (None,
    reason)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at, why = entry_function(data, path)
    if at is None:
        return None, why
    fn, page = at
    if how == "zero":
        data[page:page + 0x1000] = b"\0" * 0x1000
    else:
        data[fn:fn + 2] = b"\x0F\x0B"   # ud2
    with open(path, "wb") as f:
        f.write(data)
    return (page if how == "zero" else fn), None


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
        self.loaded = "psx_bios_module: loaded %s (SCPH1001, CRC 37157331)" % self.module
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


def seal(recomp, path):
    subprocess.run([recomp, "seal", path], check=True)


def cut_module(folder, module_src, cut, recomp):
    """A: the module that crashes the dynamic loader."""
    failures = folder.failures
    os.makedirs(os.path.dirname(folder.module))
    subprocess.run([sys.executable, cut, module_src, folder.module], check=True)
    seal(recomp, folder.module)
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


def build_module(folder, toolchain):
    """The start that builds the dump's module beside the staged toolchain
    and plays; False when it did not."""
    os.symlink(toolchain, os.path.join(folder.dir, "overlay_toolchain"))
    built = folder.start("the start that builds the module")
    if built is None:
        return False
    if built[0] != 0 or folder.loaded not in built[1] or not played_to_the_end(built[1], built[2]):
        folder.failures.append("the first start did not build the module and play (exit %d):\n%s%s" % built)
        return False
    return True


def rebuilt_and_played(folder, what, said):
    """The start deletes the module saying `said`, builds it again and plays."""
    again = folder.start(what)
    if again is None:
        return
    rc, out, err = again
    problems = []
    if rc != 0 or not played_to_the_end(out, err):
        problems.append("exit %d, or the disc was not played to its end" % rc)
    if out.count(said) != 1:
        problems.append("not one line %r" % said)
    if "building SCPH1001 backend" not in out or folder.loaded not in out or "runs interpreted" in err:
        problems.append("the module was not built again and used")
    marks = [f for f in os.listdir(os.path.dirname(folder.module)) if not f.endswith(".so")]
    if marks:
        problems.append("%s left beside the module" % marks)
    if problems:
        folder.failures.append("%s: %s\n%s%s" % (what, "; ".join(problems), out, err))


def lost_since_built(folder):
    """B: the zeroed page is found by the digest; nothing crashes."""
    at, why = damage(folder.module, "zero")
    if why is not None:
        folder.failures.append("B: " + why)
        return
    rebuilt_and_played(folder, "B, the start with the page at 0x%X zeroed" % at,
                       "psx_bios_module: cached module %s rejected: its bytes do not match the digest its build "
                       "wrote (damaged since it was built) (rebuilding)" % folder.module)


def built_trapped(folder, what, recomp):
    """The reset entry's function trapped, and the module sealed; the offset or None."""
    at, why = damage(folder.module, "trap")
    if why is not None:
        folder.failures.append(what + ": " + why)
        return None
    seal(recomp, folder.module)
    return at


def crashed_in_its_code(folder, what, at):
    """The start that crashes in the BIOS's first frame and names the module."""
    real = os.path.realpath(folder.module)
    crashed = folder.start(what + ", the crash")
    if crashed is None:
        return
    rc, out, err = crashed
    report = read_report(folder.report)
    problems = []
    if rc >= 0:
        problems.append("it ended with %d, not by a signal" % rc)
    if not any(l.startswith("vandrosel runtime: the crash is in the native code of the BIOS module %s; the next "
                            "start refuses it" % real) for l in err.splitlines()):
        problems.append("standard error does not name the module")
    if report.get("seh", {}).get("module") != real:
        problems.append("the report's fault names %r" % report.get("seh", {}).get("module"))
    if report.get("native_loading") != [{"kind": "BIOS module", "path": folder.module, "stage": "first run"}]:
        problems.append("the report's native_loading is %r" % report.get("native_loading"))
    if problems:
        folder.failures.append("%s, the crash at 0x%X: %s\n%s%s" % (what, at, "; ".join(problems), out, err))


CRASHED = "psx_bios_module: cached module %s rejected: the last start crashed in its code (rebuilding)"


def built_wrong(folder, recomp):
    """C."""
    at = built_trapped(folder, "C", recomp)
    if at is None:
        return
    crashed_in_its_code(folder, "C", at)
    rebuilt_and_played(folder, "C, the start after the crash", CRASHED % folder.module)


def played_interpreted(folder, what, said):
    """The start says `said` once and plays the disc with the dump interpreted."""
    got = folder.start(what)
    if got is None:
        return
    rc, out, err = got
    problems = []
    if rc != 0 or not played_to_the_end(out, err):
        problems.append("exit %d, or the disc was not played to its end" % rc)
    if said is not None and said not in out.splitlines():   # start-up may ask for the module twice
        problems.append("no line %r" % said)
    if "(CRC32 37157331) runs interpreted" not in err:
        problems.append("the dump did not run interpreted")
    if problems:
        folder.failures.append("%s: %s\n%s%s" % (what, "; ".join(problems), out, err))


def in_a_cache_of_its_own(folder, built, toolchain, recomp, size_kib):
    """The module built in `built` copied into this folder's cache, a tmpfs of its own."""
    os.symlink(toolchain, os.path.join(folder.dir, "overlay_toolchain"))
    cache = os.path.join(folder.dir, "cache")
    private_mounts.tmpfs(cache, size_kib)
    os.makedirs(os.path.dirname(folder.module))
    shutil.copy2(built.module, folder.module)
    return cache


def on_a_full_disk(folder, built, toolchain, recomp):
    """D."""
    cache = in_a_cache_of_its_own(folder, built, toolchain, recomp, 4 * 1024)
    at = built_trapped(folder, "D", recomp)
    if at is None:
        return
    private_mounts.fill(cache)
    crashed_in_its_code(folder, "D", at)
    played_interpreted(folder, "D, the start after the crash", CRASHED % folder.module)
    played_interpreted(folder, "D, the start after that", None)


def on_a_read_only_disk(folder, built, toolchain, recomp):
    """E."""
    cache = in_a_cache_of_its_own(folder, built, toolchain, recomp, 4 * 1024)
    at = built_trapped(folder, "E", recomp)
    if at is None:
        return
    crashed_in_its_code(folder, "E", at)
    private_mounts.read_only(cache)
    for n in (1, 2):
        played_interpreted(folder, "E, start %d after the crash" % n, CRASHED % folder.module)


FROZE = "vandrosel runtime: the hard_freeze is in the native code of the BIOS module %s; it counts as a crash " \
        "there: the next start refuses it"


def frozen_module(folder, spinning, toolchain):
    """F."""
    os.symlink(toolchain, os.path.join(folder.dir, "overlay_toolchain"))
    os.makedirs(os.path.dirname(folder.module))
    shutil.copy2(spinning, folder.module)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.update(SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    err_path = os.path.join(folder.dir, "frozen.stderr")
    said = FROZE % os.path.realpath(folder.module)
    text = ""
    with open(err_path, "wb") as err:
        p = subprocess.Popen(folder.argv, cwd=folder.dir, env=env, stdout=subprocess.DEVNULL, stderr=err,
                             stdin=subprocess.DEVNULL)
        for _ in range(TIMEOUT_S * 10):
            with open(err_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if (said in text and "freeze dump (hard_freeze) written to " in text) or p.poll() is not None:
                break
            time.sleep(0.1)
        if p.poll() is None:
            p.kill()
        p.wait()
    if said not in text:
        folder.failures.append("F, the frozen start did not name the module:\n" + text)
        return
    rebuilt_and_played(folder, "F, the start after the freeze", CRASHED % folder.module)


def main():
    vandrosel, game, disc, test_bios, forge, module_src, spinning, cut, recomp, hash_header, work = sys.argv[1:12]
    toolchain = sys.argv[12] if len(sys.argv) > 12 else None
    mounts = private_mounts.own_mounts()
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(hash_header) as f:
        codegen_hash = int(re.search(r"PSX_OVERLAY_CODEGEN_HASH (0x[0-9A-Fa-f]+)u", f.read()).group(1), 16)
    failures = []
    folder = lambda name: Folder(work, name, vandrosel, forge, test_bios, game, disc, codegen_hash, failures)
    cut_module(folder("cut"), module_src, cut, recomp)
    if toolchain is not None:
        toolchain = os.path.abspath(toolchain)
        built = folder("built")
        if build_module(built, toolchain):
            kept = os.path.join(work, "built_module.so")
            shutil.copy2(built.module, kept)
            lost_since_built(built)
            built_wrong(built, recomp)
            built.module = kept
            frozen_module(folder("frozen"), spinning, toolchain)
            if mounts:
                on_a_full_disk(folder("full"), built, toolchain, recomp)
                on_a_read_only_disk(folder("read_only"), built, toolchain, recomp)
            else:
                print("D and E skipped: no mount namespace of its own here (not root, or no unshare)")
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("every damaged module was refused or deleted at the next start, which played on" +
              ("; the damaged ones were built again" if toolchain else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
