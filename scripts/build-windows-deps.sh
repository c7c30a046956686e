#!/usr/bin/env bash
# Builds Skyvane's libraries for 64-bit Windows (x86_64-w64-mingw32), static, from Debian's own source
# packages, with the MinGW-w64 cross compiler and Wine from Debian's packages.
#
# The result goes to ~/.cache/skyvane-windows/<the sources' versions>/ and is reused when complete
# (a file named COMPLETE in it). Prints that folder on its last line.
#
# Usage: [JOBS=N] build-windows-deps.sh [--print-prefix]
#   --print-prefix  only print the folder the current sources would build into
#   JOBS            how many compilers run at once (default: every processor)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${SKYVANE_WINDOWS_CACHE:-$HOME/.cache/skyvane-windows}
triple=x86_64-w64-mingw32
# Raised whenever the way the libraries are built changes, so an old cache is not taken for a new one.
recipe=2

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

log() { echo "build-windows-deps: $*" >&2; }

jobs=${JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) log "JOBS must be a whole number above 0, not '$jobs'"; exit 2 ;;
esac

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64 nasm
  cmake ninja-build pkg-config dpkg-dev googletest zip
  librsvg2-bin icoutils nsis
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

# apt-get source needs source entries for the same archive and suite as the binary ones.
sources_added=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    grep -q 'debian-archive-keyring' "$file" || continue
    log "adding source entries beside $file"
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$file" |
      run_as_root tee /etc/apt/sources.list.d/skyvane-deb-src.sources >/dev/null
    sources_added=1
  done
  if [ -f /etc/apt/sources.list ] && grep -qE '^deb ' /etc/apt/sources.list; then
    log "adding deb-src lines beside /etc/apt/sources.list"
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      run_as_root tee /etc/apt/sources.list.d/skyvane-deb-src.list >/dev/null
    sources_added=1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ] || [ $sources_added -eq 1 ] || ! apt-cache showsrc hdf5 2>/dev/null | grep -q '^Version:'; then
  run_as_root apt-get -o DPkg::Lock::Timeout=600 update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  run_as_root apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The newest version of a source package that the archive offers.
source_version() {
  apt-cache showsrc "$1" | awk '/^Package:/ {p = $2} /^Version:/ && p == "'"$1"'" {print $2}' | sort -V | tail -n 1
}

# GeoTIFF and PNG output: libtiff (deflate only; the GeoTIFF keys are written by our own unit, so
# neither libgeotiff nor PROJ is needed) and libpng.
image_sources=(tiff libpng1.6)

declare -A versions
for source in libdeflate libjpeg-turbo hdf5 netcdf "${image_sources[@]}" curl x264 ffmpeg; do
  versions[$source]=$(source_version "$source")
  [ -n "${versions[$source]}" ] || { log "no source package $source in the archive"; exit 1; }
done
# The suite's own release of these: the security archive does not always keep a source's .dsc.
for source in "${image_sources[@]}"; do
  release=$(apt-cache madison "$source" | awk -F' *[|] *' '$3 ~ /Sources$/ && $3 !~ /-security/ {print $2}' |
    sort -V | tail -n 1)
  [ -z "$release" ] || versions[$source]=$release
done
versions[googletest]=$(dpkg-query -W -f='${Version}' googletest)
toolchain_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# Without the epoch ("1:"), which a folder name does not need.
key="r${recipe}"
for source in libdeflate libjpeg-turbo hdf5 netcdf "${image_sources[@]}" curl x264 ffmpeg googletest; do
  key+="_${source}-${versions[$source]#*:}"
done
key+="_mingw-${toolchain_version#*:}"
# The folder is named by a digest of the versions: their whole list makes a path too long for the
# Windows programs that HDF5's configuration runs under Wine (260 characters), which then fail.
prefix="$cache_root/r${recipe}-$(printf '%s' "$key" | sha256sum | cut -c1-16)"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/COMPLETE" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

# An interrupted build goes on from the last library it completed (a file done-NAME for each).
work="$cache_root/work-$(basename "$prefix")"
mkdir -p "$work/src" "$prefix"
export SKYVANE_WINDOWS_PREFIX="$prefix"
done_already() { [ -f "$work/done-$1" ]; }

export WINEPREFIX="$cache_root/wineprefix"
export WINEDEBUG=-all
wine_run="$root/scripts/wine-run.sh"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

cd "$work/src"
for source in libdeflate libjpeg-turbo hdf5 netcdf "${image_sources[@]}" curl x264 ffmpeg; do
  done_already "fetch-$source" && continue
  rm -rf "$work/src/$source"-[0-9]*
  log "fetching $source ${versions[$source]}"
  apt-get -o DPkg::Lock::Timeout=600 source -q --only-source "$source=${versions[$source]}" >"$work/fetch-$source.log" 2>&1 || {
    cat "$work/fetch-$source.log" >&2; exit 1; }
  touch "$work/done-fetch-$source"
