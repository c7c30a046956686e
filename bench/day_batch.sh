#!/usr/bin/env bash
# A day of band-13 full disks (one every ten minutes: 144 files) converted by skyvane-convert with
# --jobs at its default, then one file at a time (--jobs 1): the wall time of each, their ratio, and
# whether both wrote the same JPEGs. The files are hard links of one input under the day's names
# (copies where no link can be made), so the disk reads it once: the batch is timed from the page
# cache, its conversions and not the disk.
#
# Usage: bash bench/day_batch.sh <build dir> <band-13 full disk> [files]
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: bash bench/day_batch.sh <build dir> <band-13 file> [files]" >&2; exit 1; }
converter="$1/convert/skyvane-convert"
source=$2
count=${3:-144}
work=$(mktemp -d /tmp/skyvane-day-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/jobs" "$work/one"
for ((i = 0; i < count; ++i)); do
  at=$(printf "%02d%02d" $((i / 6 % 24)) $((i % 6 * 10)))
  day=$((300 + i / 144))
  name="OR_ABI-L1b-RadF-M3C13_G16_s2019${day}${at}275_e2019${day}${at}594_c2019${day}${at}599.nc"
  ln "$source" "$work/in/$name" 2>/dev/null || cp "$source" "$work/in/$name"
done

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/log" || { echo "day_batch.sh: failed: $(tail -n 3 "$work/log")" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

echo "== a day of band-13 full disks: $count files of $(basename "$source"), $(nproc) processors"
"$converter" --quiet --output-dir "$work/one" "$work/in/$(ls "$work/in" | head -n 1)"
rm -f "$work/one"/*
echo "   load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
jobs=$(seconds "$converter" --quiet --output-dir "$work/jobs" "$work/in"/*.nc)
echo "   load between: $(cut -d ' ' -f 1-3 /proc/loadavg)"
one=$(seconds "$converter" --quiet --jobs 1 --output-dir "$work/one" "$work/in"/*.nc)
echo "   load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
same=yes
for picture in "$work/one"/*.jpg; do cmp -s "$picture" "$work/jobs/$(basename "$picture")" || same=no; done
[ "$(ls "$work/jobs" | wc -l)" -eq "$count" ] || same=no
printf "%-28s %10s %12s\n" "skyvane-convert" "wall s" "files / s"
printf "%-28s %10.2f %12.2f\n" "--jobs default" "$jobs" "$(awk -v t="$jobs" -v n="$count" 'BEGIN { print n / t }')"
printf "%-28s %10.2f %12.2f\n" "--jobs 1 (one at a time)" "$one" "$(awk -v t="$one" -v n="$count" 'BEGIN { print n / t }')"
echo "--jobs default / one at a time: $(awk -v a="$jobs" -v b="$one" 'BEGIN { printf "%.3f", a / b }'); the same JPEGs: $same"
