#!/usr/bin/env bash
# A full-disk red-band file (21696 x 21696) converted by skyvane-convert to the JPEG, to the grey
# GeoTIFF and to the GeoTIFF of values: the median wall time of three runs and the peak resident
# memory of each, beside the machine's cores and load.
#
# Usage: bash bench/geotiff.sh <bench build dir> [SIDE]
set -euo pipefail
build=$1
side=${2:-21696}
convert="$build/convert/skyvane-convert"
[ -x "$convert" ] || { echo "no $convert (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 1; }

folder=$(mktemp -d /tmp/skyvane-geotiff-XXXXXX)
trap 'rm -rf "$folder"' EXIT
input="$folder/OR_ABI-L1b-RadF-M3C02_G16_bench.nc"
"$build/bench/geotiff_input" "$input" "$side"
echo "input: $side x $side red band, $(du -m "$input" | cut -f1) MB; nproc $(nproc); load: $(uptime | sed 's/.*load average: //')"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for format in "jpeg" "geotiff" "geotiff --values"; do
  times=()
  peak=0
  for run in 1 2 3; do
    rm -f "$folder"/*.jpg "$folder"/*.tif
    /usr/bin/time -f "%e %M" -o "$folder/time" "$convert" --quiet --format $format "$input"
    read -r seconds kilobytes <"$folder/time"
    times+=("$seconds")
    [ "$kilobytes" -gt "$peak" ] && peak=$kilobytes
  done
  output=$(find "$folder" -maxdepth 1 \( -name "*.jpg" -o -name "*.tif" \) | head -n 1)
  printf '%-18s median %6.2f s of %s   peak %5d MB   output %5d MB\n' "$format" \
    "$(printf '%s\n' "${times[@]}" | median)" "${times[*]}" $((peak / 1024)) "$(( $(stat -c %s "$output") / 1048576 ))"
done
