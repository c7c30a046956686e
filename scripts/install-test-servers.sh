#!/usr/bin/env bash
# Installs the archive tests' S3-compatible server (s3rver, pinned by tests/s3rver/package-lock.json)
# from the npm registry into a folder named by the lock's digest, once; the tests then run offline.
# --print-folder prints that folder and installs nothing.
set -euo pipefail
source_folder="$(cd "$(dirname "$0")/../tests/s3rver" && pwd)"
digest=$(cat "$source_folder/package.json" "$source_folder/package-lock.json" | sha256sum | cut -c1-16)
folder="${XDG_CACHE_HOME:-$HOME/.cache}/skyvane-test-servers/s3rver-$digest"
if [ "${1:-}" = "--print-folder" ]; then
  echo "$folder"
  exit 0
fi
[ -f "$folder/COMPLETE" ] && exit 0
command -v npm >/dev/null 2>&1 || { echo "install-test-servers: npm is missing" >&2; exit 1; }
echo "Installing the test S3 server into $folder"
rm -rf "$folder.new"
mkdir -p "$folder.new"
cp "$source_folder/package.json" "$source_folder/package-lock.json" "$folder.new/"
# Exactly what the lock names, nothing run at install time.
(cd "$folder.new" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
touch "$folder.new/COMPLETE"
rm -rf "$folder"
mv "$folder.new" "$folder"
