#!/usr/bin/env bash
# Packs the Windows programs of BUILD_DIR into skyvane-VERSION-win64.zip: the window program, the
# converter and the probe (statically linked, stripped), README-Windows.txt, and the licence texts of everything linked into
# them, from Debian's copyright files of the very source packages they were built from.
# The zip is reproducible: the same programs give the same bytes (strip's time stamp the commit's, every
# entry dated by the last commit, or SOURCE_DATE_EPOCH, in sorted order, with fixed permissions).
#
# Usage: windows-zip.sh [BUILD_DIR [OUTPUT_DIR]]   (default build-windows, the project); prints the zip's path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
output=$(realpath "${2:-$root}")
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1700000000)}
version=$(sed -n 's/^project(Skyvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=skyvane-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/licences"

for program in app/skyvane.exe convert/skyvane-convert.exe probe/skyvane-probe.exe; do
  # strip stamps a PE file with the time of day unless SOURCE_DATE_EPOCH gives one.
  SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip -o "$stage/$name/$(basename "$program")" "$build/$program"
done
sed "s/@VERSION@/$version/" "$root/packaging/windows/README-Windows.txt" | sed 's/$/\r/' >"$stage/$name/README-Windows.txt"

# What is linked in, by the package whose copyright file names its licence: the libraries share
# their source packages with Debian's Linux builds of the same versions, and the C and C++ runtimes,
# winpthreads and zlib come with MinGW-w64.
declare -A licences=(
  [libdeflate]=libdeflate0
  [libjpeg-turbo]=libjpeg62-turbo
  [hdf5]=libhdf5-103-1
  [netcdf-c]=libnetcdf19
  [zlib]=libz-mingw-w64
  [mingw-w64-runtime-and-winpthreads]=mingw-w64-x86-64-dev
  [gcc-runtime-libstdc++]=gcc-mingw-w64-x86-64-posix-runtime
  [x264]=libx264-164
  [ffmpeg]=libavcodec59
  [libtiff]=libtiff6
  [libpng]=libpng16-16
)
for library in "${!licences[@]}"; do
  copyright=/usr/share/doc/${licences[$library]}/copyright
  [ -f "$copyright" ] || { echo "windows-zip: no $copyright" >&2; exit 1; }
  cp "$copyright" "$stage/$name/licences/$library.txt"
done

# The map lines' data, GMT's GSHHG (every resolution Debian ships) and DCW, where both programs look
# for it (share/ beside them), with their LGPL licence texts in the Windows line ends.
for package in gmt-gshhg-low gmt-gshhg-high gmt-dcw; do
  [ -f "/usr/share/doc/$package/copyright" ] || { echo "windows-zip: no $package (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$stage/$name/share/gmt-gshhg" "$stage/$name/share/gmt-dcw"
cp /usr/share/gmt-gshhg/binned_*.nc "$stage/$name/share/gmt-gshhg/"
cp /usr/share/gmt-dcw/dcw-gmt.nc "$stage/$name/share/gmt-dcw/"
sed 's/$/\r/' /usr/share/gmt-dcw/dcw-states.txt >"$stage/$name/share/gmt-dcw/dcw-states.txt"
sed 's/$/\r/' /usr/share/doc/gmt-gshhg-low/copyright >"$stage/$name/licences/gshhg.txt"
sed 's/$/\r/' /usr/share/doc/gmt-dcw/copyright >"$stage/$name/licences/dcw.txt"
sed 's/$/\r/' /usr/share/common-licenses/LGPL-3 >"$stage/$name/licences/LGPL-3.txt"

# libx264 is GPL-2.0-or-later, so the skyvane-convert.exe that links it is distributed under the GPL.
cp /usr/share/common-licenses/GPL-2 "$stage/$name/licences/GPL-2.txt"
cat >"$stage/$name/licences/README.txt" <<'TEXT'
skyvane-convert.exe links libx264 (GPL-2.0-or-later) and FFmpeg built with --enable-gpl, and is
therefore distributed under the GNU General Public License, version 2 or (at your option) any
later version: GPL-2.txt. The licences of the other libraries linked in are beside this file.
The map data in share/ are GMT's GSHHG (gshhg.txt) and DCW (dcw.txt), under the GNU Lesser
General Public License, version 3 or later: LGPL-3.txt.
TEXT

# Windows lines for Notepad and the like, whatever line ends the texts came with.
for text in "$stage/$name/licences/"*.txt; do
  sed -i 's/\r*$/\r/' "$text"
done

chmod -R u=rwX,go=rX "$stage/$name"
find "$stage/$name" -exec touch -h -d "@$epoch" {} +
mkdir -p "$output"
rm -f "$output/$name.zip"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$output/$name.zip")
echo "$output/$name.zip"
