#!/usr/bin/env python3
"""build_identity_test.py - checks of the build identity start-up prints.

  build_identity_test.py probe --cmake CMAKE --generator G --make MAKE --tool TOOL
                               --source-dir TREE --work DIR
      Builds the project probe/ beside this script in DIR with the tree's
      cmake/BuildIdentity.cmake over two generated sources kept in DIR (the
      tree's own files are never touched). Its identity is the SHA-256 over
      the lines "<name>:<SHA-256 of the file>" in name order; one changed
      byte changes it at the next build without a new configuration, and the
      byte put back gives the first identity again. The tool refuses to
      identify nothing: no input, a file it cannot read, a name given twice.

  build_identity_test.py program --program EXE --inputs NAME=PATH|...
      The identity EXE prints at start-up is the one of those inputs (the
      sources its build names), never that of nothing.

Exit code 0 when every check passes, 1 with the failures on standard error.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

EMPTY = hashlib.sha256(b"").hexdigest()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def identity_of(inputs):
    """The identity of (name, path) pairs, computed here on its own."""
    lines = ""
    for name, path in sorted(inputs):
        with open(path, "rb") as f:
            lines += name + ":" + hashlib.sha256(f.read()).hexdigest() + "\n"
    return hashlib.sha256(lines.encode()).hexdigest()


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def probe(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    build = os.path.join(work, "build")
    gen = os.path.join(build, "generated")
    os.makedirs(gen)
    a, b = os.path.join(gen, "game_dispatch.c"), os.path.join(gen, "game_part_00.c")
    with open(a, "w") as f:
        f.write("int probe_dispatch;\n")
    with open(b, "w") as f:
        f.write("int probe_part(void) { return 1; }\n")
    inputs = [("generated/game_dispatch.c", a), ("generated/game_part_00.c", b)]
    here = os.path.dirname(os.path.abspath(__file__))
    r = run([args.cmake, "-S", os.path.join(here, "probe"), "-B", build, "-G", args.generator,
             "-DCMAKE_MAKE_PROGRAM=" + args.make, "-DVANDROSEL_SOURCE_DIR=" + args.source_dir,
             "-DVANDROSEL_BUILD_IDENTITY_TOOL=" + args.tool, "-DPROBE_INPUTS=" + a + ";" + b])
    if not check(r.returncode == 0, "the probe does not configure:\n" + r.stdout + r.stderr):
        return

    def build_and_print(why):
        r = run([args.cmake, "--build", build])
        check(r.returncode == 0, why + ": the probe does not build:\n" + r.stdout + r.stderr)
        check("Re-running CMake" not in r.stdout, why + ": the build configured again")
        return run([os.path.join(build, "probe")]).stdout.strip()

    first = build_and_print("first build")
    check(re.fullmatch(r"[0-9a-f]{64}", first) is not None, "not 64 hex digits: %r" % first)
    check(first != EMPTY, "the identity of nothing")
    check(first == identity_of(inputs), "first build: %s, not the sources' %s" % (first, identity_of(inputs)))

    with open(b, "rb") as f:
        original = f.read()
    with open(b, "wb") as f:
        f.write(original.replace(b"1", b"2"))
    changed = build_and_print("one byte changed")
    check(changed != first, "one changed byte left the identity %s" % first)
    check(changed == identity_of(inputs), "after the change: %s, not %s" % (changed, identity_of(inputs)))
    with open(b, "wb") as f:
        f.write(original)
    check(build_and_print("the byte put back") == first, "the byte put back does not give the first identity")

    out = os.path.join(work, "identity.cpp")
    renamed = run([args.tool, out, "generated/other_dispatch.c=" + a, "generated/game_part_00.c=" + b])
    check(renamed.returncode == 0 and first not in open(out).read(), "a renamed source keeps the identity")
    for why, cmd_args in [("no input", []), ("a file that is not there", ["x.c=" + os.path.join(work, "gone.c")]),
                          ("a name given twice", ["x.c=" + a, "x.c=" + b]), ("no name", ["=" + a])]:
        r = run([args.tool, os.path.join(work, "refused.cpp")] + cmd_args)
        check(r.returncode != 0 and not os.path.exists(os.path.join(work, "refused.cpp")),
              "the tool accepted " + why)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)


def program(args):
    inputs = [tuple(p.split("=", 1)) for p in args.inputs.split("|") if p]
    if not check(inputs, "the program's build names no generated sources"):
        return
    with tempfile.TemporaryDirectory() as cwd:
        r = run([args.program, "--audit-mod-plugins", os.path.join(cwd, "none")], cwd=cwd, timeout=30)
    m = re.search(r"^vandrosel: execution=ENHANCED identity=(\S*)$", r.stderr, re.M)
    if not check(m is not None, "no identity line in:\n" + r.stderr):
        return
    printed, want = m.group(1), identity_of(inputs)
    check(printed != EMPTY, "the program prints the identity of nothing")
    check(printed == want, "printed %s, the identity of its %d generated sources is %s" % (printed, len(inputs), want))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    p = sub.add_parser("probe")
    for opt in ("--cmake", "--generator", "--make", "--tool", "--source-dir", "--work"):
        p.add_argument(opt, required=True)
    p = sub.add_parser("program")
    p.add_argument("--program", required=True)
    p.add_argument("--inputs", required=True)
    args = ap.parse_args()
    probe(args) if args.what == "probe" else program(args)
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