done
source_dir() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cmake_cross() {
  local name=$1 src=$2; shift 2
  done_already "$name" && return 0
  log "building $name"
  rm -rf "$work/build-$name"
  # From inside the build folder: HDF5's checks write what they find into the current folder.
  mkdir -p "$work/build-$name"
  (cd "$work/build-$name" && nice -n 10 cmake -S "$src" -B . -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_run" \
    -DBUILD_SHARED_LIBS=OFF "$@") >"$work/configure-$name.log" 2>&1 || {
      tail -n 60 "$work/configure-$name.log" >&2; exit 1; }
  nice -n 10 cmake --build "$work/build-$name" -j"$jobs" >"$work/build-$name.log" 2>&1 || {
    grep -E -B2 -A6 'error|FAILED' "$work/build-$name.log" | head -n 80 >&2; exit 1; }
  cmake --install "$work/build-$name" >"$work/install-$name.log" 2>&1 || {
    tail -n 30 "$work/install-$name.log" >&2; exit 1; }
  touch "$work/done-$name"
}

# Wine's first start makes its prefix; a persistent server keeps later starts short.
log "preparing Wine in $WINEPREFIX"
"$wine_run" --start-server

zlib_include=/usr/$triple/include
zlib_library=/usr/$triple/lib/libz.a

# libdeflate 1.14 has only its Makefile; its static target for MinGW is libdeflatestatic.lib.
if ! done_already libdeflate; then
  log "building libdeflate"
  deflate_src=$(source_dir libdeflate)
  nice -n 10 make -C "$deflate_src" -j"$jobs" CC=$triple-gcc-posix AR=$triple-ar libdeflatestatic.lib \
    >"$work/build-libdeflate.log" 2>&1 || { tail -n 40 "$work/build-libdeflate.log" >&2; exit 1; }
  install -D -m 644 "$deflate_src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  install -D -m 644 "$deflate_src/libdeflate.h" "$prefix/include/libdeflate.h"
  touch "$work/done-libdeflate"
fi

jpeg_src=$(source_dir libjpeg-turbo)
cmake_cross libjpeg-turbo "$jpeg_src" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
  -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_DOCDIR="$prefix/share/doc/libjpeg-turbo"
# The JPEG layer's parallel Huffman coding reaches into the compressor's internals.
[ -f "$prefix/include/jpegint.h" ] || install -D -m 644 "$jpeg_src/jpegint.h" "$prefix/include/jpegint.h"

hdf5_src=$(source_dir hdf5)
# MinGW has unistd.h but no sys/wait.h, which H5private.h takes with it; HDF5 needs it on POSIX only.
private_header="$hdf5_src/src/H5private.h"
if ! grep -B1 '^#include <sys/wait.h>$' "$private_header" | grep -q '_WIN32'; then
  sed -i 's|^#include <sys/wait.h>$|#ifndef _WIN32\n#include <sys/wait.h>\n#endif|' "$private_header"
fi
# HDF5 runs its generated-settings programs from its build folder.
cmake_cross hdf5 "$hdf5_src" \
  -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_EXAMPLES=OFF -DHDF5_BUILD_UTILS=OFF \
  -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_JAVA=OFF -DHDF5_BUILD_HL_LIB=ON \
  -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library" \
  -DZLIB_USE_EXTERNAL=OFF -DHDF5_ENABLE_THREADSAFE=OFF -DONLY_SHARED_LIBS=OFF \
  -DHDF5_INSTALL_CMAKE_DIR=lib/cmake/hdf5

netcdf_src=$(source_dir netcdf)
cmake_cross netcdf "$netcdf_src" \
  -DENABLE_NETCDF_4=ON -DENABLE_HDF5=ON -DENABLE_DAP=OFF -DENABLE_DAP2=OFF -DENABLE_DAP4=OFF \
  -DENABLE_NCZARR=OFF -DENABLE_PLUGINS=OFF -DENABLE_PLUGIN_INSTALL=OFF -DENABLE_FILTER_TESTING=OFF \
  -DENABLE_TESTS=OFF -DENABLE_EXAMPLES=OFF -DBUILD_UTILITIES=OFF -DENABLE_BYTERANGE=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_CDF5=ON -DENABLE_PARALLEL4=OFF -DENABLE_HDF4=OFF \
  -DHDF5_DIR="$prefix/lib/cmake/hdf5" -DHDF5_USE_STATIC_LIBRARIES=ON -DNC_FIND_SHARED_LIBS=OFF \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library"

