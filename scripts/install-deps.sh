#!/usr/bin/env bash
# Installs everything Skyvane needs to build, run and test, from Debian's packages.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

packages=(
  g++ cmake make ninja-build pkg-config
  libnetcdf-dev libhdf5-dev libdeflate-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  qt6-base-dev
  libgtest-dev
  xvfb xauth x11-utils imagemagick
  openbox xdotool pcmanfm python3
  desktop-file-utils shared-mime-info
  clang-14 libclang-rt-14-dev llvm-14
  strace libx11-dev
  # GeoTIFF and PNG output; GDAL's tools read them back in the tests.
  libtiff-dev libpng-dev gdal-bin
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libx264-dev ffmpeg
  # Map lines: GMT's coastlines, borders, rivers and states; pyproj checks their projection.
  gmt-gshhg-low gmt-gshhg-high gmt-dcw python3-pyproj python3-gdal python3-netcdf4 python3-numpy netcdf-bin
  # The public archive over HTTPS; the tests' S3 server runs on Node.
  libcurl4-openssl-dev nodejs
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

# Node from another source may carry its own npm (and conflict with Debian's).
command -v npm >/dev/null 2>&1 || missing+=(npm)

# The tests' S3 server, pinned by its lock, from the npm registry (once; the tests need no network).
test_servers() {
  bash "$(dirname "$0")/install-test-servers.sh"
}

if [ ${#missing[@]} -eq 0 ]; then
  test_servers
  exit 0
fi

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

echo "Installing: ${missing[*]}"
# Other installs may hold the package lock for a while: apt waits for it rather than failing.
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get -o DPkg::Lock::Timeout=600 update -q
run_as_root apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
test_servers
