#!/usr/bin/env bash
# Full-disk conversions against the tools a user would pick instead, timed in turn (one round runs
# each once, the rounds repeat; a first round is not counted): skyvane-convert; gdal_translate to an
# 8-bit JPEG with a linear scale; a netCDF4 + numpy + Pillow script doing skyvane's calibration and
# stretch (peer_convert.py, under Debian's own python3, which has those packages); satpy's abi_l1b
# reader with dask on every processor (peer_satpy.py), its memory capped by prlimit (SATPY_MEMORY,
# default 6G) so that it cannot take the machine: where the cap stops it, the table says so;
# netCDF-C's plain nc_get_var_short of the variable (plain_read). Every tool runs on all the
# processors and again on two (taskset -c 0,1). Prints the machine's processors and load, the
# median wall time of each on all and on two, the scaling between them, its ratio to the fastest
# of gdal_translate, the script and satpy and to the plain read, and its peak resident memory
# (GNU time's maximum RSS) per pixel of the picture; each table names its scene's compression ratio
# and the bytes per pixel of skyvane's JPEG. Then a day of band-13 full disks (day_batch.sh):
# skyvane-convert's --jobs default against one file at a time. Two scenes (bench/FullDiskScenes.h): real scans tiled
# over the disk, as the real files compress, and a noisy worst case. Then the window's time to
# picture on the real scene beside ncview (window_peers.sh).
#
# Usage: bash bench/peers.sh <build dir>
#   The inputs (band 2 at 21696 x 21696, band 13 at 5424 x 5424) are written once into
#   $SKYVANE_BENCH_CACHE (default ~/.cache/skyvane-bench) and kept there. The JPEGs go to a
#   temporary folder, removed at the end. RUNS_2 and RUNS_13 set the counted rounds (3 and 5);
#   SKYVANE_BENCH_DIVIDE=N makes the pictures N times smaller on each side, to try the script.
#   SCENES="real" limits the scenes; DAY_FILES sets the day's files (144).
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
packages=(gdal-bin python3-netcdf4 python3-numpy python3-pil python3-satpy time ncview util-linux)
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

echo "== machine: $(nproc) processors of $(getconf _NPROCESSORS_ONLN), load $(cut -d ' ' -f 1-3 /proc/loadavg) (1, 5, 15 min)"
two_cores=(taskset -c 0,1)
[ "$(nproc)" -ge 2 ] || two_cores=()
satpy_memory=${SATPY_MEMORY:-6G}

