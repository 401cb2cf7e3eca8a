#!/usr/bin/env python3
"""psx-harness --bios-module refuses, with its reason and without a crash or
any of the library running, a module file that is cut short, a symbolic
link, a module of another code generation whose constructor would write a
file, and a module in a folder others may write (outside a cache its own
folder, inside one every folder up to the cache folder).

    harness_module_checks_test.py HARNESS GOOD_MODULE CONSTRUCTOR_MODULE WORK

Exit 0 when every case is refused as it should be, 1 with the reasons.
"""
import os
import re
import shutil
import stat
import subprocess
import sys


def main():
    harness, good, constructor, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ran = os.path.join(work, "constructor_ran")
    size = os.path.getsize(good)

    def place(rel, source=good, keep=None):
        path = os.path.join(work, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(source, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:keep] if keep is not None else data)
        return path

    def open_up(folder):
        os.chmod(folder, os.stat(folder).st_mode | stat.S_IWOTH)

    cases = []
    for keep in (1000, 6000, 12000):
        cases.append((f"cut at {keep} bytes", place(f"cut/{keep}.so", keep=keep),
                      rf"segment \d+ ends at \d+, past the file's {keep} bytes"))
    link = os.path.join(work, "link.so")
    os.symlink(good, link)
    cases.append(("a symbolic link", link, re.escape(link) + " is a symbolic link"))
    cases.append(("another code generation, with a constructor", place("stale/m.so", constructor),
                  r"codegen hash [0-9a-f]{8} != host [0-9a-f]{8}"))
    shared = place("shared/m.so")
    open_up(os.path.dirname(shared))
    cases.append(("a folder others may write", shared,
                  "untrusted: " + re.escape(os.path.dirname(shared)) + " is writable by others"))
    cached = place("exe/cache/bios/linux-x64/bm/m.so")
    open_up(os.path.join(work, "exe", "cache"))
    cases.append(("a cache folder others may write", cached,
                  "untrusted: " + re.escape(os.path.join(work, "exe", "cache")) + " is writable by others"))

    env = dict(os.environ, VANDROSEL_FIXTURE_CONSTRUCTOR_FILE=ran)
    failures = []
    for why, module, reason in cases:
        r = subprocess.run([harness, "--bios-module", module, "--max-cycles", "1000"], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = r.stdout.decode("utf-8", "replace")
        want = "psx-harness: --bios-module " + re.escape(module) + ": " + reason
        if r.returncode != 1 or not re.search(want, text):
            failures.append(f"{why}: exit {r.returncode}, expected 1 and /{want}/:\n{text}")
    if os.path.exists(ran):
        failures.append("a refused module's constructor ran")
    if size <= 12000:
        failures.append(f"{good} is {size} bytes: the cuts above do not all fall inside its segments")
    if failures:
        sys.exit("FAIL: " + "\n".join(failures))
    shutil.rmtree(work, ignore_errors=True)
    print(f"ok: {len(cases)} modules refused with their reasons")


if __name__ == "__main__":
    main()
