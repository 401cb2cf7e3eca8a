#!/usr/bin/env bash
# fast_forward_xvfb.sh - the program on the test disc in a window on a
# virtual X server: about two seconds paced, then F9 (the fast-forward
# toggle) sent through the X server, then latched at 4x until the disc's
# program ends. The frame report's lines (every 250 ms) give both rates; the
# latched rate must be at least 3.5 times the paced one. Prints one line
# with both figures.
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
# The frame report's lines so far; 0 before the program has written any.
reports() { n="$(grep -c '^vandrosel: frames=' out.log 2> /dev/null)"; echo "${n:-0}"; }
# The test disc plays 300 frames, then the program ends by itself.
PSX_FRAME_REPORT_MS=250 PSX_FAST_FORWARD_SPEED=4 SDL_VIDEO_DRIVER=x11 \
  "$prog" --no-launcher --bios "$bios" --disc "$disc" > out.log 2> err.log &
pid=$!
for _ in $(seq 100); do   # about two seconds of paced reports, at most ten seconds
  [ "$(reports)" -ge 8 ] && break
  sleep 0.1
done
paced_lines="$(reports)"
"$key" F9 || { kill "$pid"; wait "$pid" 2> /dev/null; echo "fast-forward bench: could not send F9"; exit 1; }
for _ in $(seq 300); do
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
# The median of the reports' rates over a range of their lines: the first two
# (start-up) and the first one after F9 (the switch) are left out.
median() {  # median FIRST LAST
  grep '^vandrosel: frames=' out.log | sed -n "$1,$2p" | sed 's/.* fps=\([0-9.]*\) .*/\1/' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
paced="$(median 3 "$paced_lines")"
fast="$(median $((paced_lines + 2)) '$')"
awk -v p="$paced" -v f="$fast" 'BEGIN {
  r = p > 0 ? f / p : 0
  printf "fast-forward 4x under Xvfb: paced %.1f fps, latched %.1f fps, %.2fx (target >= 3.5) %s\n", p, f, r, (r >= 3.5 ? "ok" : "MISSED")
  exit (r >= 3.5 ? 0 : 1) }' || { grep '^vandrosel: frames=' out.log; exit 1; }
