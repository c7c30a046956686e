#!/usr/bin/env bash
# The archive against a real S3 server on the loopback: s3rver (pinned, installed by
# scripts/install-deps.sh) in a temporary folder on a free port, seeded with two real mesoscale
# files of tests/data under the archive's keys, and our fault proxy (archive/fault_proxy.py) in
# front of it. Runs ArchiveServer_test (the client and the cache), then the converter: --list,
# fetch and convert against the conversion of the file on disk, the cache hit with no GET, the
# fault table (each fault: the exit status, the line printed, what the cache holds), the kill
# and resume test, and s3:// and http:// arguments. No network beyond the loopback.
# Usage: ArchiveServer_test.sh PROJECT_DIR SKYVANE_CONVERT ARCHIVESERVER_TEST
set -uo pipefail
root=$1
convert=$2
server_test=$3
here="$root/tests/archive"
data="$root/tests/data"
s3rver="$(bash "$root/scripts/install-test-servers.sh" --print-folder)"
if [ ! -f "$s3rver/COMPLETE" ]; then
  echo "FAILED: the test S3 server is not installed: run scripts/install-deps.sh"
  exit 1
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED [${SECONDS}s] $*"; failures=$((failures + 1)); }
pass() { echo "ok     [${SECONDS}s] $*"; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 200); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# The server. Node 20 needs OpenSSL's legacy provider for the continuation tokens of paged listings.
port=$(free_port)
mkdir -p "$work/s3"
NODE_OPTIONS=--openssl-legacy-provider node "$s3rver/node_modules/s3rver/bin/s3rver.js" -d "$work/s3" -a 127.0.0.1 -p "$port" \
  --configure-bucket noaa-goes16 --configure-bucket noaa-goes17 --silent >"$work/s3rver.log" 2>&1 &
pids+=($!)
wait_port "$port" || { echo "FAILED: s3rver did not start:"; cat "$work/s3rver.log"; exit 1; }
direct="http://127.0.0.1:$port"

