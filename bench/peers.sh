#!/usr/bin/env bash
# Full-disk conversions against the tools a user would pick instead, timed in turn (one round runs
# each once, the rounds repeat; a first round is not counted): skyvane-convert; gdal_translate to an
# 8-bit JPEG with a linear scale; a netCDF4 + numpy + Pillow script doing skyvane's calibration and
# stretch (peer_convert.py, under Debian's own python3, which has those packages); netCDF-C's plain
# nc_get_var_short of the variable (plain_read). Prints the median wall time of each, its ratio to
# the faster of gdal_translate and the script and to the plain read, and its peak resident memory
# (GNU time's maximum RSS) per pixel of the picture; each table names its scene's compression ratio
# and the bytes per pixel of skyvane's JPEG. Two scenes (bench/FullDiskScenes.h): real scans tiled
# over the disk, as the real files compress, and a noisy worst case. Then the window's time to
# picture on the real scene beside ncview (window_peers.sh).
#
# Usage: bash bench/peers.sh <build dir>
#   The inputs (band 2 at 21696 x 21696, band 13 at 5424 x 5424) are written once into
#   $SKYVANE_BENCH_CACHE (default ~/.cache/skyvane-bench) and kept there. The JPEGs go to a
#   temporary folder, removed at the end. RUNS_2 and RUNS_13 set the counted rounds (3 and 5);
#   SKYVANE_BENCH_DIVIDE=N makes the pictures N times smaller on each side, to try the script.
set -euo pipefail

fail() {
  echo "peers.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: bash bench/peers.sh <build dir>"
build=$1
here=$(cd "$(dirname "$0")" && pwd)
converter="$build/convert/skyvane-convert"
writer="$build/bench/fulldisk_files"
plain="$build/bench/plain_read"
for program in "$converter" "$writer" "$plain"; do
  [ -x "$program" ] || fail "no $program (build it first)"
done

# The peers come from Debian like everything else; only this benchmark needs them.
packages=(gdal-bin python3-netcdf4 python3-numpy python3-pil time ncview)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  run_as_root apt-get -o DPkg::Lock::Timeout=600 update -q
  run_as_root apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

cache=${SKYVANE_BENCH_CACHE:-$HOME/.cache/skyvane-bench}
mkdir -p "$cache"
available=$(df -Pk "$cache" | awk 'NR == 2 { print $4 }')
[ -n "$(find "$cache" -name "*.nc" 2>/dev/null)" ] || [ "$available" -gt $((2 * 1024 * 1024)) ] ||
  fail "less than 2 GB free in $cache for the inputs"
echo "== inputs in $cache (written once)"
inputs=$("$writer" ${SKYVANE_BENCH_DIVIDE:+--divide "$SKYVANE_BENCH_DIVIDE"} "$cache") || fail "could not write the inputs"
echo "$inputs" | awk '{ printf "%s: %s x %s, compression ratio %s (%s scene)\n", $1, $2, $2, $3, $4 }'

work=$(mktemp -d /tmp/skyvane-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# Runs one command, its output thrown away, and appends "band tool seconds kilobytes" to the results;
# a command that fails or writes no picture ends the benchmark.
timed() {
  local band=$1 tool=$2 picture=$3
  shift 3
  rm -f "$picture"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/log" 2>&1 || fail "$tool failed: $(tail -n 5 "$work/log")"
  end=$(date +%s.%N)
  [ -z "$picture" ] || [ -s "$picture" ] || fail "$tool wrote no $picture"
  echo "$band $tool $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(tail -n 1 "$work/rss")" >>"$counted"
}

round() {
  local band=$1 input=$2
  local name
  name=$(basename "$input" .nc)
  timed "$band" skyvane-convert "$work/out/$name.jpg" "$converter" --quiet --output-dir "$work/out" "$input"
  jpeg_bytes=$(stat -c %s "$work/out/$name.jpg")
  timed "$band" gdal_translate "$work/gdal.jpg" \
    gdal_translate -q -of JPEG -ot Byte -scale 0 4095 255 0 -co QUALITY=99 "NETCDF:$input:Rad" "$work/gdal.jpg"
  timed "$band" netCDF4+numpy+Pillow "$work/script.jpg" /usr/bin/python3 "$here/peer_convert.py" "$input" "$work/script.jpg"
  timed "$band" nc_get_var_short "" "$plain" "$input"
}

mkdir -p "$work/out"
while read -r input side ratio scene; do
  case "$(basename "$input")" in
    *M3C02*) band=2 runs=${RUNS_2:-3} ;;
    *M3C13*) band=13 runs=${RUNS_13:-5} ;;
    *) continue ;;
  esac
  key="$band-$scene"
  echo "== band $band, $scene scene: 1 round not counted, then $runs"
  counted=/dev/null
  round "$key" "$input"
  counted=$results
  for ((run = 1; run <= runs; ++run)); do round "$key" "$input"; done
  echo "$key $((side * side)) $ratio $jpeg_bytes" >>"$work/sizes"
done <<<"$inputs"

echo "== load while it ran: $(cut -d ' ' -f 1-3 /proc/loadavg) (1, 5, 15 min)"
awk '
  FNR == NR { keys[++keyCount] = $1; pixels[$1] = $2; ratio[$1] = $3; jpeg[$1] = $4; next }
  {
    key = $1 SUBSEP $2
    if (!(key in count)) { order[++tools[$1]] = $2 }
    times[key, ++count[key]] = $3
    if ($4 > peak[key]) peak[key] = $4
  }
  function median(key,   n, i, j, t, v) {
    n = count[key]
    for (i = 1; i <= n; ++i) v[i] = times[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    for (k = 1; k <= keyCount; ++k) {
      band = keys[k]
      split(band, parts, "-")
      for (i = 1; i <= tools[band]; ++i) m[order[i]] = median(band SUBSEP order[i])
      peer = m["gdal_translate"] < m["netCDF4+numpy+Pillow"] ? m["gdal_translate"] : m["netCDF4+numpy+Pillow"]
      printf "\nband %d, %s scene, %d pixels, compression ratio %.2f, JPEG %.3f B/px, median of %d runs\n", parts[1],
        parts[2], pixels[band], ratio[band], jpeg[band] / pixels[band], count[band SUBSEP order[1]]
      printf "%-22s %10s %14s %14s %12s\n", "tool", "median s", "/ faster peer", "/ plain read", "peak B/px"
      for (i = 1; i <= tools[band]; ++i) {
        tool = order[i]
        printf "%-22s %10.3f %14.3f %14.3f %12.3f\n", tool, m[tool], m[tool] / peer, m[tool] / m["nc_get_var_short"],
          peak[band SUBSEP tool] * 1024 / pixels[band]
      }
    }
  }' "$work/sizes" "$results"

echo
echo "== the window's time to picture, real scene, under Xvfb with openbox"
windows=()
while read -r input side ratio scene; do
  [ "$scene" = real ] && windows+=("$side:$input")
done <<<"$inputs"
bash "$here/window_peers.sh" "$build" "${RUNS_WINDOW:-3}" "${windows[@]}"
echo "== load after the window runs: $(cut -d ' ' -f 1-3 /proc/loadavg) (1, 5, 15 min)"
