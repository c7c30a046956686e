#!/usr/bin/env bash
# Runs the Windows test suites of BUILD_DIR under Wine, one program each (through wine-run.sh, so
# that Wine's service processes hold no pipe of ours), and prints a table: passed, failed, and the
# suites that cannot run there with the reason. Exits non-zero when a case failed or a suite ended
# without its summary.
#
# Then, when the Linux build is there too, converts the sample, five real files and two damaged
# ones with both converters and compares the JPEGs byte for byte (scripts/compare-windows.sh), and
# runs the converter from cmd as a user would (scripts/test-windows-console.sh), checks the zip and
# the programs' resources (scripts/test-windows-package.sh), builds the installer and installs and
# uninstalls it (scripts/test-windows-installer.sh), and runs the window program on private X
# desktops (scripts/test-windows-window.sh, then the sequence keys: scripts/sequence-window.sh).
#
# Usage: test-windows.sh [BUILD_DIR [LINUX_BUILD_DIR]]   (default build-windows, build)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
wine_run="$root/scripts/wine-run.sh"
seconds=${SKYVANE_WINDOWS_SUITE_SECONDS:-900}
logs="$build/windows-test-logs"
mkdir -p "$logs"

# Suites of the Linux build that are not built for Windows, and why.
declare -A not_built=(
  [Widgets_test]="reaches into the Qt widgets behind the pieces; the Win32 ones are judged from outside by the window tests below"
  [SkyvaneForm_test]="reaches into the Qt widgets behind the form; the window tests below run the Windows form"
  [Readout_test]="reaches into the Qt widgets behind the form; the window tests below check the readout"
  [Converter_test]="links the form with the Qt pieces"
  [EndToEnd_test]="runs the Linux window program; the window tests below run the Windows one"
  [RealWindow_test]="runs the Linux window program on an X display; the window tests below run the Windows one"
  [Desktop_test]="drives the Linux window program on an X desktop; the window tests below drive the Windows one"
  [Install]="installs the Linux desktop entry"
  [FuzzReportOwner]="a shell test of the fuzz report on Linux"
  [PackageLock]="a shell test of the Linux install scripts"
  [IJL_test]="reads its JPEGs back with the build machine's djpeg and identify through popen"
  [BMPExtImage_test]="reads its JPEGs back with the build machine's djpeg and identify through popen"
  [JPEG_IO_test]="reads its JPEGs back with the build machine's djpeg and identify through popen"
  [IsolatedConversion_test]="hands RunIsolated functions to run in a child, which only fork can do (the converter's own per-file child is ApartWork_test's named work)"
  [ReplaceFile_test]="checks POSIX permission bits, symbolic links and death by a signal"
)

"$wine_run" --start-server
status=0
rows=()
total_passed=0
total_failed=0
while read -r suite; do
  [ -n "$suite" ] || continue
  program="$build/tests/$suite.exe"
  log="$logs/$suite.log"
  if [ ! -f "$program" ]; then
    rows+=("$suite|-|-|not built")
    status=1
    continue
  fi
  start=$(date +%s)
  (cd "$build/tests" && timeout "$seconds" "$wine_run" "$program" --gtest_color=no) >"$log" 2>&1
  code=$?
  took=$(( $(date +%s) - start ))
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}.*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log" | tail -n 1)
  if [ -z "$passed" ]; then
    reason=$([ $code -eq 124 ] && echo "timed out after ${seconds} s" || echo "ended with status $code before its summary")
    rows+=("$suite|-|-|cannot run: $reason (last line: $(grep -v '^$' "$log" | tail -n 1 | cut -c1-80))")
    status=1
    continue
  fi
  failed=${failed:-0}
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  [ "$failed" -eq 0 ] || status=1
  names=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_./]*\)$/\1/p; s/^\[  FAILED  \] \([A-Za-z0-9_./]*\) (.*/\1/p' "$log" | sort -u | tr '\n' ' ')
  rows+=("$suite|$passed|$failed|${took} s${names:+; failed: $names}")
done <"$build/windows-suites.txt"

printf '%-26s %7s %7s  %s\n' suite passed failed note
for row in "${rows[@]}"; do
  IFS='|' read -r suite passed failed note <<<"$row"
  printf '%-26s %7s %7s  %s\n' "$suite" "$passed" "$failed" "$note"
done
for suite in "${!not_built[@]}"; do
  printf '%-26s %7s %7s  %s\n' "$suite" - - "cannot run on Windows: ${not_built[$suite]}"
done | sort
echo "logs: $logs"

linux_build=$(realpath "${2:-$root/build}")
if [ -x "$linux_build/convert/skyvane-convert" ]; then
  # Infrared, visible, the red band, CONUS and mesoscale files, all kept in the project.
  data="$root/tests/data"
  inputs=("$root"/samples/*.nc
    "$data"/OR_ABI-L1b-RadC-M6C01_G16_s20200040316182_e20200040318554_c20200040319012.nc
    "$data"/OR_ABI-L1b-RadM1-M6C02_G17_s20193351027275_e20193351027332_c20193351027364.nc
    "$data"/OR_ABI-L1b-RadC-M6C07_G16_s20200040316182_e20200040318566_c20200040319022.nc
    "$data"/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc
    "$data"/OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc
    "$root"/bench/data/OR_ABI-L1b-RadM1-M6C01_G17_s20193002000275_e20193002000332_c20193002000379.nc)
  damaged=$(mktemp -d)
  # Cut short inside its HDF5 structures, and no NetCDF file at all.
  head -c 60000 "${inputs[-1]}" >"$damaged/OR_ABI-L1b-RadM1-M6C01_G17_cut_short.nc"
  echo "not a NetCDF file" >"$damaged/OR_ABI-L1b-RadF-M3C13_G17_text.nc"
  bash "$root/scripts/compare-windows.sh" "$linux_build" "$build" "${inputs[@]}" "$damaged"/*.nc || status=1
  rm -rf "$damaged"
  bash "$root/scripts/test-windows-console.sh" "$build" "$linux_build" || status=1
  bash "$root/scripts/test-windows-package.sh" "$build" || status=1
  if setup=$(bash "$root/scripts/windows-installer.sh" "$build" "$build"); then
    timeout 600 bash "$root/scripts/test-windows-installer.sh" "$setup" "$linux_build" "$build" || status=1
  else
    echo "installer not built"
    status=1
  fi
  # Five and a half minutes at most, whatever the desktop does. The window converts the real files too.
  timeout 330 bash "$root/scripts/test-windows-window.sh" "$build" "$linux_build" "${inputs[@]:1}" || status=1
  # The open dialog, a step and the loop, with their screenshots.
  SKYVANE_SHOTS="$build/windows-test-logs/sequence-shots" timeout 240 \
    bash "$root/scripts/sequence-window.sh" windows "$linux_build" "$build" || status=1
else
  echo "not compared with Linux: no $linux_build/convert/skyvane-convert"
  echo "window program not tested: the window tests compare its JPEGs with the Linux converter's"
fi
echo "windows: $total_passed passed, $total_failed failed"
exit $status
