#!/usr/bin/env bash
# A full-disk air mass (bands 8, 10, 12 and 13, each 5424 x 5424) against the grey conversion of
# band 13 alone, by the built converter: the median of the rounds' wall times and the peak resident
# memory (GNU time), with the bytes per output pixel, nproc and the load beside them.
#
# Usage: bash bench/composites.sh <build dir with -DSKYVANE_BUILD_BENCH=ON> [rounds (5)]
#   The inputs (about 4 x 20 MB) are kept in ~/.cache/skyvane-bench/composites.
set -euo pipefail
build=$1
rounds=${2:-5}
convert="$build/convert/skyvane-convert"
writer="$build/bench/composite_files"
[ -x "$convert" ] && [ -x "$writer" ] || { echo "composites.sh: build skyvane-convert and composite_files first" >&2; exit 1; }
inputs="$HOME/.cache/skyvane-bench/composites"
mkdir -p "$inputs"
mapfile -t bands < <("$writer" "$inputs")
out=$(mktemp -d /tmp/skyvane-composites-XXXXXX)
trap 'rm -rf "$out"' EXIT
pixels=$((5424 * 5424))

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# Runs the converter `rounds` times with the arguments given; prints seconds and peak kilobytes.
measure() {
  local label=$1
  shift
  : > "$out/times"
  for _ in $(seq "$rounds"); do
    rm -f "$out"/*.jpg
    /usr/bin/time -f "%e %M" -o "$out/one" "$convert" -q -o "$out" "$@"
    cat "$out/one" >> "$out/times"
  done
  local seconds kilobytes
  seconds=$(awk '{ print $1 }' "$out/times" | median)
  kilobytes=$(awk '{ print $2 }' "$out/times" | median)
  printf '%-26s %6.2f s  %6d MB peak  %5.2f B per output pixel\n' "$label" "$seconds" $((kilobytes / 1024)) \
    "$(awk -v k="$kilobytes" -v p="$pixels" 'BEGIN { print k * 1024 / p }')"
  echo "$seconds" > "$out/$label.seconds"
}

echo "== full-disk air mass against grey band 13 (nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, medians)"
measure grey-band-13 "${bands[3]}"
measure airmass --product airmass "${bands[@]}"
awk -v a="$(cat "$out/airmass.seconds")" -v g="$(cat "$out/grey-band-13.seconds")" \
  'BEGIN { printf "air mass / grey band 13: %.2f x\n", a / g }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
