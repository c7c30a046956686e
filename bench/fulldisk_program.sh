#!/usr/bin/env bash
# The full-disk benchmark: a 21696 x 21696 red-band file converted stage by stage in-process
# (fulldisk_bench), then by the built program itself, which is started on the same file under Qt's
# offscreen platform and timed from start to a complete JPEG, with its peak resident memory.
#
# Usage: bash bench/fulldisk_program.sh <build dir> [--keep]
#   The input (~0.6 GB) and the JPEGs go to a fresh folder under /tmp, removed at the end unless
#   --keep is given.
set -euo pipefail

fail() {
  echo "fulldisk_program.sh: $*" >&2
  exit 1
}

[ $# -ge 1 ] || fail "usage: bash bench/fulldisk_program.sh <build dir> [--keep]"
build=$1
keep=${2:-}
bench="$build/bench/fulldisk_bench"
binary="$build/app/skyvane"
[ -x "$bench" ] || fail "no benchmark at $bench (build it first)"
[ -x "$binary" ] || fail "no program at $binary (build it first)"
command -v identify >/dev/null || fail "no ImageMagick identify (run scripts/install-deps.sh)"

# The input, two JPEGs and the writer's temporary file need about 2 GB.
available=$(df -Pk /tmp | awk 'NR == 2 { print $4 }')
if [ "$available" -lt $((3 * 1024 * 1024)) ]; then
  echo "full-disk benchmark skipped: less than 3 GB free in /tmp"
  exit 0
fi

folder=$(mktemp -d /tmp/skyvane-fulldisk-XXXXXX)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ "$keep" = "--keep" ]; then
    echo "kept: $folder"
  else
    rm -rf "$folder"
  fi
}
trap cleanup EXIT

echo "== full disk, in-process stages"
"$bench" --runs 3 "$folder"

input="$folder/OR_ABI-L1b-RadF-M3C02_G16_bench.nc"
jpeg="$folder/OR_ABI-L1b-RadF-M3C02_G16_bench.jpg"
rm -f "$jpeg"
echo "== full disk, whole program"
start=$(date +%s.%N)
QT_QPA_PLATFORM=offscreen "$binary" "$input" >"$folder/program.log" 2>&1 &
program_pid=$!

timeout=900
deadline=$(($(date +%s) + timeout))
while [ ! -f "$jpeg" ]; do
  kill -0 "$program_pid" 2>/dev/null ||
    fail "the program ended before writing the JPEG: $(cat "$folder/program.log")"
  [ "$(date +%s)" -lt "$deadline" ] || fail "no JPEG within $timeout s"
  sleep 0.1
done
seen=$(date +%s.%N)

# The JPEG is renamed into place once complete; still wait until its size holds for a second.
size=-1
while [ "$(stat -c %s "$jpeg")" != "$size" ]; do
  size=$(stat -c %s "$jpeg")
  sleep 1
done
kill -0 "$program_pid" 2>/dev/null ||
  fail "the program ended after writing the JPEG: $(cat "$folder/program.log")"
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$program_pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status")
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""

awk -v start="$start" -v seen="$seen" -v peak="$peak" -v rss="$rss" -v size="$size" 'BEGIN {
  printf "skyvane: wall time to JPEG %.1f s; peak resident memory (VmHWM) %.2f GB, resident at the end %.2f GB; JPEG %.1f MB\n",
    seen - start, peak * 1024 / 1e9, rss * 1024 / 1e9, size / 1e6
}'
if [ -s "$folder/program.log" ]; then echo "skyvane said: $(cat "$folder/program.log")"; fi
dimensions=$(identify -ping -format '%w x %h' "$jpeg")
echo "skyvane: JPEG is $dimensions"
[ "$dimensions" = "21696 x 21696" ] || fail "the JPEG is $dimensions, not 21696 x 21696"
