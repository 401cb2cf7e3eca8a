#!/usr/bin/env bash
# fast_forward_xvfb.sh - the program on the test disc in a window on a
# virtual X server: about six seconds paced, then F9 (the fast-forward
# toggle) sent through the X server, then about six seconds latched at 4x.
# The FPS readout's lines give both rates; the latched rate must be at
# least 3.5 times the paced one. Prints one line with both figures.
# Usage: fast_forward_xvfb.sh PROGRAM XTEST_KEY DISC BIOS
set -u
if [ "${1:-}" != "--inner" ]; then
  if [ ! -f "${3:-}" ] || [ ! -f "${4:-}" ]; then
    echo "fast-forward bench: skipped, the test disc or the test BIOS was not built"
    exit 0
  fi
  if ! command -v xvfb-run > /dev/null; then
    echo "fast-forward bench: skipped, xvfb-run is not installed"
    exit 0
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inner "$@"
fi
shift
prog="$1" key="$2" disc="$3" bios="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
PSX_FPS_TELEMETRY=1 PSX_FAST_FORWARD_SPEED=4 SDL_VIDEO_DRIVER=x11 \
  "$prog" --no-launcher --bios "$bios" --disc "$disc" > out.log 2> err.log &
pid=$!
sleep 7
paced_lines="$(grep -c '^\[FPS\]' err.log)"
"$key" F9 || { kill "$pid"; wait "$pid" 2> /dev/null; echo "fast-forward bench: could not send F9"; exit 1; }
sleep 7
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
# The median of the readout's game rates in a range of its lines: the first
# two paced lines (start-up) and the first two after F9 (the switch) are left out.
median() {  # median FIRST LAST
  grep '^\[FPS\]' err.log | sed -n "$1,$2p" | sed 's/.*game: \([0-9.]*\) fps.*/\1/' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
paced="$(median 3 "$paced_lines")"
fast="$(median $((paced_lines + 3)) '$')"
awk -v p="$paced" -v f="$fast" 'BEGIN {
  r = p > 0 ? f / p : 0
  printf "fast-forward 4x under Xvfb: paced %.1f fps, latched %.1f fps, %.2fx (target >= 3.5) %s\n", p, f, r, r >= 3.5 ? "ok" : "MISSED"
  exit r >= 3.5 ? 0 : 1 }' || { tail -n 20 err.log; exit 1; }