c13=OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc
c07=OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc
c13b=OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc
c02b=OR_ABI-L1b-RadM1-M6C02_G17_s20193351027275_e20193351027332_c20193351027364.nc
# A later scan of that hour with band 13 alone (the bytes of the one before: only listed, never
# fetched), so that the newest scan with bands 2 and 13 is not the newest scan.
c13c=OR_ABI-L1b-RadM1-M6C13_G17_s20193351037275_e20193351037344_c20193351037405.nc
cp "$data/$c13b" "$work/$c13c"
key_of() {  # the archive's key of a name: ABI-L1b-RadM/YEAR/DAY/HOUR/NAME
  local start=${1#*_s}
  echo "ABI-L1b-RadM/${start:0:4}/${start:4:3}/${start:7:2}/$1"
}
for name in $c13 $c07 $c13b $c02b $c13c; do
  source_file="$data/$name"; [ -f "$source_file" ] || source_file="$work/$name"
  python3 - "$direct/noaa-goes17/$(key_of $name)" "$source_file" <<'PY' || { echo "FAILED: seeding $name"; exit 1; }
import sys, urllib.request
request = urllib.request.Request(sys.argv[1], data=open(sys.argv[2], "rb").read(), method="PUT")
assert urllib.request.urlopen(request).status == 200
PY
done

# The client and the cache.
if SKYVANE_ARCHIVE_ENDPOINT=$direct "$server_test" >"$work/gtest.log" 2>&1; then
  pass "ArchiveServer_test: $(grep -c '^\[       OK \]' "$work/gtest.log") cases"
else
  fail "ArchiveServer_test:"; cat "$work/gtest.log"
fi

# The reference pictures: each file converted from the disk.
mkdir -p "$work/reference"
"$convert" -q --band-from-file -o "$work/reference" "$data/$c13" "$data/$c07" "$data/$c13b" || fail "converting from disk"

# A proxy with one fault in front of the server; its port in $proxy_port, its log in $work/proxy.log.
start_proxy() {  # MODE COUNT
  stop_proxy
  : >"$work/proxy.log"
  rm -f "$work/proxy.port"
  python3 "$here/fault_proxy.py" "$port" "$work/proxy.port" "$work/proxy.log" "$1" "$2" 2>>"$work/proxy.err" &
  proxy_pid=$!
  for _ in $(seq 1 100); do [ -f "$work/proxy.port" ] && break; sleep 0.05; done
  proxy_port=$(cat "$work/proxy.port")
}
proxy_pid=
stop_proxy() { [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null; proxy_pid=; }
# What the cache holds: its files' names, the object's own name written NAME.
cache_holds() {
  local held
  held=$(find "$1" -type f -printf '%f\n' 2>/dev/null | sed 's/^OR_ABI[^.]*\.nc/NAME/' | sort | tr '\n' ' ')
  echo "${held:-nothing}"
}
gets() { grep -c "^GET /noaa-goes17/ABI" "$work/proxy.log"; }
listings() { grep -c "^GET /noaa-goes17/?" "$work/proxy.log"; }

# --list: the names and sizes, nothing fetched.
start_proxy pass 0
export SKYVANE_ARCHIVE_ENDPOINT="http://127.0.0.1:$proxy_port"
"$convert" --from-archive --satellite goes17 --sector M1 --bands 7,13 --start 2019-10-27T20:00Z --end 2019-10-27T20:59Z \
  --list --cache "$work/list-cache" >"$work/list.out" 2>"$work/list.err"
status=$?
expected=$(printf '%s %s\n' $c07 "$(stat -c %s "$data/$c07")" $c13 "$(stat -c %s "$data/$c13")")
if [ $status -eq 0 ] && [ "$(cat "$work/list.out")" = "$expected" ] && [ "$(gets)" -eq 0 ] && [ ! -e "$work/list-cache" ]; then
  pass "--list: $(wc -l <"$work/list.out") files, $(listings) listing, no GET: $(tr '\n' ';' <"$work/list.out")"
else
  fail "--list: status $status, $(gets) GETs:"; cat "$work/list.out" "$work/list.err"
fi

# Fetch and convert, then the same again from the cache without a GET.
mkdir -p "$work/out"
for round in fetched held; do
  : >"$work/proxy.log"
  "$convert" --from-archive --satellite G17 --sector M1 --bands 13 --start 2019-10-27T20:00Z \
    --cache "$work/cache" -o "$work/out" >"$work/fetch.out" 2>"$work/fetch.err"
  status=$?
  want_gets=1; [ $round = held ] && want_gets=0
  if [ $status -eq 0 ] && cmp -s "$work/out/${c13%.nc}.jpg" "$work/reference/${c13%.nc}.jpg" && [ "$(gets)" -eq $want_gets ]; then
    pass "fetch + convert ($round): the JPEG equals the one from disk; $(listings) listing, $(gets) GET"
  else
    fail "fetch + convert ($round): status $status, $(gets) GETs:"; cat "$work/fetch.err"
  fi
done

# --latest: the newest scan with every band asked for.
: >"$work/proxy.log"
"$convert" --from-archive --satellite G17 --sector M1 --bands 13 --latest --list --cache "$work/cache" >"$work/latest.out" 2>"$work/latest.err"
if [ "$(cat "$work/latest.out")" = "$c13c $(stat -c %s "$data/$c13b")" ]; then
  pass "--latest --bands 13 --list: the newest scan, $(cat "$work/latest.out") ($(listings) listings)"
else
  fail "--latest: $(cat "$work/latest.out" "$work/latest.err")"
fi
"$convert" --from-archive --satellite G17 --sector M1 --bands 2,13 --latest --list >"$work/latest2.out" 2>/dev/null
if [ "$(cat "$work/latest2.out")" = "$(printf '%s %s\n' $c02b "$(stat -c %s "$data/$c02b")" $c13b "$(stat -c %s "$data/$c13b")")" ]; then
  pass "--latest --bands 2,13: the newest scan that has both bands (10:27, not 10:37)"
else
  fail "--latest --bands 2,13: $(cat "$work/latest2.out")"
fi

# The fault table. Each row: a fault and how many GETs it spoils (0: all), then the exit status
# expected, whether the picture must come, and a word of the line printed.
echo
echo "fault                 | exit | cache holds after                | line printed"
echo "----------------------|------|----------------------------------|-------------"
while read -r mode count want_status want_picture word; do
  start_proxy "$mode" "$count"
  export SKYVANE_ARCHIVE_ENDPOINT="http://127.0.0.1:$proxy_port"
  cache="$work/fault-$mode-$count"
  rm -rf "$work/fault-out"; mkdir -p "$work/fault-out"
  "$convert" --from-archive --satellite G17 --sector M1 --bands 13 --start 2019-10-27T20:00Z --stall-timeout 1 \
    --cache "$cache" -o "$work/fault-out" >"$work/fault.out" 2>"$work/fault.err"
  status=$?
  holds=$(cache_holds "$cache")
  line=$(grep -v '^\[' "$work/fault.err" | grep -i -- "$word" | tail -1 | sed "s|$cache/||; s|http://127.0.0.1:[0-9]*|ENDPOINT|")
  final="$cache/noaa-goes17/$(key_of $c13)"
  ok=1
  [ $status -eq "$want_status" ] || ok=0
  [ -n "$line" ] || ok=0
  if [ "$want_picture" = yes ]; then
    cmp -s "$final" "$data/$c13" && cmp -s "$work/fault-out/${c13%.nc}.jpg" "$work/reference/${c13%.nc}.jpg" || ok=0
  else
    # Nothing under the final name unless complete, and no picture.
    [ ! -e "$final" ] && [ ! -e "$work/fault-out/${c13%.nc}.jpg" ] || ok=0
  fi
  label="$mode x$count"; [ "$count" = 0 ] && label="$mode always"
  printf '%-21s | %4s | %-32s | %s\n' "$label" "$status" "$holds" "$line"
  [ $ok -eq 1 ] || { fail "fault $label:"; cat "$work/fault.err"; }
done <<'TABLE'
503 2 0 yes trying again
503 0 1 no after 5 attempts
cut 1 0 yes trying again
short 1 0 yes trying again
stall 1 0 yes stalled
stall 0 1 no stalled
corrupt 0 1 no MD5
TABLE
echo

# Killed mid-download (the server sends 64 KiB a second): only .part and its state are left;
# the next run resumes from where the .part stands and completes the file.
start_proxy slow 1
export SKYVANE_ARCHIVE_ENDPOINT="http://127.0.0.1:$proxy_port"
cache="$work/kill"
rm -rf "$work/kill-out"; mkdir -p "$work/kill-out"
"$convert" --from-archive --satellite G17 --sector M1 --bands 13 --start 2019-10-27T20:00Z --cache "$cache" \
  -o "$work/kill-out" >/dev/null 2>"$work/kill.err" &
victim=$!
part="$cache/noaa-goes17/$(key_of $c13).part"
for _ in $(seq 1 200); do
  [ -f "$part" ] && [ "$(stat -c %s "$part")" -gt 100000 ] && [ -f "$part.state" ] && break
  sleep 0.05
done
sleep 1.2  # one save of the state after those bytes
kill -9 $victim; wait $victim 2>/dev/null
held=$(cache_holds "$cache")
size=$(stat -c %s "$part" 2>/dev/null || echo 0)
if [ "$held" = "NAME.part NAME.part.state " ] && [ "$size" -gt 0 ] && [ ! -e "$work/kill-out/${c13%.nc}.jpg" ]; then
  pass "SIGKILL mid-download leaves $held ($size bytes)"
else
  fail "SIGKILL mid-download leaves: $held"
fi
start_proxy pass 0
export SKYVANE_ARCHIVE_ENDPOINT="http://127.0.0.1:$proxy_port"
"$convert" --from-archive --satellite G17 --sector M1 --bands 13 --start 2019-10-27T20:00Z --cache "$cache" \
  -o "$work/kill-out" >/dev/null 2>"$work/resume.err"
status=$?
range=$(grep "^GET /noaa-goes17/ABI" "$work/proxy.log" | awk '{print $3}')
if [ $status -eq 0 ] && grep -q "^resuming" "$work/resume.err" && [[ "$range" == bytes=[1-9]*-$(($(stat -c %s "$data/$c13") - 1)) ]] &&
  cmp -s "$cache/noaa-goes17/$(key_of $c13)" "$data/$c13" && [ "$(cache_holds "$cache")" = "NAME NAME.etag " ] &&
  cmp -s "$work/kill-out/${c13%.nc}.jpg" "$work/reference/${c13%.nc}.jpg"; then
  pass "the next run resumes ($(grep '^resuming' "$work/resume.err"); Range $range) and converts"
else
  fail "resume after SIGKILL: status $status, range '$range':"; cat "$work/resume.err"
fi

# s3:// and http:// arguments: fetched into the cache (a HEAD, then the GET), then converted.
rm -rf "$work/url-out"; mkdir -p "$work/url-out"
: >"$work/proxy.log"
"$convert" --cache "$work/url-cache" -o "$work/url-out" "s3://noaa-goes17/$(key_of $c07)" \
  "http://127.0.0.1:$proxy_port/noaa-goes17/$(key_of $c13b)" >/dev/null 2>"$work/url.err"
status=$?
if [ $status -eq 0 ] && cmp -s "$work/url-out/${c07%.nc}.jpg" "$work/reference/${c07%.nc}.jpg" &&
  cmp -s "$work/url-out/${c13b%.nc}.jpg" "$work/reference/${c13b%.nc}.jpg" &&
  [ "$(grep -c '^HEAD' "$work/proxy.log")" -eq 2 ] && [ "$(gets)" -eq 2 ]; then
  pass "s3:// and http:// arguments: fetched (2 HEAD, 2 GET) and converted as from disk"
else
  fail "URL arguments: status $status:"; cat "$work/url.err" "$work/proxy.log"
fi
"$convert" --cache "$work/url-cache" "s3://noaa-goes17/../../etc/passwd" >/dev/null 2>"$work/bad.err"
status=$?
if [ $status -eq 1 ] && grep -q 'cannot name a file in the cache' "$work/bad.err"; then
  pass "an s3:// key that climbs out of the cache is refused: $(cat "$work/bad.err")"
else
  fail "climbing key: status $status: $(cat "$work/bad.err")"
fi
# An archive that holds nothing of the query.
"$convert" --from-archive --satellite G16 --sector F --bands 2 --start 2020-01-01T00:00Z --list >/dev/null 2>"$work/none.err"
status=$?
if [ $status -eq 1 ] && grep -q 'holds no such scan' "$work/none.err"; then
  pass "an empty answer: status 1, $(cat "$work/none.err" | sed "s|http://127.0.0.1:[0-9]*|ENDPOINT|")"
else
  fail "empty answer: status $status: $(cat "$work/none.err")"
fi
stop_proxy
[ $failures -eq 0 ]
