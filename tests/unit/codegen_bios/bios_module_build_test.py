#!/usr/bin/env python3
"""The BIOS module build script, run as the runtime runs it, with a stand-in
recompiler that writes the C a test case asks for (MODE in its environment)
and the system's compiler.

    bios_module_build_test.py SCRIPT FORGE [TESTBIOS]
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPT, FORGE = sys.argv[1], sys.argv[2]
TESTBIOS = sys.argv[3] if len(sys.argv) > 3 else ""

FAKE_RECOMPILER = r'''#!/usr/bin/env python3
import hashlib, os, sys
args = sys.argv[1:]
mode = os.environ.get("MODE", "good")
if args[0] == "seal":   # the digest the runtime checks, as psx-recomp seal writes it
    if mode == "sealfail":
        print("cannot seal"); sys.exit(5)
    with open(args[1], "rb+") as f:
        data = f.read()
        f.write(b"\nvandrosel-native-digest sha256:" + hashlib.sha256(data).hexdigest().encode() + b"\n")
    sys.exit(0)
out = args[args.index("--out") + 1]
if mode == "fail":
    print("cannot translate"); sys.exit(4)
exports = ["psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init", "psx_bios_module_backend"]
if mode == "missing":
    exports = exports[:3]
body = "".join("int %s(void) { return 2; }\n" % e for e in exports)
body += "const unsigned psx_bios_module_identity[2] = {2, 0};\n"
if mode == "undefined":
    body += "extern int psx_dispatch_impl(void);\nint use(void) { return psx_dispatch_impl(); }\n"
body += "#include <string.h>\nvoid copy(char* d, const char* s, unsigned n) { memcpy(d, s, n); }\n"
body += "int part(int x);\nint use_part(void) { return part(1); }\n"
open(os.path.join(out, "m.c"), "w").write(body)
# A second unit, whose function the first calls: every unit is compiled as C.
open(os.path.join(out, "m_part_00.c"), "w").write("int part(int x) { return x + 1; }\n")
print("bios: 1 function")
'''


class BiosModuleBuild(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        d = self.tmp.name
        self.toolchain = os.path.join(d, "overlay_toolchain")
        os.makedirs(os.path.join(self.toolchain, "include"))
        fake = os.path.join(self.toolchain, "vandrosel-bios")
        with open(fake, "w") as f:
            f.write(FAKE_RECOMPILER)
        os.chmod(fake, 0o755)
        # A dump with the SCPH1001 row's identity: 0xFF fill with a little code.
        plain = os.path.join(d, "plain.bin")
        with open(plain, "wb") as f:
            f.write(b"\x00\x00\x00\x08" * 16 + b"\xff" * (0x80000 - 64))
        self.dump = os.path.join(d, "SCPH1001.BIN")
        subprocess.run([sys.executable, FORGE, plain, self.dump], check=True)
        self.out = os.path.join(d, "cache", "bios", "linux-x64", "bm2_00000000_f0", "SCPH1001_37157331.so")

    def tearDown(self):
        self.tmp.cleanup()

    def build(self, mode="good", dump=None, traced=False):
        env = dict(os.environ, MODE=mode)
        tracer = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "trace_flushes.py")]
        r = subprocess.run([sys.executable] + (tracer if traced else []) +
                           [SCRIPT, "--dump", dump or self.dump, "--toolchain", self.toolchain,
                            "--stem", "SCPH1001", "--out", self.out, "--flavor", "0", "--arch-abi", "linux-x64",
                            "--compiler", "gcc"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        return r.returncode, r.stdout.decode()

    def test_forged_dump_has_the_row_crc(self):
        with open(self.dump, "rb") as f:
            self.assertEqual(zlib.crc32(f.read()), 0x37157331)

    @unittest.skipUnless(os.path.isfile(TESTBIOS), "no test BIOS in this build")
    def test_the_forged_test_bios_differs_in_four_fill_bytes_only(self):
        forged = os.path.join(self.tmp.name, "forged.bin")
        subprocess.run([sys.executable, FORGE, TESTBIOS, forged], check=True)
        with open(TESTBIOS, "rb") as f:
            plain = f.read()
        with open(forged, "rb") as f:
            image = f.read()
        self.assertEqual(zlib.crc32(image), 0x37157331)
        changed = [i for i in range(len(plain)) if plain[i] != image[i]]
        self.assertEqual(changed, list(range(0x80000 - 20, 0x80000 - 16)))
        self.assertEqual(plain[0x80000 - 20:0x80000 - 16], b"\xff" * 4)

    def test_publishes_the_module_after_each_step(self):
        code, out = self.build()
        self.assertEqual(code, 0, out)
        prefixes = [line.split(" ", 1)[0] for line in out.splitlines() if not line.startswith("  ")]
        self.assertEqual(prefixes, ["dump:", "emit:", "compile:", "self-check:", "PSX_BIOS_MODULE_PUBLISHED"], out)
        self.assertIn("PSX_BIOS_MODULE_PUBLISHED " + self.out, out)
        with open(self.out, "rb") as f:
            data = f.read()
        lead = b"\nvandrosel-native-digest sha256:"
        self.assertEqual(data[-97:-65], lead, "the published module ends in its digest")
        self.assertEqual(data[-65:-1].decode(), hashlib.sha256(data[:-97]).hexdigest())
        self.assertEqual(os.listdir(os.path.dirname(self.out)), [os.path.basename(self.out)])   # no leftovers

    def test_the_module_is_on_the_device_before_it_is_published(self):
        code, out = self.build(traced=True)
        self.assertEqual(code, 0, out)
        trace = [line.split(" ", 2)[1:] for line in out.splitlines() if line.startswith("TRACE ")]
        (published,) = [i for i, t in enumerate(trace) if t[0] == "replace" and t[1].endswith(" " + self.out)]
        library = trace[published][1].split(" ")[0]
        self.assertIn(["fsync", library], trace[:published], out)
        self.assertIn(["fsync", os.path.dirname(self.out)], trace[published + 1:], out)

    def test_failures_leave_no_module(self):
        other = os.path.join(self.tmp.name, "other.bin")
        with open(other, "wb") as f:
            f.write(b"\x01" * 0x80000)
        cases = [
            ("a dump that no longer matches its row", "good", other, 3, "dump changed since it was identified"),
            ("the recompiler fails", "fail", None, 1, "the recompiler exited 4"),
            ("an export is missing", "missing", None, 1, "lacks the exports psx_bios_module_backend"),
            ("a symbol outside the C library", "undefined", None, 1, "needs the symbol psx_dispatch_impl"),
            ("the digest cannot be written", "sealfail", None, 1, "the recompiler exited 5"),
        ]
        for why, mode, dump, want_code, want_text in cases:
            with self.subTest(why):
                code, out = self.build(mode, dump)
                self.assertEqual(code, want_code, out)
                self.assertIn(want_text, out)
                self.assertNotIn("PSX_BIOS_MODULE_PUBLISHED", out)
                self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
