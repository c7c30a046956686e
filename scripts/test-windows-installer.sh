#!/usr/bin/env bash
# The Windows installer under Wine, on a private X desktop: its pages shown and installed for the
# current user with no option changed; then silent installs (/S) for the current user, with /PATH:
# the files, the Start-menu entry, the "Open with" entries for .nc (a default program another
# installed keeps its place), the uninstall entry and the PATH; a file opened through the
# association's command converts to the Linux converter's JPEG; the silent uninstall leaves none
# of it. With WINDOWS_BUILD: an upgrade over the earlier release's install in a folder of the user's
# choice, in place; a stray copy's uninstaller that leaves the registered install alone; and a
# running skyvane.exe, during which the uninstaller and the upgrade (silent and GUI) change nothing.
#
# Usage: test-windows-installer.sh SETUP.exe LINUX_BUILD [WINDOWS_BUILD]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
setup=$(realpath "$1")
convert=$(realpath "$2")/convert/skyvane-convert
windows_build=${3:+$(realpath "$3")}
export LC_ALL=C.UTF-8
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/skyvane-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wine_run="$root/scripts/wine-run.sh"
shots=${SKYVANE_SHOTS:-$(dirname "$setup")/installer-shots}
mkdir -p "$shots"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  "$wine_run" --stop-server
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
pass() { echo "ok     $1"; }
fail() { echo "FAILED $1"; failures=$((failures + 1)); }
until_true() {
  local deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt $deadline ] || return 1
    sleep 0.3
  done
}

# A private X server with openbox, and Wine's server started on it.
pipe="$work/display"
mkfifo "$pipe"
timeout 900 Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$pipe" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 number <"$pipe" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$number"
timeout 900 openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
until_true 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
"$wine_run" --stop-server
"$wine_run" --start-server

reg() { "$wine" reg "$@" 2>/dev/null | tr -d '\r'; }
user_folder="$WINEPREFIX/drive_c/users/$(id -un)"
installed="$user_folder/AppData/Local/Programs/Skyvane"
windows_installed='C:\users\'"$(id -un)"'\AppData\Local\Programs\Skyvane'
start_menu="$user_folder/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Skyvane.lnk"
classes='HKCU\Software\Classes'
shot() { timeout 20 import -window root "$shots/$1.png"; }

# Another program owns .nc; it must keep it.
reg add "$classes\\.nc" /ve /d Other.Program.nc /f >/dev/null
reg delete "HKCU\\Software\\Skyvane" /f >/dev/null

# --- The pages, clicked through with Return -------------------------------------------------------
timeout 120 "$wine" "$setup" </dev/null >"$work/setup.out" 2>&1 &
pids+=($!)
setup_pid=$!
window=
until_true 20 bash -c 'xdotool search --onlyvisible --name "Skyvane .* Setup" | head -n 1 | grep -q .' \
  && window=$(xdotool search --onlyvisible --name "Skyvane .* Setup" | head -n 1)
if [ -n "$window" ]; then
  pages=0
  for page in welcome components folder finish; do
    sleep 1.5
    shot "installer-$page" && pages=$((pages + 1))
    # The install itself runs between the folder and the last page.
    [ $page = folder ] && { timeout 5 xdotool windowactivate --sync "$window" key Return; sleep 6; continue; }
    timeout 5 xdotool windowactivate --sync "$window" key Return
  done
  timeout 5 xdotool windowactivate --sync "$window" key Return 2>/dev/null
  until_true 20 bash -c "! kill -0 $setup_pid"
  [ -x "$installed/skyvane.exe" ] && pass "the installer's pages, each taken with Return, install for the user ($pages screenshots)" \
    || fail "the installer's pages, each taken with Return, install for the user"
  [ ! -e "$installed/uninstall.exe" ] || "$wine_run" "$installed/uninstall.exe" /S
  until_true 30 test ! -e "$installed"
else
  fail "the installer shows its window"
  cat "$work/setup.out"
