#!/usr/bin/env bash
# The Windows converter as a user runs it from cmd (batch files under Wine's cmd, so the command
# lines reach it exactly as typed): wildcards expanded by the program, in the last part of a quoted
# path too, "/?" as "--help", paths printed with '\', no escape sequences where the
# output is redirected, paths longer than the classic 260 characters, and names beyond ASCII
# read back from a console's screen.
#
# Usage: test-windows-console.sh WINDOWS_BUILD LINUX_BUILD
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=$(realpath "$1")/convert/skyvane-convert.exe
linux=$(realpath "$2")/convert/skyvane-convert
wine_run="$root/scripts/wine-run.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "ok     $1"; }
fail() { echo "FAILED $1"; failures=$((failures + 1)); }

# batch NAME LINE...: runs LINE... as a batch file in the scratch folder; its output in NAME.out.
batch() {
  local name=$1
  shift
  { echo "@echo off"; printf '%s\r\n' "$@"; } >"$scratch/$name.bat"
  (cd "$scratch" && "$wine_run" cmd /c "$name.bat") >"$scratch/$name.out" 2>&1
  tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.txt"
}

data="$root/tests/data"
first=OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc
second=OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc
mkdir -p "$scratch/in" "$scratch/out" "$scratch/linux"
cp "$data/$first" "$data/$second" "$scratch/in/"
cp "$data/$first" "$data/$second" "$scratch/linux/"
echo "not a picture" >"$scratch/in/notes.txt"
(cd "$scratch/linux" && "$linux" -q ./*.nc)
exe="Z:${windows//\//\\}"

batch wildcard "\"$exe\" -o out in\\*.nc"
if cmp -s "$scratch/out/${first%.nc}.jpg" "$scratch/linux/${first%.nc}.jpg" &&
  cmp -s "$scratch/out/${second%.nc}.jpg" "$scratch/linux/${second%.nc}.jpg" &&
  grep -qF "[1/2] in\\$second: " "$scratch/wildcard.txt" && grep -qF "[2/2] in\\$first: " "$scratch/wildcard.txt"; then
  pass "in\\*.nc expands to both files in name order, converted as on Linux"
else
  fail "in\\*.nc expands to both files: $(cat "$scratch/wildcard.txt")"
fi
grep -qF -- "-> out\\${first%.nc}.jpg" "$scratch/wildcard.txt" && ! grep -q 'out/' "$scratch/wildcard.txt" \
  && pass "the output paths are printed with '\\'" || fail "the output paths are printed with '\\': $(cat "$scratch/wildcard.txt")"
grep -q $'\033' "$scratch/wildcard.out" && fail "redirected output holds escape sequences" \
  || pass "redirected output holds no escape sequence"

rm -f "$scratch/out"/*.jpg
batch question "\"$exe\" -o out in\\OR_ABI-L1b-RadM1-M6C1?_*.nc"
[ -f "$scratch/out/${first%.nc}.jpg" ] && [ ! -f "$scratch/out/${second%.nc}.jpg" ] && grep -qF '[1/1] ' "$scratch/question.txt" \
  && pass "'?' matches one character" || fail "'?' matches one character: $(cat "$scratch/question.txt")"

# Windows users quote whole paths: a wildcard in the last part of a quoted one is still one; in a
# folder's part it is text (no Windows name holds it), so that path names no file.
mkdir -p "$scratch/My Data"
cp "$data/$first" "$data/$second" "$scratch/My Data/"
rm -f "$scratch/out"/*.jpg
batch quoted "\"$exe\" -o out \"My Data\\*.nc\" \"My *\\other.nc\""
if cmp -s "$scratch/out/${first%.nc}.jpg" "$scratch/linux/${first%.nc}.jpg" &&
  cmp -s "$scratch/out/${second%.nc}.jpg" "$scratch/linux/${second%.nc}.jpg" &&
  grep -qF "[1/3] My Data\\$second: " "$scratch/quoted.txt" && grep -qF "[2/3] My Data\\$first: " "$scratch/quoted.txt" &&
  grep -qxF "[3/3] My *\\other.nc: FAILED: no such file" "$scratch/quoted.txt"; then
  pass "\"My Data\\*.nc\" expands to both files; a '*' in a quoted folder part is text"
else
  fail "\"My Data\\*.nc\" expands to both files: $(cat "$scratch/quoted.txt")"
fi

batch nomatch "\"$exe\" in\\*.hdf"
grep -qxF '[1/1] in\*.hdf: FAILED: no such file' "$scratch/nomatch.txt" \
  && pass "a pattern that matches nothing is reported as given" || fail "a pattern that matches nothing: $(cat "$scratch/nomatch.txt")"

batch usage "\"$exe\" --help"
batch slash "\"$exe\" /?"
[ -s "$scratch/usage.txt" ] && cmp -s "$scratch/usage.txt" "$scratch/slash.txt" \
  && pass "/? prints the help as --help does" || fail "/? prints the help: $(head -c 300 "$scratch/slash.txt")"

# A folder path of about 300 characters: the file converts there as anywhere, or the cause says why.
long="$scratch/$(printf 'a%.0s' {1..120})/$(printf 'b%.0s' {1..120})/$(printf 'c%.0s' {1..60})"
mkdir -p "$long"
cp "$data/$first" "$long/"
relative=${long#"$scratch/"}
batch long "\"$exe\" ${relative//\//\\}\\$first"
if cmp -s "$long/${first%.nc}.jpg" "$scratch/linux/${first%.nc}.jpg"; then
  pass "a path of $(( ${#long} + ${#first} )) characters converts"
elif grep -qF 'path is too long' "$scratch/long.txt"; then
  pass "a path of $(( ${#long} + ${#first} )) characters the libraries cannot take is told as too long"
else
  fail "a path of $(( ${#long} + ${#first} )) characters: $(cut -c1-40,330- "$scratch/long.txt")"
fi
ls -A "$long" | grep -v -x -e "$first" -e "${first%.nc}.jpg" | grep -q . && fail "nothing else is left beside a long path's file" || true

# Names beyond ASCII in a console: tests/ConsoleText_test.cpp makes a console of its own, writes to
# it and runs the converter in it, and reads the console's screen back. Wine's consoles need a
# display: a private Xvfb.
suite="$(dirname "$windows")/../tests/ConsoleText_test.exe"
if [ -f "$suite" ] && command -v Xvfb >/dev/null; then
  mkfifo "$scratch/display"
  timeout 300 Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  if read -r -t 10 number <"$scratch/display"; then
    (cd "$scratch" && DISPLAY=":$number" timeout 300 "$wine_run" "$suite" --gtest_color=no) >"$scratch/console-text.log" 2>&1
    summary=$(grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ tests?' "$scratch/console-text.log" | tr '\n' ' ')
    grep -q '^\[  PASSED  \] 3 tests' "$scratch/console-text.log" && ! grep -q '^\[  FAILED' "$scratch/console-text.log" \
      && pass "names beyond ASCII read back from the console's own screen as written, and redirected as UTF-8 ($summary)" \
      || fail "names beyond ASCII in the console: $(grep -E 'Failure|Which is|Expected|FAILED' "$scratch/console-text.log" | head -n 12 | tr '\n' ' ')"
  else
    fail "names beyond ASCII in the console: no Xvfb"
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
else
  fail "names beyond ASCII in the console: no $suite or no Xvfb"
fi

echo "console: $failures failures"
[ $failures -eq 0 ]
