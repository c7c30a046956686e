#!/usr/bin/env bash
# The archive against s3rver on the loopback (the tests' pinned server): a day of one band's keys
# (144, ten minutes apart) listed in pages of 50, as one prefix and as the converter's --list of
# the day (24 hour folders); then a file fetched and converted against the same file converted
# from the disk, times by hyperfine (Debian's package). FILE defaults to the largest real scan in tests/data.
# Usage: bench/archive.sh BUILD_DIR [FILE]
set -euo pipefail
build=$(cd "$1" && pwd)
root="$(cd "$(dirname "$0")/.." && pwd)"
file=${2:-$(ls -S "$root"/tests/data/*.nc | head -1)}
convert="$build/convert/skyvane-convert"
s3rver="$(bash "$root/scripts/install-test-servers.sh" --print-folder)"
[ -f "$s3rver/COMPLETE" ] || bash "$root/scripts/install-test-servers.sh"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill $server; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
NODE_OPTIONS=--openssl-legacy-provider node "$s3rver/node_modules/s3rver/bin/s3rver.js" -d "$work/s3" -a 127.0.0.1 \
  -p "$port" --configure-bucket noaa-goes16 --configure-bucket noaa-goes17 \
  --configure-bucket noaa-goes18 --configure-bucket noaa-goes19 --silent >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 200); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.05
done
export SKYVANE_ARCHIVE_ENDPOINT="http://127.0.0.1:$port"
name=$(basename "$file")
# The day's keys (small bodies: the listing is what is timed) and the real file under its own key.
python3 - "$port" "$file" <<'PY'
import http.client, os, sys
port, path = int(sys.argv[1]), sys.argv[2]
connection = http.client.HTTPConnection("127.0.0.1", port)
def put(key, body, bucket="noaa-goes19"):
    connection.request("PUT", "/%s/%s" % (bucket, key), body=body)
    response = connection.getresponse(); response.read()
    assert response.status == 200, (key, response.status)
for minute in range(0, 24 * 60, 10):
    hour, rest = divmod(minute, 60)
    stamp = "2025152%02d%02d205" % (hour, rest)
    put("ABI-L1b-RadF/2025/152/%02d/OR_ABI-L1b-RadF-M6C13_G19_s%s_e%s_c%s.nc" % (hour, stamp, stamp, stamp), b"x" * 1024)
name = os.path.basename(path)
start = name.split("_s")[1]
sector = name.split("-")[2][3]
satellite = name.split("_G")[1][0:2]
put("ABI-L1b-Rad%s/%s/%s/%s/%s" % (sector, start[0:4], start[4:7], start[7:9], name), open(path, "rb").read(),
    "noaa-goes" + satellite)
PY
echo "== the archive on the loopback (s3rver $(node -p "require('$s3rver/node_modules/s3rver/package.json').version")), nproc $(nproc), load $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "-- a day of one band: 144 keys, pages of 50, one prefix"
"$build/bench/archive_list_bench" noaa-goes19 ABI-L1b-RadF/2025/152/ 50
hyperfine -N -r 9 "$build/bench/archive_list_bench noaa-goes19 ABI-L1b-RadF/2025/152/ 50"
echo "-- the same day as the converter lists it (--list: 24 hour folders, one request each)"
"$convert" --from-archive --satellite goes19 --sector F --bands 13 --start 2025-06-01T00:00Z --end 2025-06-01T23:59:59Z \
  --list 2>&1 >/dev/null | tail -1
hyperfine -N -r 9 "$convert --from-archive --satellite goes19 --sector F --bands 13 --start 2025-06-01T00:00Z \
  --end 2025-06-01T23:59:59Z --list"
start=${name#*_s}
when="${start:0:4}-01-01T00:00Z"
seconds=$(( $(date -u -d "$when" +%s) + (10#${start:4:3} - 1) * 86400 + 10#${start:7:2} * 3600 + 10#${start:9:2} * 60 ))
iso=$(date -u -d "@$seconds" +%Y-%m-%dT%H:%MZ)
sector=$(echo "$name" | sed 's/.*-Rad\([FC]\|M[12]\)-.*/\1/')
band=$((10#$(echo "$name" | sed 's/.*-M[0-9]C\([0-9][0-9]\)_.*/\1/')))
satellite=$(echo "$name" | sed 's/.*_G\([0-9][0-9]\)_.*/\1/')
mkdir -p "$work/out-archive" "$work/out-disk"
echo "-- fetch + convert against convert from disk: $name, $(du -k "$file" | cut -f1) KB (A: a new cache each run)"
hyperfine -r 7 "rm -rf $work/cache && exec $convert -q --from-archive --satellite G$satellite --sector $sector --bands $band --start $iso --cache $work/cache -o $work/out-archive" \
  "$convert -q --band-from-file -o $work/out-disk $file"
cmp "$work/out-archive/${name%.nc}.jpg" "$work/out-disk/${name%.nc}.jpg" && echo "   the two JPEGs are the same bytes"
echo "   load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
