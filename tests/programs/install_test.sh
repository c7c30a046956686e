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
# A file manager's PATH need not hold the prefix's bin: the entry names the installed program.
grep -qx "Exec=$prefix/bin/skyvane %f" "$entry" ||
  fail "the entry does not start $prefix/bin/skyvane with one file: $(grep '^Exec=' "$entry")"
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

# A prefix with a space is quoted as the desktop entry format asks; a staged install (DESTDIR)
# names the prefix the files will have, not the staging folder.
spaced="$prefix/with space"
cmake --install "$build" --prefix "$spaced" >/dev/null
entry="$spaced/share/applications/skyvane.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry under a prefix with a space"
grep -qxF "Exec=\"$spaced/bin/skyvane\" %f" "$entry" ||
  fail "the entry does not quote a prefix with a space: $(grep '^Exec=' "$entry")"
DESTDIR="$prefix/stage" cmake --install "$build" --prefix /opt/skyvane >/dev/null
entry="$prefix/stage/opt/skyvane/share/applications/skyvane.desktop"
[ -f "$entry" ] || fail "no desktop entry under DESTDIR"
grep -qx "Exec=/opt/skyvane/bin/skyvane %f" "$entry" ||
  fail "a staged entry does not name the final prefix: $(grep '^Exec=' "$entry")"

echo "installed and validated under a temporary prefix"
