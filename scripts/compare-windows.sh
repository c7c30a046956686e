#!/usr/bin/env bash
# Converts the same files with the Linux and the Windows skyvane-convert (the latter under Wine) and
# checks that they write byte-identical JPEGs and say the same of each file, damaged ones included.
# The inputs are copied into two scratch folders, so the originals are never written beside.
#
# Usage: compare-windows.sh LINUX_BUILD WINDOWS_BUILD FILE...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(realpath "$1")/convert/skyvane-convert
windows=$(realpath "$2")/convert/skyvane-convert.exe
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Timings differ by run; Windows ends lines with CR LF.
normalise() { tr -d '\r' | sed -E 's/, [0-9]+\.[0-9]+ s( ->|$)/\1/'; }

failures=0
row() { printf '%-8s %-10s %s\n' "$1" "$2" "$3"; }
row result options file
for options in "" "--band-from-file"; do
  rm -rf "$scratch/linux" "$scratch/windows"
  mkdir -p "$scratch/linux" "$scratch/windows"
  names=()
  for file in "$@"; do
    cp "$file" "$scratch/linux/" && cp "$file" "$scratch/windows/"
    names+=("$(basename "$file")")
  done
  (cd "$scratch/linux" && "$linux" $options "${names[@]}") 2>&1 | normalise >"$scratch/linux.txt"
  (cd "$scratch/windows" && "$root/scripts/wine-run.sh" "$windows" $options "${names[@]}") 2>&1 | normalise >"$scratch/windows.txt"
  for name in "${names[@]}"; do
    jpeg=${name%.*}.jpg
    said_linux=$(grep -F "] $name:" "$scratch/linux.txt")
    said_windows=$(grep -F "] $name:" "$scratch/windows.txt")
    if [ -z "$said_linux" ]; then
      row MISSING "${options:--}" "$name: no line from the Linux converter"
      failures=$((failures + 1))
    elif [ "$said_linux" != "$said_windows" ]; then
      row DIFFERS "${options:--}" "$name: Linux said '$said_linux', Windows '$said_windows'"
      failures=$((failures + 1))
    elif [ -f "$scratch/linux/$jpeg" ] || [ -f "$scratch/windows/$jpeg" ]; then
      if cmp -s "$scratch/linux/$jpeg" "$scratch/windows/$jpeg"; then
        row same "${options:--}" "$name ($(stat -c %s "$scratch/linux/$jpeg") bytes)"
      else
        row DIFFERS "${options:--}" "$name: the JPEGs differ"
        failures=$((failures + 1))
      fi
    else
      row same "${options:--}" "$name: refused by both: ${said_linux#*: }"
    fi
  done
done
# The GeoTIFFs (greys and values) and the PNG of the first file: byte for byte too.
for options in "--format geotiff" "--format geotiff --values" "--format png"; do
  name=$(basename "$1")
  rm -rf "$scratch/formats" && mkdir -p "$scratch/formats/linux" "$scratch/formats/windows"
  cp "$1" "$scratch/formats/linux/" && cp "$1" "$scratch/formats/windows/"
  (cd "$scratch/formats/linux" && "$linux" --quiet --band-from-file $options "$name") >/dev/null 2>&1
  (cd "$scratch/formats/windows" && "$root/scripts/wine-run.sh" "$windows" --quiet --band-from-file $options "$name") \
    >/dev/null 2>&1
  extension=tif
  [ "$options" = "--format png" ] && extension=png
  output=${name%.*}.$extension
  if [ -s "$scratch/formats/linux/$output" ] && cmp -s "$scratch/formats/linux/$output" "$scratch/formats/windows/$output"; then
    row same "$options" "$output ($(stat -c %s "$scratch/formats/linux/$output") bytes)"
  else
    row DIFFERS "$options" "$output: missing, or not the Linux one"
    failures=$((failures + 1))
  fi
done

