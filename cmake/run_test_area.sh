#!/bin/sh
# run_test_area.sh - runs a window-test area (one GoogleTest binary holding
# many tests, under one CTest test) and turns its outcome into CTest's:
# any failing test fails the area with the binary's own exit status; an area
# whose tests all passed or skipped, with at least one skipped, exits 77 (the
# area's SKIP_RETURN_CODE); otherwise 0. A skip therefore never hides a
# failure in the same area. The binary's output is printed as it was.
out=$(mktemp "${TMPDIR:-/tmp}/vandrosel-area.XXXXXX") || exit 2
"$@" >"$out" 2>&1
rc=$?
cat "$out"
skipped=0
grep -q '^\[  SKIPPED \]' "$out" && skipped=1
rm -f "$out"
[ "$rc" -ne 0 ] && exit "$rc"
[ "$skipped" -eq 1 ] && exit 77
exit 0
