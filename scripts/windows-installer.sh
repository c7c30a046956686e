#!/usr/bin/env bash
# Builds skyvane-VERSION-win64-setup.exe with NSIS from the programs of BUILD_DIR: the zip's
# contents (scripts/windows-zip.sh), so the installer holds exactly what the zip holds.
#
# Usage: windows-installer.sh [BUILD_DIR [OUTPUT_DIR]]   (default build-windows, the project); prints its path
#   SKYVANE_INSTALLER_SCRIPT and SKYVANE_INSTALLER_VERSION build another script under another version
#   (the installer tests make an earlier release's installer from the project's history)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
output=$(realpath "${2:-$root}")
command -v makensis >/dev/null || { echo "windows-installer: no makensis (scripts/build-windows-deps.sh installs nsis)" >&2; exit 1; }
zip_version=$(sed -n 's/^project(Skyvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
version=${SKYVANE_INSTALLER_VERSION:-$zip_version}
script=$(realpath "${SKYVANE_INSTALLER_SCRIPT:-$root/packaging/windows/skyvane.nsi}")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
zip=$(bash "$root/scripts/windows-zip.sh" "$build" "$stage")
(cd "$stage" && unzip -q "$zip")
folder="$stage/skyvane-$zip_version-win64"
# The uninstaller's list: each file, then each folder deepest first (removed only when empty).
{
  (cd "$folder" && find . -type f | LC_ALL=C sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$folder" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} >"$stage/files.nsh"
mkdir -p "$output"
setup="$output/skyvane-$version-win64-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$folder" -DICON="$build/resources/skyvane.ico" -DFILES="$stage/files.nsh" \
  -DOUTFILE="$setup" "$script" >&2
echo "$setup"