work=$(mktemp -d /tmp/skyvane-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# Runs one command, its output thrown away, and appends "band tool cores seconds kilobytes" to the
# results, once on every processor and once on two; a command that fails or writes no picture ends
# the benchmark, unless TOLERATED names the tool: then where it stopped goes to the notes.
timed() {
  local band=$1 tool=$2 picture=$3
  shift 3
  local cores
  for cores in all 2; do
    local pin=()
    [ "$cores" = all ] || pin=("${two_cores[@]}")
    rm -f "$picture"
    local start end
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%M' -o "$work/rss" "${pin[@]}" "$@" >"$work/log" 2>&1; then
      [ "${TOLERATED:-}" = "$tool" ] || fail "$tool failed: $(tail -n 5 "$work/log")"
      echo "$band $tool ($cores cores): stopped: $(grep -v '^\s*$' "$work/log" | tail -n 1 | cut -c 1-160)" >>"$work/notes"
      continue
    fi
    end=$(date +%s.%N)
    [ -z "$picture" ] || [ -s "$picture" ] || fail "$tool wrote no $picture"
    echo "$band $tool $cores $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') $(tail -n 1 "$work/rss")" >>"$counted"
  done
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
  TOLERATED=satpy timed "$band" satpy "$work/satpy.jpg" \
    prlimit --as="$(numfmt --from=iec "$satpy_memory")" /usr/bin/python3 "$here/peer_satpy.py" "$input" "$work/satpy.jpg"
  timed "$band" nc_get_var_short "" "$plain" "$input"
}

mkdir -p "$work/out"
: >"$work/notes"
while read -r input side ratio scene; do
  case " ${SCENES:-real noisy} " in *" $scene "*) ;; *) continue ;; esac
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
cp "$results" "$cache/last-results"
cp "$work/sizes" "$cache/last-sizes"
awk '
  FNR == NR { keys[++keyCount] = $1; pixels[$1] = $2; ratio[$1] = $3; jpeg[$1] = $4; next }
  {
    key = $1 SUBSEP $2 SUBSEP $3
    if (!(($1 SUBSEP $2) in seen)) { seen[$1, $2] = 1; order[$1, ++tools[$1]] = $2 }
    times[key, ++count[key]] = $4
    if ($5 > peak[key]) peak[key] = $5
  }
  function median(key,   n, i, j, t, v) {
    n = count[key]
    if (n == 0) return -1
    for (i = 1; i <= n; ++i) v[i] = times[key, i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function shown(value) { return value < 0 ? sprintf("%10s", "-") : sprintf("%10.3f", value) }
  END {
    for (k = 1; k <= keyCount; ++k) {
      band = keys[k]
      split(band, parts, "-")
      peer = -1
      for (i = 1; i <= tools[band]; ++i) {
        tool = order[band, i]
        all[tool] = median(band SUBSEP tool SUBSEP "all")
        two[tool] = median(band SUBSEP tool SUBSEP "2")
        if ((tool == "gdal_translate" || tool == "netCDF4+numpy+Pillow" || tool == "satpy") && all[tool] >= 0 &&
            (peer < 0 || all[tool] < peer)) peer = all[tool]
      }
      printf "\nband %d, %s scene, %d pixels, compression ratio %.2f, JPEG %.3f B/px, median of %d runs\n", parts[1],
        parts[2], pixels[band], ratio[band], jpeg[band] / pixels[band], count[band SUBSEP order[band, 1] SUBSEP "all"]
      printf "%-22s %10s %10s %9s %14s %14s %10s\n", "tool", "all cores", "2 cores", "scaling", "/ fastest peer",
        "/ plain read", "peak B/px"
      plainAll = all["nc_get_var_short"]
      for (i = 1; i <= tools[band]; ++i) {
        tool = order[band, i]
        scaling = "-"; toPeer = "-"; toPlain = "-"; perPixel = "-"
        if (all[tool] > 0 && two[tool] > 0) scaling = sprintf("x%.2f", two[tool] / all[tool])
        if (all[tool] > 0 && peer > 0) toPeer = sprintf("%.3f", all[tool] / peer)
        if (all[tool] > 0 && plainAll > 0) toPlain = sprintf("%.3f", all[tool] / plainAll)
        if (all[tool] > 0) perPixel = sprintf("%.3f", peak[band SUBSEP tool SUBSEP "all"] * 1024 / pixels[band])
        printf "%-22s %s %s %9s %14s %14s %10s\n", tool, shown(all[tool]), shown(two[tool]), scaling, toPeer,
          toPlain, perPixel
      }
    }
  }' "$work/sizes" "$results"

[ ! -s "$work/notes" ] || { echo; cat "$work/notes"; }

echo
for_day=$(echo "$inputs" | awk '$4 == "real" && $1 ~ /M3C13/ { print $1 }')
[ -z "$for_day" ] || bash "$here/day_batch.sh" "$build" "$for_day" "${DAY_FILES:-144}"

echo
echo "== the window's time to picture, real scene, under Xvfb with openbox"
windows=()
while read -r input side ratio scene; do
  [ "$scene" = real ] && windows+=("$side:$input")
done <<<"$inputs"
bash "$here/window_peers.sh" "$build" "${RUNS_WINDOW:-3}" "${windows[@]}"
echo "== load after the window runs: $(cut -d ' ' -f 1-3 /proc/loadavg) (1, 5, 15 min)"
