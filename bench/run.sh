#!/usr/bin/env bash
# Runs every benchmark built in the folder given as the first argument.
set -euo pipefail
build="$1"
"$build/bench/netcdf_read_bench"
"$build/bench/jpeg_bench"
"$build/bench/zoom_bench"
bash "$(dirname "$0")/fulldisk_program.sh" "$build"
