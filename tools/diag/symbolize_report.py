#!/usr/bin/env python3
"""symbolize_report.py - names the code addresses of a run report.

    symbolize_report.py REPORT EXE

REPORT is a psx_last_run_report.json, EXE the executable that wrote it (the
same build). The faulting instruction (seh.module_offset, when the report
has a fault in EXE) and every frame of native_stack are looked up with
addr2line (-f -C -i: function, demangled, with inlined callers), one line
each:

    fault 0x3F09E  harness_test_crash()  host/harness/psx_harness.cpp:236
    frame 0 0x3F2E5  on_vblank()  host/harness/psx_harness.cpp:246

addr2line runs from an argument list, no shell. Exit status 0 when every
address was looked up, 1 when the report cannot be read or has no address,
2 when addr2line cannot be run.
"""
import json
import os
import subprocess
import sys


def offsets(report):
    """(label, rva) pairs: the fault in the executable first, then the frames."""
    out = []
    seh = report.get("seh") or {}
    if isinstance(seh, dict) and seh.get("module_offset"):
        out.append(("fault", int(str(seh["module_offset"]), 16)))
    stack = report.get("native_stack") or {}
    for i, frame in enumerate(stack.get("frames") or []):
        rva = frame.get("rva")
        if rva:
            # A return address points after the call: look up the call itself.
            out.append((f"frame {i}", max(int(str(rva), 16) - 1, 0)))
    return out


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 1
    report_path, exe = argv[1], argv[2]
    try:
        with open(report_path, "rb") as f:
            report = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        print(f"{report_path}: cannot be read: {e}")
        return 1
    if not os.path.isfile(exe):
        print(f"{exe}: no such executable")
        return 1
    wanted = offsets(report)
    if not wanted:
        print(f"{report_path}: no native addresses to look up")
        return 1
    # One run per address: with -i an address may answer several
    # (function, place) pairs, and one run keeps them together.
    for label, rva in wanted:
        try:
            one = subprocess.run(["addr2line", "-f", "-C", "-i", "-e", exe, hex(rva)], capture_output=True,
                                 text=True, check=False)
        except OSError as e:
            print(f"addr2line cannot be run: {e}")
            return 2
        lines = one.stdout.splitlines()
        pairs = [(lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]
        text = "  |  ".join(f"{fn}  {place}" for fn, place in pairs) or "??"
        print(f"{label} 0x{rva:X}  {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
