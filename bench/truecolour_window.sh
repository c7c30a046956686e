#!/usr/bin/env bash
# The window's true colour against its band-2 picture: the skyvane window on a full disk's band-2
# file, timed from its start until the picture shows, then from the T key until the scan's true
# colour (bands 1, 2 and 3 beside it) shows in its place, on a private Xvfb with openbox.
# Prints each run and the medians.
#
# Usage: bash bench/truecolour_window.sh <build dir> <runs> <band-2 file with bands 1 and 3 beside it>
set -euo pipefail

fail() {
  echo "truecolour_window.sh: $*" >&2
  exit 1
}

[ $# -eq 3 ] || fail "usage: bash bench/truecolour_window.sh <build dir> <runs> <band-2 file>"
build=$1
runs=$2
input=$3
skyvane="$build/app/skyvane"
watch="$build/bench/screen_wait"
for program in "$skyvane" "$watch"; do [ -x "$program" ] || fail "no $program (build it first)"; done
for program in Xvfb openbox xdotool import; do command -v "$program" >/dev/null || fail "no $program"; done

display=:$((70 + RANDOM % 200))
server=""
manager=""
cleanup() {
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
}
trap cleanup EXIT
# A white root: nothing a program draws is exactly white.
Xvfb "$display" -screen 0 1280x1024x24 -wr -nolisten tcp >/dev/null 2>&1 &
server=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
manager=$!
sleep 1

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
# The screen's pixel at X, Y as RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1; }

echo "nproc $(nproc); load $(cut -d' ' -f1-3 /proc/loadavg)"
band_times=()
colour_times=()
for run in $(seq "$runs"); do
  start=$(now)
  "$skyvane" "$input" >/dev/null 2>&1 &
  pid=$!
  "$watch" 1100 900 ffffff efefef || fail "the window showed no picture of $input"
  shown=$(now)
  # The JPEG is written after the picture shows: wait for it, so the key is the window's next work.
  jpeg="${input%.*}.jpg"
  while [ ! -e "$jpeg" ]; do sleep 0.01; done
  sleep 1
  grey=$(pixel 1100 900)
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  pressed=$(now)
  xdotool key --window "$window" t
  "$watch" 1100 900 "$grey" || fail "no true colour showed"
  coloured=$(now)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$jpeg"
  band_times+=("$(elapsed "$start" "$shown")")
  colour_times+=("$(elapsed "$pressed" "$coloured")")
  echo "run $run: band 2 shown $(elapsed "$start" "$shown") s; true colour shown $(elapsed "$pressed" "$coloured") s after T (pixel $grey before)"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
band=$(median "${band_times[@]}")
colour=$(median "${colour_times[@]}")
echo "median of $runs: band 2 $band s, true colour $colour s, true colour / band 2 $(awk -v a="$colour" -v b="$band" 'BEGIN { printf "%.2f", a / b }')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
