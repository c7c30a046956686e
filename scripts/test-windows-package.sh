#!/usr/bin/env bash
# The Windows zip and what its programs carry: the same bytes from two runs with the probe linked
# again between them, the Windows README and the licences inside, and in each program the icon at
# every size, the version resource of the project's version and the manifest's declarations.
#
# Usage: test-windows-package.sh WINDOWS_BUILD
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "ok     $1"; }
fail() { echo "FAILED $1"; failures=$((failures + 1)); }
for tool in wrestool icotool unzip python3; do
  command -v "$tool" >/dev/null || { echo "package tests: no $tool (scripts/install-deps.sh installs it)"; exit 1; }
done
version=$(sed -n 's/^project(Skyvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# One date for both, whatever is committed meanwhile.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)}
first=$(bash "$root/scripts/windows-zip.sh" "$build" "$scratch/first") || { echo "package tests: no zip"; exit 1; }
# Linked anew, a moment later: the program and the zip are the same bytes.
rm -f "$build/probe/skyvane-probe.exe"
sleep 1
cmake --build "$build" --target skyvane-probe >"$scratch/relink.log" 2>&1 || { cat "$scratch/relink.log"; exit 1; }
second=$(bash "$root/scripts/windows-zip.sh" "$build" "$scratch/second")
cmp -s "$first" "$second" && pass "two zips, the probe linked again between them, are the same bytes ($(stat -c %s "$first"))" \
  || fail "two zips, the probe linked again between them, are the same bytes"

name=$(basename "$first" .zip)
(cd "$scratch" && unzip -q "$first")
folder="$scratch/$name"
for entry in skyvane.exe skyvane-convert.exe skyvane-probe.exe README-Windows.txt licences/netcdf-c.txt licences/hdf5.txt \
  licences/libjpeg-turbo.txt licences/libdeflate.txt licences/zlib.txt; do
  [ -s "$folder/$entry" ] || fail "the zip holds $entry"
done
# The map lines' data where the programs look for it, and its LGPL licences in Windows line ends.
for entry in share/gmt-gshhg/binned_GSHHS_l.nc share/gmt-gshhg/binned_border_i.nc share/gmt-dcw/dcw-gmt.nc \
  share/gmt-dcw/dcw-states.txt licences/gshhg.txt licences/dcw.txt licences/LGPL-3.txt; do
  [ -s "$folder/$entry" ] || fail "the zip holds $entry"
done
for entry in licences/gshhg.txt licences/dcw.txt licences/LGPL-3.txt; do
  [ "$(grep -c $'\r$' "$folder/$entry")" -eq "$(wc -l <"$folder/$entry")" ] || fail "$entry has Windows line ends"
done
[ -e "$folder/README.md" ] && fail "the zip holds the developers' README.md"
grep -q "skyvane-convert.exe \*.nc" "$folder/README-Windows.txt" && grep -q "Open with" "$folder/README-Windows.txt" \
  && grep -q "$version" "$folder/README-Windows.txt" && [ "$(grep -c $'\r$' "$folder/README-Windows.txt")" -eq "$(wc -l <"$folder/README-Windows.txt")" ] \
  && pass "README-Windows.txt tells the converter's commands and Open with, in Windows lines" \
  || fail "README-Windows.txt tells the converter's commands and Open with, in Windows lines"

# Every key of the window and every option the converter's help names, in the README a Windows
# user reads, and the band rule that today's names need.
readme=$(tr -d '\r' <"$folder/README-Windows.txt")
untold=
for key in Ctrl+O Alt+Left Alt+Right Space '  T  ' '  E  ' Ctrl+B Ctrl+C Ctrl+plus Ctrl+minus Ctrl+0 Ctrl+1 'Ctrl+mouse wheel'; do
  grep -qF -- "$key" <<<"$readme" || untold+=" '$key'"
done
for option in $(sed -n '/^std::string ConvertUsage/,/^}/p' "$root/convert/ConvertOptions.cpp" | grep -o '^ *"  *\(-[a-z], \)\?--[a-z-]*' |
  sed 's/.*--/--/' | grep -v -- '--help'); do
  grep -qF -- "$option" <<<"$readme" || untold+=" $option"
done
grep -qi 'mesoscale' <<<"$readme" && grep -qi 'CONUS' <<<"$readme" || untold+=" the band rule of mesoscale and CONUS names"
[ -z "$untold" ] && pass "README-Windows.txt tells every key of the window and every option of the converter" \
  || fail "README-Windows.txt does not tell:$untold"
lf_only=
for text in "$folder"/licences/*.txt; do
  [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] && [ "$(wc -l <"$text")" -gt 0 ] || lf_only+=" $(basename "$text")"
done
[ -z "$lf_only" ] && pass "the licence texts ($(ls "$folder"/licences | wc -l)) end every line with CR LF" \
  || fail "licence texts without Windows lines:$lf_only"

for program in skyvane.exe skyvane-convert.exe skyvane-probe.exe; do
  exe="$folder/$program"
  wrestool -x -t 14 -o "$scratch/$program.ico" "$exe" 2>/dev/null
  sizes=$(icotool -l "$scratch/$program.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " ] && pass "$program carries the icon at $sizes" \
    || fail "$program carries the icon at every size: '$sizes'"
  wrestool -x -t 16 -R -o "$scratch/$program.version" "$exe" 2>/dev/null
  # VS_FIXEDFILEINFO follows its signature: the file version's high and low words, major first.
  found=$(python3 -c "
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(struct.pack('<I', 0xFEEF04BD))
if at < 0: sys.exit('no fixed file information')
ms, ls = struct.unpack_from('<II', data, at + 8)
print('%d.%d.%d' % (ms >> 16, ms & 0xFFFF, ls >> 16))
print('ok' if sys.argv[2].encode('utf-16-le') in data else 'no FileVersion string')" "$scratch/$program.version" "$version" 2>&1 | tr '\n' ' ')
  [ "$found" = "$version ok " ] && pass "$program carries version $version" || fail "$program carries version $version: '$found'"
  wrestool -x -t 24 -R -o "$scratch/$program.manifest" "$exe" 2>/dev/null
  manifest=$(tr -d '\n' <"$scratch/$program.manifest" 2>/dev/null)
  missing=
  for want in 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2' '<longPathAware[^>]*>true<' \
    '<activeCodePage[^>]*>UTF-8<'; do
    grep -q -- "$want" <<<"$manifest" || missing+=" $want"
  done
  [ -z "$missing" ] && pass "$program's manifest: Common Controls 6, per-monitor DPI v2, long paths, UTF-8" \
    || fail "$program's manifest lacks:$missing"
done

echo "package: $failures failures"
[ $failures -eq 0 ]
