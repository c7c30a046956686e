#!/usr/bin/env bash
# Sequences: the window loop's time to its first frame and its rate once made (loop_bench), beside
# the time to convert one of its files, for 60 mesoscale red-band frames (2000 x 2000) at 1:1 and
# 24 band-13 full disks (5424 x 5424) fitted to a 1600 x 1000 view; then skyvane-convert --animate
# of the 60 mesoscale frames against the usual peer road, gdal_translate of each file to a JPEG and
# the ffmpeg command line over the JPEGs (libx264, yuv420p), timed in turn, medians of RUNS (3).
#
# Usage: bash bench/sequence_peers.sh <bench build dir>
#   The frames are made once (make-sequence: a real scan moved 3 pixels a frame) into
#   $SKYVANE_SEQUENCE_CACHE (default ~/.cache/skyvane-sequences). The full disks are made from
#   $SKYVANE_DISK13, by default the band-13 disk of bench/peers.sh's cache.
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cache=${SKYVANE_SEQUENCE_CACHE:-$HOME/.cache/skyvane-sequences}
runs=${RUNS:-3}
converter="$build/convert/skyvane-convert"
bench_cache=${SKYVANE_BENCH_CACHE:-$HOME/.cache/skyvane-bench}
disk13=${SKYVANE_DISK13:-$(ls "$bench_cache"/real/OR_ABI-L1b-RadF-M3C13_*.nc "$bench_cache"/noisy/OR_ABI-L1b-RadF-M3C13_*.nc 2>/dev/null | head -n 1)}
for tool in gdal_translate ffmpeg; do command -v $tool >/dev/null || { echo "no $tool"; exit 1; }; done

make_frames() {  # FOLDER SOURCE COUNT
  if [ "$(ls "$1"/*.nc 2>/dev/null | wc -l)" -ne "$3" ]; then
    rm -rf "$1" && mkdir -p "$1"
    "$build/bench/make-sequence" "$2" "$1" "$3" 3 >/dev/null
  fi
}
meso="$cache/meso-band2"
make_frames "$meso" "$root/tests/data/OR_ABI-L1b-RadM1-M6C02_G17_s20193351027275_e20193351027332_c20193351027364.nc" 60
disk="$cache/disk-band13"
[ -n "$disk13" ] && make_frames "$disk" "$disk13" 24

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
one_file() {  # FILE: median seconds of skyvane-convert on it
  for _ in $(seq "$runs"); do
    local start; start=$(now)
    "$converter" -q -o "$work" "$1"
    echo "$(now) - $start" | bc
  done | median
}

echo "nproc $(nproc); load: $(uptime | sed 's/.*load average: //') (the other developers' work included)"
echo
echo "== window loop, 60 mesoscale band-2 frames at 1:1"
"$build/bench/loop_bench" "$meso"/*.nc
echo "converting one of its files: median $(one_file "$(ls "$meso"/*.nc | head -n 1)") s of $runs"
if [ -n "$disk13" ]; then
  echo
  echo "== window loop, 24 band-13 full disks fitted (made from $(basename "$disk13"))"
  "$build/bench/loop_bench" --fit "$disk"/*.nc
  echo "converting one of its files: median $(one_file "$(ls "$disk"/*.nc | head -n 1)") s of $runs"
fi

echo
echo "== 60 mesoscale band-2 frames into an MP4, in turn, median of $runs"
: >"$work/ours" && : >"$work/peer"
for _ in $(seq "$runs"); do
  start=$(now)
  "$converter" -q --animate "$work/ours.mp4" "$meso"/*.nc
  echo "$(now) - $start" | bc >>"$work/ours"
  rm -f "$work/ours.mp4"

  start=$(now)
  mkdir -p "$work/jpegs"
  index=0
  for file in "$meso"/*.nc; do
    gdal_translate -q -of JPEG -ot Byte -scale 0 4095 0 255 -co QUALITY=99 "NETCDF:$file:Rad" 2>/dev/null \
      "$work/jpegs/$(printf %03d $index).jpg"
    index=$((index + 1))
  done
  ffmpeg -v error -y -framerate 10 -i "$work/jpegs/%03d.jpg" -c:v libx264 -pix_fmt yuv420p -crf 10 "$work/peer.mp4"
  echo "$(now) - $start" | bc >>"$work/peer"
  rm -rf "$work/jpegs" "$work/peer.mp4"
done
ours=$(median <"$work/ours")
peer=$(median <"$work/peer")
printf "%-44s %8.2f s\n" "skyvane-convert --animate" "$ours"
printf "%-44s %8.2f s\n" "gdal_translate x 60, then ffmpeg (libx264)" "$peer"
printf "ratio: %.3f of the peer road\n" "$(echo "$ours / $peer" | bc -l)"
