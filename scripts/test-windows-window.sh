#!/usr/bin/env bash
# The Windows window program under Wine on a private X desktop (Xvfb with openbox), judged from the
# outside: the X server's view of its window (xwininfo, xprop, xdotool), the JPEGs it writes
# compared byte for byte with the Linux converter's, and screenshots read by screen-check.py.
#
#   1. On a screen smaller than the sample's picture, the sample given on the command line: the
#      JPEG, the window maximised, the picture centred ((picture - box) / 2 each way), the readout
#      over the picture and not off it, and the zoom keys with the zoom at the end of the caption.
#   1b. Each further FILE given, on the command line: its JPEG is the Linux converter's.
#   2. On a larger screen, the Win32 pieces' own suite (tests/ui/Win32Pieces_test.cpp, which needs a
#      desktop), then files dragged from pcmanfm: two at once are ignored, one on the status
#      line is refused, one on the picture is converted (and stays where it was), a file that
#      fails shows the error dialog with its cause, and the next drop works.
#   3. At 96 and 192 DPI (Wine's LogPixels): the client area and the status line's text twice as
#      large at 192, and with a file the status line and the readout side by side inside the window.
#
# Screenshots are kept in SKYVANE_SHOTS (default: a folder under the build's test logs).
# Usage: test-windows-window.sh [WINDOWS_BUILD [LINUX_BUILD [FILE...]]]   (default build-windows, build)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
linux_build=$(realpath "${2:-$root/build}")
shift $(( $# < 2 ? $# : 2 ))
files=("$@")
program="$build/app/skyvane.exe"
convert="$linux_build/convert/skyvane-convert"
check="$root/scripts/screen-check.py"
shots=${SKYVANE_SHOTS:-$build/windows-test-logs/window-shots}
mkdir -p "$shots"

for tool in Xvfb openbox xdotool xwininfo xprop import convert pcmanfm python3 djpeg cmp; do
  command -v "$tool" >/dev/null || { echo "window tests: no $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -f "$program" ] || { echo "window tests: no $program"; exit 1; }
[ -x "$convert" ] || { echo "window tests: no $convert (make build)"; exit 1; }

# Names beyond ASCII reach Wine, and come back from the X server, as UTF-8.
export LC_ALL=C.UTF-8
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/skyvane-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # No Wine process outlives the desktop it showed on.
  "$root/scripts/wine-run.sh" --stop-server
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok     $1"; }
fail() { echo "FAILED $1"; failures=$((failures + 1)); }

# until SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; fails after SECONDS.
until_true() {
  local deadline=$(( $(date +%s%N) / 1000000 + $1 * 1000 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $(( $(date +%s%N) / 1000000 )) -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Every X client call has a deadline: a window that never comes must not hold the run.
xdo() { timeout 15 xdotool "$@"; }

desktop_pids=()
# desktop WIDTH HEIGHT: a private X server with openbox, in place of the previous one; sets DISPLAY.
desktop() {
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  desktop_pids=()
  local pipe="$work/display.$1" number
  rm -f "$pipe"
  mkfifo "$pipe"
  # The server picks a free display and writes its number.
  timeout 200 Xvfb -displayfd 9 -screen 0 "$1x$2x24" -nolisten tcp 9>"$pipe" >"$work/xvfb.$1.log" 2>&1 &
  desktop_pids+=($!)
  pids+=($!)
  read -r -t 10 number <"$pipe" || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$number"
  timeout 200 openbox >"$work/openbox.$1.log" 2>&1 &
  desktop_pids+=($!)
  pids+=($!)
  until_true 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || { echo "openbox did not start"; exit 1; }
  # Wine's desktop process keeps the screen it started on: a fresh server starts one on this one.
  "$root/scripts/wine-run.sh" --stop-server
  "$root/scripts/wine-run.sh" --start-server
}

# set_dpi DPI: the screen's DPI as Wine's settings give it, read by each program the server starts.
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$root/scripts/wine-run.sh" --stop-server
  "$root/scripts/wine-run.sh" --start-server
}
# start_program ARGS...: skyvane.exe under Wine, in the background, its output in the work folder.
start_program() {
  timeout 170 "$wine" "$program" "$@" </dev/null >"$work/program.out" 2>&1 &
  pids+=($!)
  program_pid=$!
}

window_named() { timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
name_of() { timeout 5 xdotool getwindowname "$1" 2>/dev/null; }
# geometry WINDOW: sets left top width height, as the X server has the window (Wine's client area).
geometry() {
  local info
  info=$(timeout 5 xwininfo -id "$1")
  left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/^ *Width: *//p' <<<"$info")
  height=$(sed -n 's/^ *Height: *//p' <<<"$info")
}
# shot NAME: a screenshot kept as NAME.png, and NAME.ppm in the work folder for screen-check.py.
shot() {
  timeout 20 import -window root "$shots/$1.png" && timeout 20 convert "$shots/$1.png" "$work/$1.ppm"
}
# The path as Windows names it: the build machine's root is drive Z:.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
caption_is() { [ "$(name_of "$1")" = "$2" ]; }
caption_is_not() { [ "$(name_of "$1")" != "$2" ]; }

# The distances the form description gives the scroll box and the status line.
box_left=8 box_top=8 box_width_margin=16 box_height_margin=39 status_from_bottom=24
sample=$(ls "$root"/samples/*.nc | head -n 1)
sample_name=$(basename "$sample")

# --- 1. The sample on the command line, on a screen smaller than its picture -------------------
# In a folder named beyond ASCII: the argument reaches the program whole, in UTF-8.
one="été"
mkdir -p "$work/linux" "$work/$one"
cp "$sample" "$work/linux/" && cp "$sample" "$work/$one/"
(cd "$work/linux" && "$convert" -q "$sample_name") || fail "the Linux converter converts the sample"
djpeg -grayscale -pnm "$work/linux/${sample_name%.nc}.jpg" >"$work/picture.pgm"
picture_width=$(sed -n 2p "$work/picture.pgm" | cut -d' ' -f1)
picture_height=$(sed -n 2p "$work/picture.pgm" | cut -d' ' -f2)

desktop 440 400
# Left at 192 by a run that was cut short, the first parts would see a scaled window.
set_dpi 96
start_program "$(windows_path "$work/$one/$sample_name")"
jpeg="$work/$one/${sample_name%.nc}.jpg"
if until_true 60 test -s "$jpeg" && sleep 0.5 && cmp -s "$jpeg" "$work/linux/${sample_name%.nc}.jpg"; then
  pass "the sample's JPEG is the Linux converter's, byte for byte"
else
  fail "the sample's JPEG ($(stat -c %s "$jpeg" 2>/dev/null || echo no file)) is the Linux converter's"
fi
window=
until_true 20 window_named '^Skyvane - ' && window=$(window_named '^Skyvane - ')
if [ -z "$window" ]; then
  fail "a window captioned 'Skyvane - ' and the file"
  cat "$work/program.out"
else
  wine_path="$(windows_path "$work/$one/$sample_name")"
  caption_is "$window" "Skyvane - $wine_path" && pass "the caption names the file: $(name_of "$window")" \
    || fail "the caption '$(name_of "$window")' is 'Skyvane - $wine_path'"
  # The window manager has the last word on the size; give it a moment.
  sleep 1
  state=$(xprop -id "$window" _NET_WM_STATE)
  if [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]; then
    pass "the window is maximised"
  else
    fail "the window is maximised ($state)"
  fi
  geometry "$window"
  screen_width=$(xwininfo -root | sed -n 's/^ *Width: *//p')
  [ "$left" -eq 0 ] && [ $((left + width)) -eq "$screen_width" ] && [ "$top" -gt 10 ] \
    && pass "the maximised client area spans the screen under a title bar (${width}x$height at $left,$top)" \
    || fail "the maximised client area spans the screen under a title bar (${width}x$height at $left,$top)"
  shot centred
  box_width=$((width - box_width_margin))
  box_height=$((height - box_height_margin))
  want_left=$(( (picture_width - box_width) / 2 )) want_top=$(( (picture_height - box_height) / 2 ))
  shown=$(python3 "$check" scroll "$work/centred.ppm" "$work/picture.pgm" $((left + box_left)) $((top + box_top)) \
    "$box_width" "$box_height")
  if [ "$shown" = "$want_left $want_top" ]; then
    pass "the picture is centred: scrolled to $shown in a ${box_width}x$box_height box"
  else
    fail "the picture is centred: scrolled to '${shown}', not '$want_left $want_top', in a ${box_width}x$box_height box"
  fi

  # The readout: text at the bottom right, level with the status line, that changes with the
  # pixel under the pointer, and none off the picture.
  readout() { python3 "$check" ink "$work/$1.ppm" $((left + width - 16 - 170)) $((top + height - status_from_bottom - 2)) 170 16; }
  xdo mousemove $((left + box_left + 60)) $((top + box_top + 70)); sleep 0.7; shot readout-one
  xdo mousemove $((left + box_left + 200)) $((top + box_top + 150)); sleep 0.7; shot readout-two
  # The system notices the pointer gone on its hover timer, a few tenths of a second later.
  xdo mousemove $((left + 4)) $((top + height - 4))
  readout_gone() { shot readout-off && [ "$(readout readout-off)" -eq 0 ]; }
  until_true 4 readout_gone
  ink_one=$(readout readout-one) ink_two=$(readout readout-two) ink_off=$(readout readout-off)
  if [ "$ink_one" -gt 40 ] && [ "$ink_two" -gt 40 ] && [ "$ink_off" -eq 0 ]; then
    pass "the readout shows over the picture ($ink_one, $ink_two text pixels) and not off it"
  else
    fail "the readout shows over the picture ($ink_one, $ink_two text pixels) and not off it ($ink_off)"
  fi
  python3 "$check" differ "$work/readout-one.ppm" "$work/readout-two.ppm" $((left + width - 16 - 170)) \
    $((top + height - status_from_bottom - 2)) 170 16 >/dev/null \
    && pass "the readout differs between two pixels" || fail "the readout differs between two pixels"

  # The vertical bar's thumb, dragged down and held: the view follows it before the button is let
  # go. The thumb covers the middle of the bar, as the box shows more than half of the picture's
  # height from the centre; a press beside it would page by a whole box instead.
  bar_x=$((left + box_left + box_width - 10)) bar_y=$((top + box_top + box_height / 2))
  xdo mousemove $bar_x $bar_y sleep 0.2 mousedown 1 sleep 0.2 mousemove $bar_x $((bar_y + 10)) sleep 0.1 \
    mousemove $bar_x $((bar_y + 20)) sleep 0.1 mousemove $bar_x $((bar_y + 30)) sleep 0.5
  shot thumb-held
  xdo mouseup 1
  held=$(python3 "$check" scroll "$work/thumb-held.ppm" "$work/picture.pgm" $((left + box_left)) $((top + box_top)) \
    "$box_width" "$box_height")
  held_left=${held% *} held_top=${held#* }
  if [ -n "$held" ] && [ "$held_left" = "$want_left" ] && [ "$held_top" -gt $((want_top + 10)) ] \
    && [ "$held_top" -lt $((want_top + box_height / 2)) ]; then
    pass "the view follows the scroll bar's thumb while it is dragged: scrolled to $held"
  else
    fail "the view follows the scroll bar's thumb while it is dragged: scrolled to '$held' from '$want_left $want_top'"
  fi

  # The zoom keys go to the scroll box, which has the keyboard.
  xdo windowactivate --sync "$window" 2>/dev/null; xdo windowfocus --sync "$window" 2>/dev/null
  xdo mousemove $((left + box_left + 100)) $((top + box_top + 100)); sleep 0.3
  base="Skyvane - $wine_path"
  xdo key ctrl+minus
  # Out to the fit: the picture in the box less its frame (a few pixels, whichever the style draws).
  fit_labels=$(python3 -c "
import sys
w, h, pw, ph = map(int, sys.argv[1:])
labels = set()
for frame in range(0, 4):
    fit = min(1, (w - 2 * frame) / pw, (h - 2 * frame) / ph)
    label = '1:%.1f' % (1 / fit)
    labels.add(label[:-2] if label.endswith('.0') else label)
print(' '.join(sorted(labels)))" "$box_width" "$box_height" "$picture_width" "$picture_height")
  fitted=no
  until_true 5 caption_is_not "$window" "$base"
  for label in $fit_labels; do until_true 3 caption_is "$window" "$base - $label" && fitted=yes && break; done
  [ $fitted = yes ] && pass "Ctrl+minus zooms out to the fit: '$(name_of "$window")'" \
    || fail "Ctrl+minus zooms out to the fit ($fit_labels): '$(name_of "$window")'"
  shot zoomed-out
  xdo key ctrl+plus
  until_true 3 caption_is "$window" "$base" && pass "Ctrl+plus steps back to 1:1: the caption without a zoom" \
    || fail "Ctrl+plus steps back to 1:1: '$(name_of "$window")'"
  xdo key ctrl+plus
  until_true 3 caption_is "$window" "$base - 2:1" && pass "Ctrl+plus zooms in to 2:1" \
    || fail "Ctrl+plus zooms in to 2:1: '$(name_of "$window")'"
  # The box shows the picture's pixels as 2 x 2 blocks, once the view has painted after the scroll.
  shows_blocks() {
    shot zoomed-in && python3 "$check" scroll "$work/zoomed-in.ppm" "$work/picture.pgm" $((left + box_left)) \
      $((top + box_top)) "$box_width" "$box_height" 2
  }
  until_true 5 shows_blocks && pass "at 2:1 the box shows the picture's pixels as blocks: scrolled to $(shows_blocks)" \
    || fail "at 2:1 the box shows the picture's pixels as blocks"
  xdo key ctrl+1
  until_true 3 caption_is "$window" "$base" && pass "Ctrl+1 returns to 1:1" || fail "Ctrl+1 returns to 1:1: '$(name_of "$window")'"
  xdo key ctrl+0
  fitted=no
  for label in $fit_labels; do until_true 3 caption_is "$window" "$base - $label" && fitted=yes && break; done
  [ $fitted = yes ] && pass "Ctrl+0 fits the picture in the box" || fail "Ctrl+0 fits the picture in the box: '$(name_of "$window")'"
  xdo key ctrl+1
  until_true 3 caption_is "$window" "$base" || fail "Ctrl+1 returns to 1:1 after Ctrl+0: '$(name_of "$window")'"
  # The wheel with Ctrl over the picture: one notch towards the user zooms out, one away back in.
  xdo keydown ctrl click 5 keyup ctrl
  wheel_out=no
  for label in $fit_labels; do until_true 3 caption_is "$window" "$base - $label" && wheel_out=yes && break; done
  xdo keydown ctrl click 4 keyup ctrl
  if [ $wheel_out = yes ] && until_true 3 caption_is "$window" "$base"; then
    pass "Ctrl+wheel zooms out to the fit and back to 1:1"
  else
    fail "Ctrl+wheel zooms out to the fit and back to 1:1: '$(name_of "$window")'"
  fi
fi
kill "$program_pid" 2>/dev/null

# --- 1b. More files on the command line: the window's JPEG of each is the Linux converter's -----
for file in "${files[@]}"; do
  name=$(basename "$file")
  rm -rf "$work/more-linux" "$work/more"
  mkdir -p "$work/more-linux" "$work/more"
  cp "$file" "$work/more-linux/" && cp "$file" "$work/more/"
  (cd "$work/more-linux" && "$convert" -q "$name") || fail "the Linux converter converts $name"
  start_program "$(windows_path "$work/more/$name")"
  # The JPEG gets its name only once it is complete.
  if until_true 60 test -s "$work/more/${name%.nc}.jpg" && cmp -s "$work/more/${name%.nc}.jpg" "$work/more-linux/${name%.nc}.jpg"; then
    pass "the window's JPEG of $name is the Linux converter's, byte for byte ($(stat -c %s "$work/more/${name%.nc}.jpg") bytes)"
  else
    fail "the window's JPEG of $name ($(stat -c %s "$work/more/${name%.nc}.jpg" 2>/dev/null || echo no file)) is the Linux converter's"
  fi
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
done

# --- 2. Files dragged from pcmanfm --------------------------------------------------------------
desktop 1280 800
home="$work/home"
mkdir -p "$home/config/pcmanfm/default"
# pcmanfm's window: icons in a grid right of the side pane; the first icon's place in it.
printf '[ui]\nwin_width=640\nwin_height=480\nsplitter_pos=150\nside_pane_mode=places\nview_mode=icon\nshow_statusbar=1\n' \
  >"$home/config/pcmanfm/default/pcmanfm.conf"
first_icon_x=207 first_icon_y=95
for folder in drop-two drop-één drop-broken drop-last; do mkdir -p "$work/$folder"; done
cp "$sample" "$work/drop-two/a_$sample_name" && cp "$sample" "$work/drop-two/b_$sample_name"
cp "$sample" "$work/drop-één/$sample_name"
echo "not a NetCDF file" >"$work/drop-broken/notes.nc"
cp "$sample" "$work/drop-last/$sample_name"

manager_pid=
# file_manager FOLDER: pcmanfm showing FOLDER at the top-left of the screen, on top.
file_manager() {
  [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null
  HOME="$home" XDG_CONFIG_HOME="$home/config" timeout 160 pcmanfm "$work/$1" >"$work/pcmanfm.log" 2>&1 &
  manager_pid=$!
  pids+=($manager_pid)
  until_true 15 window_named "^$1\$" || { fail "pcmanfm shows $1"; return 1; }
  manager=$(window_named "^$1\$")
  xdo windowmove "$manager" 0 0 windowactivate --sync "$manager" 2>/dev/null
  # Let it lay out its icons.
  sleep 0.8
}
# drag_first_icon X Y [all]: presses on pcmanfm's first icon (having selected all with "all") and
# lets go at (X, Y), moving in steps as a hand does so that GTK starts the drag.
drag_first_icon() {
  local info mx my fx fy x=$1 y=$2
  geometry "$manager"
  mx=$left my=$top fx=$((left + first_icon_x)) fy=$((top + first_icon_y))
  # A click on the empty part of the folder view clears the selection first.
  xdo mousemove $((mx + 500)) $((my + 380)) sleep 0.2 click 1 sleep 0.6
  [ "${3:-}" = all ] && xdo key ctrl+a sleep 0.3
  xdo mousemove $fx $fy sleep 0.2 mousedown 1 sleep 0.2 mousemove $((fx + 20)) $((fy + 15)) sleep 0.2 \
    mousemove $((fx + (x - fx) / 4)) $((fy + (y - fy) / 4)) sleep 0.1 \
    mousemove $((fx + (x - fx) / 2)) $((fy + (y - fy) / 2)) sleep 0.1 \
    mousemove $((fx + 3 * (x - fx) / 4)) $((fy + 3 * (y - fy) / 4)) sleep 0.1 \
    mousemove "$x" "$y" sleep 0.1 mousemove $((x + 3)) $((y + 3)) sleep 0.4 mouseup 1
}

# The pieces' own suite, in one process on this desktop, before the program starts.
pieces="$build/tests/Win32Pieces_test.exe"
if [ -f "$pieces" ]; then
  (cd "$build/tests" && timeout 120 "$root/scripts/wine-run.sh" "$pieces" --gtest_color=no) >"$work/pieces.log" 2>&1
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}.*/\1/p' "$work/pieces.log")
  if [ -n "$passed" ] && ! grep -q '^\[  FAILED  \]' "$work/pieces.log"; then
    pass "the Win32 pieces' suite: $passed cases"
  else
    fail "the Win32 pieces' suite:"
    grep -E '^\[  FAILED  \]|Failure|Expected|Which is|actual' "$work/pieces.log" | head -n 30
  fi
else
  fail "the Win32 pieces' suite is built ($pieces)"
fi
start_program
window=
until_true 20 window_named '^Skyvane$' && window=$(window_named '^Skyvane$')
if [ -z "$window" ]; then
  fail "the window without a file is captioned 'Skyvane'"
  cat "$work/program.out"
else
  xdo windowmove "$window" 700 100
  until_true 5 bash -c "xwininfo -id $window | grep -q 'Absolute upper-left X: *700'"
  geometry "$window"
  [ "$width" -eq 527 ] && [ "$height" -eq 336 ] && pass "the form's client area is 527 x 336" \
    || fail "the form's client area is 527 x 336, not $width x $height"
  form_left=$left form_top=$top
  picture_x=$((form_left + box_left + 511 / 2)) picture_y=$((form_top + box_top + 297 / 2))
  shot form

  file_manager drop-two && {
    drag_first_icon $picture_x $picture_y all
    sleep 1.5
    caption_is "$window" "Skyvane" && [ ! -e "$work/drop-two/a_${sample_name%.nc}.jpg" ] \
      && [ ! -e "$work/drop-two/b_${sample_name%.nc}.jpg" ] && pass "two files dropped at once are ignored" \
      || fail "two files dropped at once are ignored ('$(name_of "$window")')"
  }

  file_manager drop-één && {
    drag_first_icon $((form_left + 16 + 20)) $((form_top + 312 + 4))
    sleep 1.5
    caption_is "$window" "Skyvane" && [ ! -e "$work/drop-één/${sample_name%.nc}.jpg" ] \
      && pass "a file dropped on the status line is refused" || fail "a file dropped on the status line is refused"
    drag_first_icon $picture_x $picture_y
    dropped="$work/drop-één/${sample_name%.nc}.jpg"
    if until_true 30 test -s "$dropped" && sleep 0.5 && cmp -s "$dropped" "$work/linux/${sample_name%.nc}.jpg"; then
      pass "a file dragged from pcmanfm onto the picture is converted to the Linux converter's JPEG"
    else
      fail "a file dragged from pcmanfm onto the picture is converted ($(stat -c %s "$dropped" 2>/dev/null || echo no file))"
    fi
    wine_path="$(windows_path "$work/drop-één/$sample_name")"
    until_true 5 caption_is "$window" "Skyvane - $wine_path" && pass "the caption names the dropped file" \
      || fail "the caption '$(name_of "$window")' names the dropped file"
    [ -f "$work/drop-één/$sample_name" ] && pass "the dropped file stays where it was: a copy" \
      || fail "the dropped file stays where it was"
    shot dropped
    # Restored by a double click on its title bar, right of pcmanfm: the window the user had.
    xdo mousemove 1000 8 click --repeat 2 --delay 80 1
    restored() { geometry "$window"; [ "$width" -eq 527 ] && [ "$height" -eq 336 ] && [ "$left" -eq "$form_left" ] && [ "$top" -eq "$form_top" ]; }
    until_true 5 restored && pass "restored, the window is back at its own size and place" \
      || fail "restored, the window is back at its own size and place (${width}x$height at $left,$top)"
  }

  file_manager drop-broken && {
    drag_first_icon $picture_x $picture_y
    dialog=
    until_true 15 window_named '^Skyvane$' && dialog=$(window_named '^Skyvane$')
    if [ -n "$dialog" ] && [ "$dialog" != "$window" ]; then
      pass "a file that fails shows a dialog titled 'Skyvane'"
      # In plain sight: over the window's empty picture area, above pcmanfm.
      xdo windowmove "$dialog" 700 250 windowactivate --sync "$dialog" windowraise "$dialog" 2>/dev/null
      sleep 0.5
      shot drop-failed
      geometry "$dialog"
      # The message, the cause beneath it, and the button's label.
      text_lines=$(python3 "$check" lines "$work/drop-failed.ppm" "$left" "$top" "$width" "$height")
      [ "$text_lines" -ge 3 ] && pass "the dialog holds the message, its cause and the button ($text_lines lines of text)" \
        || fail "the dialog holds the message, its cause and the button ($text_lines lines of text)"
      caption_is "$window" "Skyvane - $(windows_path "$work/drop-broken/notes.nc")" \
        && pass "the window names the file that failed" || fail "the window names the file that failed: '$(name_of "$window")'"
      xdo windowactivate --sync "$dialog" key Return 2>/dev/null
      until_true 5 bash -c "! xdotool search --onlyvisible --name '^Skyvane\$' >/dev/null 2>&1" \
        && pass "the dialog closes with Return" || fail "the dialog closes with Return"
    else
      fail "a file that fails shows a dialog titled 'Skyvane'"
    fi
  }

  file_manager drop-last && {
    drag_first_icon $picture_x $picture_y
    last="$work/drop-last/${sample_name%.nc}.jpg"
    until_true 30 test -s "$last" && sleep 0.5 && cmp -s "$last" "$work/linux/${sample_name%.nc}.jpg" \
      && pass "the next drop converts as usual" || fail "the next drop converts as usual"
    shot drop-last
    # pcmanfm had the keyboard last; back in the window, the scroll box has it again.
    xdo windowactivate --sync "$manager" sleep 0.3 windowactivate --sync "$window" sleep 0.3 key ctrl+plus
    last_base="Skyvane - $(windows_path "$work/drop-last/$sample_name")"
    until_true 3 caption_is "$window" "$last_base - 2:1" \
      && pass "back in the window after another, the zoom keys reach the scroll box" \
      || fail "back in the window after another, the zoom keys reach the scroll box: '$(name_of "$window")'"
  }
  kill -0 "$program_pid" 2>/dev/null && pass "the program is still running" || fail "the program is still running"
fi

# --- 3. The layout at 96 and 192 DPI -------------------------------------------------------------
# The status line's text in the shot NAME, of the window just measured: its extent, in the client
# area's bottom part left of the middle.
status_extent() {
  python3 "$check" extent "$work/$1.ppm" "$left" $((top + height * 3 / 4)) $((width / 2)) $((height / 4))
}
declare -A client_width client_height status_height status_width
for dpi in 96 192; do
  desktop 1600 1000
  set_dpi $dpi
  start_program
  window=
  until_true 20 window_named '^Skyvane$' && window=$(window_named '^Skyvane$')
  if [ -z "$window" ]; then
    fail "at $dpi DPI, the window without a file is captioned 'Skyvane'"
    continue
  fi
  xdo windowmove "$window" 20 20
  until_true 5 bash -c "xwininfo -id $window | grep -q 'Absolute upper-left X: *20'"
  sleep 0.5
  geometry "$window"
  shot "dpi-$dpi"
  client_width[$dpi]=$width client_height[$dpi]=$height
  read -r text_left text_top text_width text_height < <(status_extent "dpi-$dpi")
  status_width[$dpi]=${text_width:-0} status_height[$dpi]=${text_height:-0}
  if [ -n "${text_height:-}" ] && [ $((text_left + text_width)) -lt $((left + width)) ]     && [ $((text_top + text_height)) -lt $((top + height)) ]; then
    pass "at $dpi DPI the status line shows inside the ${width}x$height client area (${text_width}x$text_height)"
  else
    fail "at $dpi DPI the status line shows inside the ${width}x$height client area ('$text_left $text_top $text_width $text_height')"
  fi
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
done
if [ "${client_width[192]:-0}" -eq $((2 * ${client_width[96]:-0})) ] && [ "${client_height[192]:-0}" -eq $((2 * ${client_height[96]:-0})) ]; then
  pass "at 192 DPI the client area is twice the 96 DPI one (${client_width[192]}x${client_height[192]})"
else
  fail "at 192 DPI the client area is twice the 96 DPI one (${client_width[192]:-?}x${client_height[192]:-?} against ${client_width[96]:-?}x${client_height[96]:-?})"
fi
# Fonts are not drawn in exact proportion: the text about twice as large each way.
if python3 -c "import sys; w96, h96, w192, h192 = map(int, sys.argv[1:]); sys.exit(not (w96 and h96 and 1.7 <= w192 / w96 <= 2.3 and 1.6 <= h192 / h96 <= 2.4))" \
  "${status_width[96]:-0}" "${status_height[96]:-0}" "${status_width[192]:-0}" "${status_height[192]:-0}"; then
  pass "at 192 DPI the status line's text is twice as large (${status_width[192]}x${status_height[192]} against ${status_width[96]}x${status_height[96]})"
else
  fail "at 192 DPI the status line's text is twice as large (${status_width[192]:-?}x${status_height[192]:-?} against ${status_width[96]:-?}x${status_height[96]:-?})"
fi

# At 192 DPI with a file: the readout and the status line both fit, side by side, after the
# pointer's long, short and long readings.
desktop 1600 1000
set_dpi 192
rm -rf "$work/dpi" && mkdir -p "$work/dpi" && cp "$sample" "$work/dpi/"
start_program "$(windows_path "$work/dpi/$sample_name")"
window=
until_true 60 test -s "$work/dpi/${sample_name%.nc}.jpg"
until_true 20 window_named '^Skyvane - ' && window=$(window_named '^Skyvane - ')
if [ -n "$window" ]; then
  sleep 1.5
  geometry "$window"
  # On the picture (500 x 500 at the box's corner), off it beside it, and on it again.
  xdo mousemove $((left + 200)) $((top + 200)); sleep 0.7
  xdo mousemove $((left + 800)) $((top + 300)); sleep 0.7
  xdo mousemove $((left + 300)) $((top + 420)); sleep 0.7
  shot dpi-192-readout
  # The strip under the box, clear of its frame (62 pixels up at 192 DPI), down to the last rows a
  # maximised window may leave unpainted under Wine; the text as large as the 96 DPI one and more.
  strip_top=$((top + height - 64)) strip_height=48
  status=$(python3 "$check" extent "$work/dpi-192-readout.ppm" $((left + 24)) "$strip_top" $((width / 3)) "$strip_height")
  reading=$(python3 "$check" extent "$work/dpi-192-readout.ppm" $((left + 24 + width / 3)) "$strip_top" \
    $((width - width / 3 - 24)) "$strip_height")
  read -r status_left _ status_width _ <<<"$status"
  read -r reading_left reading_top reading_width reading_height <<<"$reading"
  if [ "$status" != none ] && [ "$reading" != none ] && [ $((status_left + status_width)) -lt "$reading_left" ] \
    && [ $((reading_left + reading_width)) -lt $((left + width)) ] && [ $((reading_top + reading_height)) -lt $((top + height)) ] \
    && [ "$reading_height" -ge $(( ${status_height[96]:-11} * 3 / 2 )) ]; then
    pass "at 192 DPI the status line and the readout fit side by side ($status | $reading)"
  else
    fail "at 192 DPI the status line and the readout fit side by side ('$status' | '$reading' in ${width}x$height at $left,$top)"
  fi
else
  fail "at 192 DPI the window opens the sample"
fi
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
set_dpi 96

echo "screenshots: $shots"
if [ $failures -eq 0 ]; then echo "window: all passed"; else echo "window: $failures failed"; fi
[ $failures -eq 0 ]
