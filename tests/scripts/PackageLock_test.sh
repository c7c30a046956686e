#!/usr/bin/env bash
# The install scripts wait for the package lock that another apt holds instead of failing at once:
# each apt-get they run, on a machine where every package is missing, passes DPkg::Lock::Timeout.
# apt-get, apt-cache, dpkg-query and npm are stand-ins on PATH that record their calls and install nothing.
# Usage: PackageLock_test.sh PROJECT_DIR
set -uo pipefail
root=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
STUB
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$fake/apt-cache"
# The test server's npm install is no apt call: a stand-in that installs nothing either.
printf '#!/bin/sh\nexit 0\n' >"$fake/npm"
chmod +x "$fake"/*
failures=0
for script in scripts/install-deps.sh scripts/build-windows-deps.sh; do
  log="$fake/$(basename "$script").log"
  : >"$log"
  # As root, so that no sudo comes between; build-windows-deps.sh stops at the missing sources.
  FAKE_LOG=$log PATH="$fake:$PATH" HOME="$fake" XDG_CACHE_HOME="$fake/.cache" bash "$root/$script" >/dev/null 2>&1
  calls=$(grep -c . "$log")
  waiting=$(grep -c -- '-o DPkg::Lock::Timeout=[1-9]' "$log")
  if [ "$calls" -ge 2 ] && [ "$calls" -eq "$waiting" ]; then
    echo "ok     $script: $calls apt-get calls, each waits for the lock"
  else
    echo "FAILED $script: $waiting of $calls apt-get calls wait for the lock:"
    sed 's/^/         /' "$log"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]
