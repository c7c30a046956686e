#!/usr/bin/env bash
# Packs the Windows programs of BUILD_DIR into skyvane-VERSION-win64.zip: the window program, the
# converter and the probe (statically linked, stripped), the README, and the licence texts of everything linked into
# them, from Debian's copyright files of the very source packages they were built from.
#
# Usage: windows-zip.sh [BUILD_DIR]   (default build-windows); prints the zip's path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-windows}")
version=$(sed -n 's/^project(Skyvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=skyvane-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/licences"

for program in app/skyvane.exe convert/skyvane-convert.exe probe/skyvane-probe.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$(basename "$program")" "$build/$program"
done
cp "$root/README.md" "$stage/$name/README.md"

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
)
for library in "${!licences[@]}"; do
  copyright=/usr/share/doc/${licences[$library]}/copyright
  [ -f "$copyright" ] || { echo "windows-zip: no $copyright" >&2; exit 1; }
  cp "$copyright" "$stage/$name/licences/$library.txt"
done

# libx264 is GPL-2.0-or-later, so the skyvane-convert.exe that links it is distributed under the GPL.
cp /usr/share/common-licenses/GPL-2 "$stage/$name/licences/GPL-2.txt"
cat >"$stage/$name/licences/README.txt" <<'TEXT'
skyvane-convert.exe links libx264 (GPL-2.0-or-later) and FFmpeg built with --enable-gpl, and is
therefore distributed under the GNU General Public License, version 2 or (at your option) any
later version: GPL-2.txt. The licences of the other libraries linked in are beside this file.
TEXT

rm -f "$root/$name.zip"
(cd "$stage" && zip -q -r -X "$root/$name.zip" "$name")
echo "$root/$name.zip"