# Inputs that are not there or are folders, and an output folder that is not there (made, on both):
# the same words, but for the separator each system prints its paths with.
mkdir -p "$scratch/causes/linux/folder.nc" "$scratch/causes/windows/folder.nc"
cp "$1" "$scratch/causes/linux/" && cp "$1" "$scratch/causes/windows/"
for options in "" "-o missing-folder"; do
  said_linux=$(cd "$scratch/causes/linux" && "$linux" $options missing.nc folder.nc "$(basename "$1")" 2>&1 | normalise)
  said_windows=$(cd "$scratch/causes/windows" && "$root/scripts/wine-run.sh" "$windows" $options missing.nc folder.nc \
    "$(basename "$1")" 2>&1 | normalise | tr '\\' '/')
  if [ "$said_linux" = "$said_windows" ]; then
    row same "${options:--}" "missing.nc, folder.nc, $(basename "$1"): $(echo "$said_linux" | grep -c FAILED) failures told alike"
  else
    row DIFFERS "${options:--}" "causes: Linux said '$said_linux', Windows '$said_windows'"
    failures=$((failures + 1))
  fi
done

# Windows' own spelling of a path: a backslash separates folders (the band still comes from the
# bare name) and a folder named beyond ASCII reaches the libraries through the UTF-8 code page.
first=$(basename "$1")
mkdir -p "$scratch/paths/Grüße"
cp "$1" "$scratch/paths/Grüße/"
(cd "$scratch/linux" && rm -f ./*.jpg && "$linux" "$first" >/dev/null 2>&1)
(cd "$scratch/paths" && "$root/scripts/wine-run.sh" "$windows" "Grüße\\$first" >/dev/null 2>&1)
if cmp -s "$scratch/linux/${first%.*}.jpg" "$scratch/paths/Grüße/${first%.*}.jpg"; then
  row same "-" "Grüße\\$first"
else
  row DIFFERS "-" "Grüße\\$first: no JPEG, or not the Linux one"
  failures=$((failures + 1))
fi
# An animation of three frames (one real scan under three scan times, named out of order): the same
# frame count and size from both converters, and frames within 40 dB of each other (the encoders'
# own arithmetic may differ by build).
visible=$root/tests/data/OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc
mkdir -p "$scratch/animation"
frames=()
for start in 20193002002275 20193002000275 20193002001275; do
  cp "$visible" "$scratch/animation/OR_ABI-L1b-RadM1-M6C04_G17_s${start}_e0_c0.nc"
  frames+=("OR_ABI-L1b-RadM1-M6C04_G17_s${start}_e0_c0.nc")
done
(cd "$scratch/animation" && "$linux" -q --animate linux.mp4 "${frames[@]}" >/dev/null 2>&1)
(cd "$scratch/animation" && "$root/scripts/wine-run.sh" "$windows" -q --animate windows.mp4 "${frames[@]}" >/dev/null 2>&1)
probe() { ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$1" 2>/dev/null; }
shape_linux=$(probe "$scratch/animation/linux.mp4")
shape_windows=$(probe "$scratch/animation/windows.mp4")
psnr=$(ffmpeg -v info -i "$scratch/animation/linux.mp4" -i "$scratch/animation/windows.mp4" -lavfi psnr -f null - 2>&1 |
  sed -nE 's/.*PSNR.* y:([0-9.]+|inf).*/\1/p' | tail -n 1)
if [ -n "$shape_linux" ] && [ "$shape_linux" = "$shape_windows" ] &&
   { [ "$psnr" = inf ] || awk -v p="$psnr" 'BEGIN { exit !(p >= 40) }'; }; then
  row same "--animate" "3 frames: $shape_linux (width,height,frames), luma PSNR $psnr dB"
else
  row DIFFERS "--animate" "Linux '$shape_linux', Windows '$shape_windows', luma PSNR '$psnr'"
  failures=$((failures + 1))
fi
echo "compared: $failures differences"
[ $failures -eq 0 ]