fi

# --- Silently, for the user, with the converter on the PATH ---------------------------------------
"$wine_run" "$setup" /S /PATH
missing=
for file in skyvane.exe skyvane-convert.exe skyvane-probe.exe README-Windows.txt licences/netcdf-c.txt uninstall.exe; do
  [ -s "$installed/$file" ] || missing+=" $file"
done
[ -z "$missing" ] && pass "/S installs the programs into the user's Programs folder" || fail "/S installs:$missing missing"
[ -s "$start_menu" ] && pass "a Start-menu entry" || fail "a Start-menu entry ($start_menu)"
value() { reg query "$1" ${2:+/v "$2"} ${3:-} | sed -n "s/^ *${4:-$2} *REG_[A-Z_]* *//p" | head -n 1; }
default() { reg query "$1" /ve | sed -n 's/^ *([^)]*) *REG_[A-Z_]* *//p' | head -n 1; }
command_line=$(default "$classes\\Skyvane.nc\\shell\\open\\command")
[ "$command_line" = "\"$windows_installed\\skyvane.exe\" \"%1\"" ] && pass "the Skyvane.nc class opens with skyvane.exe: $command_line" \
  || fail "the Skyvane.nc class opens with skyvane.exe: '$command_line'"
[ "$(default "$classes\\Skyvane.nc\\DefaultIcon")" = "$windows_installed\\skyvane.exe,0" ] && pass "the class has the program's icon" \
  || fail "the class has the program's icon: '$(default "$classes\\Skyvane.nc\\DefaultIcon")'"
reg query "$classes\\.nc\\OpenWithProgids" | grep -q '^ *Skyvane.nc ' && pass ".nc offers Skyvane.nc in Open with" \
  || fail ".nc offers Skyvane.nc in Open with"
[ "$(default "$classes\\.nc")" = Other.Program.nc ] && pass ".nc keeps its default program" \
  || fail ".nc keeps its default program: '$(default "$classes\\.nc")'"
reg query "$classes\\Applications\\skyvane.exe\\SupportedTypes" | grep -q '^ *\.nc ' && pass "skyvane.exe lists .nc among its types" \
  || fail "skyvane.exe lists .nc among its types"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane'
