#!/usr/bin/env bash
# The window's sequence keys on a private X desktop (Xvfb with openbox), judged from the outside
# (captions through xdotool, the JPEGs in the folder, screenshots): Ctrl+O opens the dialog and its
# choice is converted; a step with Alt+Right keeps the zoom in the caption and writes the stepped
# file's JPEG; Space plays the loop (two screenshots that differ, no JPEG for loop frames) and
# pauses it. On frames made from the real blue-band mesoscale scan (1000 x 1000, by day), moved 12 pixels a frame.
#
# Usage: sequence-window.sh linux|windows [LINUX_BUILD [WINDOWS_BUILD]]   (default build, build-windows)
# Screenshots go to SKYVANE_SHOTS (default: LINUX_BUILD/sequence-shots/PLATFORM).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
platform=${1:?linux or windows}
linux_build=$(realpath "${2:-$root/build}")
windows_build=$(realpath "${3:-$root/build-windows}")
shots=${SKYVANE_SHOTS:-$linux_build/sequence-shots/$platform}
mkdir -p "$shots"
export LC_ALL=C.UTF-8
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ "$platform" = windows ] && "$root/scripts/wine-run.sh" --stop-server
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
pass() { echo "ok     $1"; }
fail() { echo "FAILED $1"; failures=$((failures + 1)); }
until_true() {
  local deadline=$(( $(date +%s%N) / 1000000 + $1 * 1000 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $(( $(date +%s%N) / 1000000 )) -lt $deadline ] || return 1
    sleep 0.2
  done
}

pipe="$work/display"
mkfifo "$pipe"
timeout 300 Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$pipe" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 number <"$pipe" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$number"
timeout 300 openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until_true 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || { echo "openbox did not start"; exit 1; }

frames="$work/frames"
mkdir -p "$frames"
mapfile -t files < <("$linux_build/tests/make-sequence" \
  "$root/bench/data/OR_ABI-L1b-RadM1-M6C01_G17_s20193002000275_e20193002000332_c20193002000379.nc" "$frames" 5 12)
[ ${#files[@]} -eq 5 ] || { echo "no frames made"; exit 1; }
jpeg_of() { echo "${1%.nc}.jpg"; }

if [ "$platform" = windows ]; then
  "$root/scripts/wine-run.sh" --stop-server
  "$root/scripts/wine-run.sh" --start-server
  named() { local path=${1//\//\\}; echo "Z:$path"; }
  timeout 280 "$wine" "$windows_build/app/skyvane.exe" "$(named "${files[1]}")" </dev/null >"$work/program.out" 2>&1 &
else
  named() { echo "$1"; }
  timeout 280 "$linux_build/app/skyvane" "${files[1]}" </dev/null >"$work/program.out" 2>&1 &
fi
pids+=($!)
caption() { echo "Skyvane - $(named "$1")"; }
window_named() { timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
name_of() { timeout 5 xdotool getwindowname "$1" 2>/dev/null; }
caption_is() { [ "$(name_of "$window")" = "$1" ]; }
key() { timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1; timeout 5 xdotool key --clearmodifiers "$@"; }
shot() { timeout 20 import -window root "$shots/$1.png"; }

until_true 60 bash -c "xdotool search --onlyvisible --name '^Skyvane - ' | head -n 1 | grep -q ." || { echo "no window"; exit 1; }
window=$(window_named '^Skyvane - ')
until_true 30 caption_is "$(caption "${files[1]}")" && pass "the named file opens" || fail "the named file opens: $(name_of "$window")"
until_true 30 test -f "$(jpeg_of "${files[1]}")"

# Ctrl+O: the dialog, then the first frame typed into it.
key ctrl+o
until_true 20 bash -c "xdotool search --onlyvisible --name 'Open a GOES ABI NetCDF file' | grep -q ." &&
  pass "Ctrl+O shows the open dialog" || fail "Ctrl+O shows the open dialog"
sleep 1
shot open-dialog
dialog=$(window_named 'Open a GOES ABI NetCDF file')
timeout 5 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
timeout 10 xdotool type --delay 5 "$(named "${files[0]}")"
timeout 5 xdotool key Return
until_true 30 caption_is "$(caption "${files[0]}")" && pass "the dialog's choice is converted" ||
  fail "the dialog's choice is converted: $(name_of "$window")"
until_true 30 test -f "$(jpeg_of "${files[0]}")" && pass "its JPEG is written" || fail "its JPEG is written"

# 2:1, then a step: the zoom stays at the caption's end, the stepped file's JPEG is written.
sleep 0.5
key ctrl+plus
until_true 10 caption_is "$(caption "${files[0]}") - 2:1" || fail "Ctrl+minus zooms to 2:1: $(name_of "$window")"
key alt+Right
until_true 30 caption_is "$(caption "${files[1]}") - 2:1" && pass "Alt+Right steps at the kept zoom" ||
  fail "Alt+Right steps at the kept zoom: $(name_of "$window")"
until_true 30 test -f "$(jpeg_of "${files[1]}")" && pass "the stepped file's JPEG is written" || fail "the stepped file's JPEG"
sleep 0.5
shot stepped

# The loop: two shots of different frames, then a pause.
key space
# 1 frame/s (three steps slower), so that a screenshot falls within one frame.
key comma comma comma
sleep 3
first=$(name_of "$window")
shot loop-1
# The second shot once the caption names another frame.
caption_moved_on() { [ "$(name_of "$window")" != "$first" ]; }
until_true 5 caption_moved_on
shot loop-2
second=$(name_of "$window")
if cmp -s "$shots/loop-1.png" "$shots/loop-2.png"; then fail "the loop shows different frames"
else pass "the loop shows different frames: ${first##*_s} then ${second##*_s}"; fi
key space
sleep 0.5
paused=$(name_of "$window")
case "$paused" in "Skyvane - "*" - 2:1") pass "paused on a frame at the kept zoom: ${paused##*/}" ;;
  *) fail "paused on a frame at the kept zoom: $paused" ;; esac
for frame in 2 3 4; do
  [ -f "$(jpeg_of "${files[$frame]}")" ] && fail "loop frame $frame wrote a JPEG"
done
pass "loop frames write no JPEG"
echo "screenshots in $shots"
[ $failures -eq 0 ]
