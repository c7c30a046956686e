#!/usr/bin/env bash
# Map lines on full disks: a 2 km infrared full disk (5424 x 5424, the strip road) and a 0.5 km
# red band (21696 x 21696, the stretched road), each converted to the JPEG with
# --map coast,borders,lakes,grid (or the layers given) against the same conversion without --map, by hyperfine (Debian's package)
# (A with the lines, B without, run in turn), beside the machine's cores and load.
#
# Usage: bash bench/maps.sh <build dir with -DSKYVANE_BUILD_BENCH=ON> [RUNS] [LAYERS] [SIDES]
# (states, from the DCW, cost the open of its 2,000-variable netCDF-4 file and its 100 m outlines:
# give them as LAYERS to see.)
set -euo pipefail
build=$1
runs=${2:-5}
convert="$build/convert/skyvane-convert"
[ -x "$convert" ] || { echo "no $convert (build it first)" >&2; exit 1; }
[ -x "$build/bench/geotiff_input" ] || { echo "no $build/bench/geotiff_input (build it first)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "no hyperfine: apt-get install hyperfine" >&2; exit 1; }

folder=$(mktemp -d /tmp/skyvane-maps-XXXXXX)
trap 'rm -rf "$folder"' EXIT
layers=${3:-coast,borders,lakes,grid}
sides=${4:-5424 21696}

for side in $sides; do
  # The 2 km disk as an infrared band (the strip road), the 0.5 km one as the red band (stretched).
  if [ "$side" -le 5424 ]; then name=OR_ABI-L1b-RadF-M3C13_G16_bench; else name=OR_ABI-L1b-RadF-M3C02_G16_bench; fi
  input="$folder/$name.nc"
  "$build/bench/geotiff_input" "$input" "$side"
  mkdir -p "$folder/with" "$folder/without"
  echo "== $side x $side ($name); nproc $(nproc); load: $(uptime | sed 's/.*load average: //')"
  hyperfine -N -r "$runs" "$convert --quiet --map $layers -o $folder/with $input" \
    "$convert --quiet -o $folder/without $input"
  echo "load after: $(uptime | sed 's/.*load average: //')"
  rm -f "$input"
done