version=$(sed -n 's/^project(Skyvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(reg query "$uninstall_key" /v DisplayVersion | sed -n 's/^ *DisplayVersion *REG_SZ *//p')" = "$version" ] \
  && reg query "$uninstall_key" /v QuietUninstallString | grep -qF "uninstall.exe\" /S" \
  && pass "an uninstall entry for version $version" || fail "an uninstall entry for version $version"
path=$(reg query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p')
[[ ";$path;" == *";$windows_installed;"* ]] && pass "/PATH puts the folder on the user's PATH" || fail "/PATH puts the folder on the user's PATH: '$path'"
{ echo "The registry after the installer (/S /PATH):"; for key in "$classes\\.nc" "$classes\\Skyvane.nc" \
    "$classes\\Applications\\skyvane.exe" "$uninstall_key" 'HKCU\Environment'; do reg query "$key" /s; done; } >"$shots/open-with-registry.txt"
# As a picture too: ImageMagick takes the text inline, its backslashes and percent signs escaped.
timeout 20 convert -size 1000x1000 xc:white -font DejaVu-Sans-Mono -pointsize 13 -fill black \
  -annotate +10+20 "$(tr -d '\r' <"$shots/open-with-registry.txt" | sed 's/\\/\\\\/g; s/%/%%/g')" \
  "$shots/open-with-registry.png" 2>/dev/null

# A file opened as Explorer opens it with the class: its command, %1 the file.
sample=$(ls "$root"/samples/*.nc | head -n 1)
name=$(basename "$sample")
mkdir -p "$work/opened" "$work/linux"
cp "$sample" "$work/opened/" && cp "$sample" "$work/linux/"
(cd "$work/linux" && "$convert" -q "$name")
file_path="Z:${work//\//\\}\\opened\\$name"
printf '@echo off\r\nstart "" %s\r\n' "${command_line//%1/$file_path}" >"$work/open.bat"
(cd "$work" && timeout 60 "$wine" cmd /c open.bat </dev/null >"$work/open.out" 2>&1) &
pids+=($!)
jpeg="$work/opened/${name%.nc}.jpg"
if until_true 60 test -s "$jpeg" && sleep 0.5 && cmp -s "$jpeg" "$work/linux/${name%.nc}.jpg"; then
  pass "a file opened through the association is converted to the Linux converter's JPEG"
  sleep 1
  shot opened-through-association
else
  fail "a file opened through the association is converted ($(stat -c %s "$jpeg" 2>/dev/null || echo no JPEG))"
fi
"$wine_run" --stop-server
"$wine_run" --start-server

# --- Uninstalled: nothing left -------------------------------------------------------------------
"$wine_run" "$installed/uninstall.exe" /S
# The uninstaller runs on from a copy of itself in the temporary folder.
until_true 30 test ! -e "$installed"
left=
[ -e "$installed" ] && left+=" the folder ($(ls -A "$installed" | tr '\n' ' '))"
[ -e "$start_menu" ] && left+=" the Start-menu entry"
for key in "$classes\\Skyvane.nc" "$classes\\Applications\\skyvane.exe" "$uninstall_key" 'HKCU\Software\Skyvane'; do
  reg query "$key" >/dev/null 2>&1 && left+=" $key"
done
reg query "$classes\\.nc\\OpenWithProgids" 2>/dev/null | grep -q 'Skyvane' && left+=" the Open with entry"
path=$(reg query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p')
[[ "$path" == *Skyvane* ]] && left+=" the PATH entry ($path)"
[ -z "$left" ] && pass "the uninstaller leaves nothing of Skyvane" || fail "the uninstaller leaves:$left"
[ "$(default "$classes\\.nc")" = Other.Program.nc ] && pass "after the uninstall .nc still opens with its own program" \
  || fail "after the uninstall .nc still opens with its own program: '$(default "$classes\\.nc")'"
reg delete "$classes\\.nc" /f >/dev/null

# --- For all users: the machine's folder and registry, and again nothing left ---------------------
"$wine_run" "$setup" /S /ALLUSERS
everyone="$WINEPREFIX/drive_c/Program Files/Skyvane"
everyone_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Skyvane.lnk"
machine='HKLM\Software\Classes'
if [ -x "$everyone/skyvane.exe" ] && [ -s "$everyone_menu" ] && reg query "$machine\Skyvane.nc\shell\open\command" >/dev/null 2>&1 \
  && reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane' >/dev/null 2>&1 \
  && ! reg query "$classes\Skyvane.nc" >/dev/null 2>&1 && [ ! -e "$installed" ]; then
  pass "/S /ALLUSERS installs into Program Files, the machine's registry and everyone's Start menu"
else
  fail "/S /ALLUSERS installs into Program Files, the machine's registry and everyone's Start menu"
fi
"$wine_run" "$everyone/uninstall.exe" /S
until_true 30 test ! -e "$everyone"
left=
[ -e "$everyone" ] && left+=" the folder"
[ -e "$everyone_menu" ] && left+=" the Start-menu entry"
for key in "$machine\Skyvane.nc" "$machine\Applications\skyvane.exe" 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane' \
  'HKLM\Software\Skyvane'; do
  reg query "$key" >/dev/null 2>&1 && left+=" $key"
done
reg query "$machine\.nc\OpenWithProgids" 2>/dev/null | grep -q 'Skyvane' && left+=" the Open with entry"
[ -z "$left" ] && pass "uninstalled for all users, nothing is left" || fail "uninstalled for all users, left:$left"

# --- Upgrades, stray copies and a running program ---------------------------------------------------
# dos NAME LINE: LINE run from a batch file in cmd, as typed (NSIS takes /D= only unquoted, last);
# its exit code on the last line of NAME.out.
dos() {
  printf '@echo off\r\n%s\r\necho exit %%ERRORLEVEL%%\r\n' "$2" >"$work/$1.bat"
  (cd "$work" && "$wine_run" cmd /c "$1.bat") >"$work/$1.out" 2>&1
  tr -d '\r' <"$work/$1.out" | sed -n 's/^exit //p' | tail -n 1
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# What an install has: its files, and its registry entries (the volatile size left out).
snapshot() {
  { echo "files in $1:"; (cd "$2" 2>/dev/null && find . -type f | LC_ALL=C sort)
    echo "start menu: $(ls "$start_menu" 2>/dev/null)"
    for key in "$uninstall_key" 'HKCU\Software\Skyvane' "$classes\Skyvane.nc\shell\open\command"; do
      echo "$key:"; reg query "$key" /s | grep -v EstimatedSize | grep .
    done; } >"$shots/$3.txt"
}
if [ -n "$windows_build" ] && introduced=$(git -C "$root" log --reverse --format=%H -S'RUNNING_MUTEX' -- packaging/windows/skyvane.nsi | head -n 1) &&
  [ -n "$introduced" ] && git -C "$root" show "$introduced^:packaging/windows/skyvane.nsi" >"$work/earlier.nsi" 2>/dev/null; then
  mkdir -p "$work/earlier"
  earlier_setup=$(SKYVANE_INSTALLER_SCRIPT="$work/earlier.nsi" SKYVANE_INSTALLER_VERSION=1.0.0 \
    bash "$root/scripts/windows-installer.sh" "$windows_build" "$work/earlier" 2>"$work/earlier.log")
  custom='C:\Tools\Sky Vane'
  custom_unix="$WINEPREFIX/drive_c/Tools/Sky Vane"
  rm -rf "$WINEPREFIX/drive_c/Tools"
  code=$(dos earlier "\"$(windows_path "$earlier_setup")\" /S /D=$custom")
  [ "$(value "$uninstall_key" DisplayVersion)" = 1.0.0 ] && [ -x "$custom_unix/skyvane.exe" ] \
    && pass "the earlier release (1.0.0, the installer before this one) installs into $custom (exit $code)" \
    || fail "the earlier release installs into $custom (exit $code): $(cat "$work/earlier.log" | tail -n 3)"
  snapshot "$custom" "$custom_unix" upgrade-before
  code=$(dos upgrade "\"$(windows_path "$setup")\" /S")
  snapshot "$custom" "$custom_unix" upgrade-after
  if [ "$code" = 0 ] && [ "$(value "$uninstall_key" DisplayVersion)" = "$version" ] \
    && [ "$(value "$uninstall_key" InstallLocation)" = "$custom" ] && [ ! -e "$installed" ] \
    && [ "$(default "$classes\Skyvane.nc\shell\open\command")" = "\"$custom\\skyvane.exe\" \"%1\"" ] \
    && [ -s "$start_menu" ]; then
    pass "the upgrade to $version goes into $custom, in place, registered there, nothing in the default folder"
  else
    fail "the upgrade to $version goes into $custom in place (exit $code; default folder $( [ -e "$installed" ] && echo made || echo absent)): $(diff "$shots/upgrade-before.txt" "$shots/upgrade-after.txt" | head -n 12 | tr '\n' ' ')"
  fi

  # A stray copy of the install (as two installs used to leave): its uninstaller removes its own
  # files only.
  stray_unix="$WINEPREFIX/drive_c/Tools/Stray"
  cp -r "$custom_unix" "$stray_unix"
  code=$(dos stray "\"C:\\Tools\\Stray\\uninstall.exe\" /S _?=C:\\Tools\\Stray")
  snapshot "$custom" "$custom_unix" stray-after
  left=$(cd "$stray_unix" && find . -type f ! -name uninstall.exe | wc -l)
  if [ "$code" = 0 ] && [ "$left" -eq 0 ] && diff -q "$shots/upgrade-after.txt" "$shots/stray-after.txt" >/dev/null; then
    pass "a stray copy's uninstaller removes its own files and leaves the registered install, its class and Start-menu entry"
  else
    fail "a stray copy's uninstaller (exit $code, $left files left): $(diff "$shots/upgrade-after.txt" "$shots/stray-after.txt" | head -n 12 | tr '\n' ' ')"
  fi
  rm -rf "$stray_unix"

  # A running skyvane.exe: nothing may change, silent runs exit with 3.
  "$wine" "$custom_unix/skyvane.exe" </dev/null >"$work/running.out" 2>&1 &
  running_pid=$!
  pids+=($running_pid)
  if until_true 30 bash -c 'xdotool search --onlyvisible --name "^Skyvane" | grep -q .'; then
    sleep 1
    code_uninstall=$(dos uninstall-running "\"$custom\\uninstall.exe\" /S _?=$custom")
    code_upgrade=$(dos upgrade-running "\"$(windows_path "$setup")\" /S")
    snapshot "$custom" "$custom_unix" running-after
    if [ "$code_uninstall" = 3 ] && [ "$code_upgrade" = 3 ] && diff -q "$shots/upgrade-after.txt" "$shots/running-after.txt" >/dev/null; then
      pass "while skyvane.exe runs the silent uninstall and upgrade exit with 3 and change nothing"
    else
      fail "while skyvane.exe runs: uninstall exit $code_uninstall, upgrade exit $code_upgrade: $(diff "$shots/upgrade-after.txt" "$shots/running-after.txt" | head -n 12 | tr '\n' ' ')"
    fi
    # The GUI asks; Cancel (Escape) leaves everything as it was.
    timeout 120 "$wine" "$setup" </dev/null >"$work/gui-running.out" 2>&1 &
    gui_pid=$!
    pids+=($gui_pid)
    asked=
    until_true 30 bash -c 'xdotool search --onlyvisible --name "Skyvane .* Setup" | grep -q .' && asked=yes
    sleep 1.5
    shot installer-while-running
    box=$(xdotool search --onlyvisible --name "Skyvane .* Setup" | head -n 1)
    [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" key Escape
    until_true 20 bash -c "! kill -0 $gui_pid"
    wait "$gui_pid" 2>/dev/null
    gui_code=$?
    snapshot "$custom" "$custom_unix" gui-running-after
    if [ -n "$asked" ] && [ "$gui_code" = 3 ] && diff -q "$shots/upgrade-after.txt" "$shots/gui-running-after.txt" >/dev/null; then
      pass "the GUI upgrade asks to close the running program (installer-while-running.png); Cancel exits with 3 and changes nothing"
    else
      fail "the GUI upgrade while skyvane.exe runs (asked: ${asked:-no}, exit $gui_code)"
    fi
    kill "$running_pid" 2>/dev/null
    until_true 20 bash -c "! kill -0 $running_pid"
    sleep 1
  else
    fail "skyvane.exe shows its window, to be running during the uninstall"
  fi
  code=$(dos uninstall-closed "\"$custom\\uninstall.exe\" /S _?=$custom")
  left=$(cd "$custom_unix" 2>/dev/null && find . -type f ! -name uninstall.exe | wc -l)
  [ "$code" = 0 ] && [ "$left" -eq 0 ] && ! reg query "$uninstall_key" >/dev/null 2>&1 && [ ! -e "$start_menu" ] \
    && pass "once it is closed the uninstaller removes the install and its registration" \
    || fail "once it is closed the uninstaller removes the install (exit $code, $left files left)"
  rm -rf "$WINEPREFIX/drive_c/Tools"
else
  echo "not run: the upgrade, stray-copy and running-program tests (they need WINDOWS_BUILD and the project's history)"
fi

echo "screenshots: $shots"
echo "installer: $failures failures"
[ $failures -eq 0 ]
