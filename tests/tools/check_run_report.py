#!/usr/bin/env python3
"""check_run_report.py - checks a JSON report file with Python's json module.

    check_run_report.py FILE [PATH=VALUE | PATH~TEXT | PATH? | PATH!] ...

The file must parse as one JSON object. PATH is a dotted member path (list
indexes are numbers: frames.0.rva). PATH=VALUE compares the member with VALUE
read as JSON when it parses as JSON (null, 3, "x"), else as the plain text;
PATH~TEXT requires TEXT inside the member's text; PATH? requires the member
to exist, PATH! requires it to be absent. Exit status 0 when every check holds, 1 otherwise (each failure is
printed), 2 when the file does not parse.
"""
import json
import sys


def lookup(doc, path):
    node = doc
    for part in path.split("."):
        if isinstance(node, list):
            node = node[int(part)]
        elif isinstance(node, dict):
            node = node[part]
        else:
            raise KeyError(part)
    return node


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    try:
        with open(argv[1], "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        print(f"{argv[1]}: does not parse: {e}")
        return 2
    failed = 0
    for check in argv[2:]:
        op = "=" if "=" in check else "~" if "~" in check else check[-1:]
        path, _, want = check.partition(op) if op in "=~" else (check[:-1], "", "")
        try:
            got = lookup(doc, path)
        except (KeyError, IndexError, ValueError):
            if op != "!":
                print(f"{path}: missing")
                failed += 1
            continue
        if op == "!":
            print(f"{path}: present, expected absent")
            failed += 1
            continue
        if op == "=":
            try:
                expected = json.loads(want)
            except ValueError:
                expected = want
            if got != expected:
                print(f"{path}: {json.dumps(got)[:200]} (expected {json.dumps(expected)})")
                failed += 1
        elif op == "~" and want not in str(got):
            print(f"{path}: {json.dumps(got)[:200]} (expected to contain {want!r})")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
