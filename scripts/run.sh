#!/usr/bin/env bash
# Starts Skyvane on one file: bash scripts/run.sh <binary> <file>.
# With a reachable display the window opens there and the script ends with the program. Without
# one the program runs under a private Xvfb: the script waits for the JPEG beside the file, saves
# a PNG screenshot of the window beside it, ends the program and Xvfb and prints both paths.
set -euo pipefail

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

[ $# -eq 2 ] || fail "usage: bash scripts/run.sh <binary> <file>"
binary=$1
input=$2
[ -x "$binary" ] || fail "no program at $binary (build it first)"
[ -f "$input" ] || fail "no input file at $input"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$binary" "$input"
fi

# The JPEG takes the input's name with the extension of the bare file name, if any, replaced.
directory=$(dirname -- "$input")
name=$(basename -- "$input")
case "$name" in
  *.*) stem=${name%.*} ;;
  *) stem=$name ;;
esac
jpeg="$directory/$stem.jpg"
png="$directory/$stem.png"

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

command -v Xvfb >/dev/null || fail "no display and no Xvfb (run scripts/install-deps.sh)"
command -v import >/dev/null || fail "no ImageMagick import for the screenshot (run scripts/install-deps.sh)"

# Xvfb picks a free display number itself and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number within 10 s"
display=":$(tr -d '[:space:]' <"$work/display")"
echo "No display: running under Xvfb on $display"

touch "$work/started"
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$binary" "$input" >"$work/program.log" 2>&1 &
program_pid=$!

timeout=120
for _ in $(seq $((timeout * 10))); do
  [ -f "$jpeg" ] && [ "$jpeg" -nt "$work/started" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before writing $jpeg: $(cat "$work/program.log")"
  sleep 0.1
done
[ -f "$jpeg" ] && [ "$jpeg" -nt "$work/started" ] || fail "no JPEG at $jpeg within $timeout s"

# The window repaints once the conversion has returned; give it a moment.
sleep 1
window=$(xwininfo -display "$display" -root -tree 2>/dev/null |
  awk '/"Skyvane/ { print $1; exit }')
DISPLAY=$display import -window "${window:-root}" "$png" ||
  fail "could not take the screenshot"

echo "JPEG:       $jpeg"
echo "Screenshot: $png"
