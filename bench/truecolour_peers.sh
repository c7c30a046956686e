#!/usr/bin/env bash
# Full-disk true colour: skyvane-convert --true-colour at 1 km and at 0.5 km against the grey
# conversion of band 2 alone, and satpy's true_color_nocorr (simple_image writer) on the same files
# at both grids, its address space capped at SATPY_LIMIT (6 GB) so that it cannot take the machine.
# Prints each run's wall time and peak resident memory (GNU time), with nproc and the load.
#
# Usage: bash bench/truecolour_peers.sh <build dir>
#   The inputs (bench/truecolour_files.cpp) are written once into
#   $SKYVANE_BENCH_CACHE/truecolour (default ~/.cache/skyvane-bench/truecolour). RUNS sets the
#   rounds of skyvane's runs (3); satpy runs once per grid.
set -euo pipefail

build=${1:?usage: bash bench/truecolour_peers.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
converter="$build/convert/skyvane-convert"
writer="$build/bench/truecolour_files"
cache=${SKYVANE_BENCH_CACHE:-$HOME/.cache/skyvane-bench}/truecolour
runs=${RUNS:-3}
limit=${SATPY_LIMIT:-6000000000}
# The peer comes from Debian like everything else; only this benchmark needs it.
missing=()
for package in python3-satpy time util-linux; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  run_as_root apt-get update -q
  run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
mkdir -p "$cache"
mapfile -t files < <("$writer" "$cache")
red=${files[1]}
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT

# One run: "<seconds> <peak MB>" of the command, or its exit status when it failed.
measure() {
  local log="$output/time.log" status=0
  /usr/bin/time -f '%e %M' -o "$log" "$@" >"$output/out.log" 2>&1 || status=$?
  read -r seconds kilobytes < <(tail -n 1 "$log") || true
  if [ "$status" -ne 0 ]; then
    echo "$seconds s, peak $((kilobytes / 1024)) MB, FAILED (status $status): $(tail -c 300 "$output/out.log" | tr '\n' ' ')"
  else
    echo "$seconds s, peak $((kilobytes / 1024)) MB"
  fi
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "nproc $(nproc); load before: $(uptime | sed 's/.*load average: //')"
for label in "band 2 alone (grey)" "true colour 1 km" "true colour 0.5 km"; do
  times=()
  peak=0
  for round in $(seq "$runs"); do
    case $label in
      "band 2 alone"*) line=$(measure "$converter" --quiet -o "$output" "$red") ;;
      "true colour 1 km") line=$(measure "$converter" --quiet -o "$output" --true-colour "${files[@]}") ;;
      *) line=$(measure "$converter" --quiet -o "$output" --true-colour --full-resolution "${files[@]}") ;;
    esac
    times+=("${line%% s,*}")
    mb=$(echo "$line" | sed 's/.*peak \([0-9]*\) MB.*/\1/')
    [ "$mb" -gt "$peak" ] && peak=$mb
  done
  pixels=$([ "$label" = "true colour 1 km" ] && echo $((10848 * 10848)) || echo $((21696 * 21696)))
  echo "$label: median $(printf '%s\n' "${times[@]}" | median) s of $runs, peak $peak MB," \
       "$(awk -v m="$peak" -v p="$pixels" 'BEGIN {printf "%.2f", m * 1048576 / p}') bytes per output pixel;" \
       "load $(uptime | sed 's/.*load average: //')"
done

for resolution in 1000 500; do
  echo "satpy true_color_nocorr at $resolution m (address space capped at $((limit / 1000000)) MB):" \
       "$(measure prlimit --as="$limit" /usr/bin/python3 "$here/satpy_true_colour.py" "$resolution" \
          "$output/satpy_$resolution.png" "${files[@]}"); load $(uptime | sed 's/.*load average: //')"
done
