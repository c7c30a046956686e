#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs to find the program:
# the programs, a desktop entry that validates, the NetCDF MIME type with its .nc glob, the icon.
# Usage: install_test.sh <build-dir>
set -euo pipefail

build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/skyvane" ] || fail "no bin/skyvane"
[ -x "$prefix/bin/skyvane-probe" ] || fail "no bin/skyvane-probe beside the programs"
if [ -x "$build/convert/skyvane-convert" ]; then
  [ -x "$prefix/bin/skyvane-convert" ] || fail "skyvane-convert was built but not installed"
fi

entry=$prefix/share/applications/skyvane.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Exec=skyvane %f' "$entry" || fail "the entry does not start skyvane with one file"
grep -qx 'MimeType=application/x-netcdf;' "$entry" || fail "the entry does not offer NetCDF files"
grep -qx 'Icon=skyvane' "$entry" || fail "the entry does not name the icon"

icon=$prefix/share/icons/hicolor/scalable/apps/skyvane.svg
[ -f "$icon" ] || fail "no icon"
grep -q '<svg ' "$icon" || fail "the icon is no SVG"

# update-mime-database parses the package file and builds the glob table from it alone here.
[ -f "$prefix/share/mime/packages/skyvane-netcdf.xml" ] || fail "no MIME package file"
update-mime-database "$prefix/share/mime"
grep -qx 'application/x-netcdf:\*\.nc' "$prefix/share/mime/globs" || fail "*.nc is not application/x-netcdf"
[ -f "$prefix/share/mime/application/x-netcdf.xml" ] || fail "no MIME type entry for application/x-netcdf"

echo "installed and validated under a temporary prefix"
