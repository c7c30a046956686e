#!/usr/bin/env bash
# Runs every benchmark built in the folder given as the first argument.
set -euo pipefail
build="$1"
"$build/bench/netcdf_read_bench"
"$build/bench/jpeg_bench"
"$build/bench/probe_bench" "$(dirname "$0")/../samples/OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc"
"$build/bench/zoom_bench"
bash "$(dirname "$0")/fulldisk_program.sh" "$build"
"$build/bench/readout_bench"
bash "$(dirname "$0")/geotiff.sh" "$build"
bash "$(dirname "$0")/archive.sh" "$build"