cmake_cross tiff "$(source_dir tiff)" \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-deprecated=OFF -Dcxx=OFF \
  -Dzlib=ON -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF \
  -Dwebp=OFF -Dpixarlog=OFF -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library"
cmake_cross libpng "$(source_dir libpng1.6)" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_library"
# The public archive's client: libcurl, static, HTTP(S) only, TLS through Schannel and the system's
# certificate store (no OpenSSL, no CA bundle), none of the optional libraries.
cmake_cross curl "$(source_dir curl)" \
  -DCURL_STATICLIB=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DHTTP_ONLY=ON \
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
# x264 and FFmpeg (the animation writer): their own configure scripts, static, the encoder and the
# MP4 muxer alone. x264 is GPL-2.0-or-later, so FFmpeg is configured with --enable-gpl.
if ! done_already x264; then
  log "building x264"
  x264_src=$(source_dir x264)
  (cd "$x264_src" && CC=$triple-gcc-posix ./configure --host=$triple --cross-prefix=$triple- \
      --enable-static --disable-cli --prefix="$prefix" &&
    nice -n 10 make -j"$jobs" && make install) >"$work/build-x264.log" 2>&1 || {
      tail -n 40 "$work/build-x264.log" >&2; exit 1; }
  touch "$work/done-x264"
fi
if ! done_already ffmpeg; then
  log "building ffmpeg"
  ffmpeg_src=$(source_dir ffmpeg)
  rm -rf "$work/build-ffmpeg"
  mkdir -p "$work/build-ffmpeg"
  (cd "$work/build-ffmpeg" &&
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= "$ffmpeg_src/configure" \
      --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
      --cross-prefix=$triple- --cc=$triple-gcc-posix --cxx=$triple-g++-posix \
      --pkg-config=pkg-config --pkg-config-flags=--static \
      --disable-everything --disable-programs --disable-autodetect --disable-doc \
      --enable-gpl --enable-libx264 --enable-encoder=libx264 --enable-muxer=mp4 \
      --enable-protocol=file --enable-swscale --enable-w32threads \
      --enable-static --disable-shared &&
    nice -n 10 make -j"$jobs" && make install) >"$work/build-ffmpeg.log" 2>&1 || {
      tail -n 40 "$work/build-ffmpeg.log" >&2; exit 1; }
  touch "$work/done-ffmpeg"
fi

cmake_cross googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=OFF

# The .pc files the project reads, with the whole static link chain: the installed ones lack parts
# of it (HDF5's names neither zlib nor its Windows libraries).
pc="$prefix/lib/pkgconfig"
mkdir -p "$pc"
# zlib's static library beside the others, so that -lz there cannot take its import library.
install -m 644 "$zlib_library" "$prefix/lib/libz.a"
cat >"$pc/hdf5.pc" <<EOF
prefix=$prefix
Name: hdf5
Description: HDF5, static, for Windows
Version: ${versions[hdf5]}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lhdf5_hl -lhdf5 -lz -lshlwapi
EOF
cat >"$pc/netcdf.pc" <<EOF
prefix=$prefix
Name: netcdf
Description: netCDF-C, static, for Windows
Version: ${versions[netcdf]}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lnetcdf -lhdf5_hl -lhdf5 -lz -lshlwapi -lws2_32
EOF
cat >"$pc/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: libdeflate, static, for Windows
Version: ${versions[libdeflate]}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -ldeflate
EOF

cat >"$pc/libtiff-4.pc" <<EOF
prefix=$prefix
Name: libtiff
Description: libtiff, static, deflate only, for Windows
Version: ${versions[tiff]}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -ltiff -lz
EOF
cat >"$pc/libpng.pc" <<EOF
prefix=$prefix
Name: libpng
Description: libpng, static, for Windows
Version: ${versions[libpng1.6]}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lpng16 -lz
EOF

printf '%s\n' "libdeflate ${versions[libdeflate]}" "libjpeg-turbo ${versions[libjpeg-turbo]}" \
  "hdf5 ${versions[hdf5]}" "netcdf ${versions[netcdf]}" "tiff ${versions[tiff]}" \
  "libpng1.6 ${versions[libpng1.6]}" "curl ${versions[curl]}" "x264 ${versions[x264]}" "ffmpeg ${versions[ffmpeg]}" \
  "googletest ${versions[googletest]}" \
  "g++-mingw-w64-x86-64-posix $toolchain_version" >"$prefix/VERSIONS"
touch "$prefix/COMPLETE"
rm -rf "$work"
log "done: $prefix"
echo "$prefix"
