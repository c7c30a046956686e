#!/usr/bin/env bash
# Runs the fuzz targets of a build made with -DSKYVANE_BUILD_FUZZ=ON, each from its seeds for the
# given number of seconds, and fails when any finding lies in our code.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      (every target when none is named)
#
# Seeds, corpora, inputs and reports go to BUILD_DIR/fuzz/runs, or to FUZZ_WORK when it is set.
#
# The NetCDF libraries underneath (HDF5 1.10.8, netCDF-C 4.9) crash, leak and hang on some damaged
# files, which is theirs and not ours. So the fuzzer runs in fork mode, going on after a crash, a
# timeout or running out of memory, and every sanitizer report is kept in a file of its own (the
# inputs stay beside them). Each report is then judged by its stacks, see report_owner.awk: a report
# is the libraries' when its first frame that is neither the sanitizer's, libFuzzer's nor the C
# runtime's lies in libhdf5 or libnetcdf, and no stack in it (where the block was reserved or
# released) passes through our sources; anything else is ours and fails the run.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(BitmapLoad_fuzz NetCDFRoad_fuzz ChunkReader_fuzz ChunkIndex_fuzz ProductReaders_fuzz)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# Our frames are told by the source folder the targets were built from.
built_from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
built_from=${built_from:-$source_dir}
work=${FUZZ_WORK:-$build/fuzz/runs}

# Seeds: the small files the seed maker writes, the project's real NetCDF files.
seeds=$work/seeds
rm -rf "$seeds"
mkdir -p "$seeds/bmp" "$seeds/netcdf" "$seeds/index"
"$build/fuzz/make_seeds" "$seeds/bmp" "$seeds/netcdf"
cp "$source_dir"/tests/data/*.nc "$source_dir"/samples/*.nc "$seeds/netcdf/"
# The chunk index target's seeds: each chunked dataset's header and index, cut from the files above.
"$build/fuzz/index_seeds" "$seeds/index" "$seeds/netcdf"/*.nc >/dev/null

# Reports are judged by the source files of their frames: they must be symbolised.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)}
if [ ! -x "$ASAN_SYMBOLIZER_PATH" ]; then
  echo "$0: llvm-symbolizer-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

failed=0
for target in "${targets[@]}"; do
  case $target in
    BitmapLoad_fuzz)
      # Only our code runs here: one process, and its first finding ends the run.
      target_seeds=$seeds/bmp
      leaks=1
      mode=()
      ;;
    ChunkIndex_fuzz)
      # Our code alone too, on the headers and indexes of the real files.
      target_seeds=$seeds/index
      leaks=1
      mode=()
      ;;
    *)
      target_seeds=$seeds/netcdf
      # HDF5 keeps freed blocks in lists of its own, so after nearly every input more blocks are
      # taken than given back and libFuzzer would run the input again for a leak search, halving the
      # speed to find only the libraries' leaks. Leaks in our code show in the sanitized test suite.
      leaks=0
      mode=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
      ;;
  esac
  out=$work/$target
  rm -rf "$out"
  mkdir -p "$out/corpus" "$out/findings" "$out/reports" "$out/tmp"
  report_options="log_path=$out/reports/report"
  # The temporary files of the targets and of libFuzzer's jobs, which a crashed job leaves behind,
  # stay in the run's folder and go with it. -timeout: our code reads any picture the cap lets
  # through in well under a second, even sanitized on a busy machine; the libraries' own hangs on
  # damaged files (netCDF-C reading a classic header that declares billions of entries) are cut short.
  TMPDIR=$out/tmp ASAN_OPTIONS="$report_options:detect_leaks=$leaks" UBSAN_OPTIONS="$report_options:print_stacktrace=1" \
    "$build/fuzz/$target" "${mode[@]}" -timeout=3 \
      -detect_leaks=$leaks -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix="$out/findings/" \
      "$out/corpus" "$target_seeds" >"$out/fuzz.log" 2>&1 || true
  rm -rf "$out/tmp"
  # A run ends at its time, or in one process at its first finding, which leaves a report.
  if ! grep -qE '^(INFO: fuzzed for|Done [0-9]+ runs)' "$out/fuzz.log" && [ -z "$(ls "$out/reports")" ]; then
    echo "$target: the fuzzer ended before its time with no report; its log:" >&2
    tail -n 30 "$out/fuzz.log" >&2
    failed=1
    continue
  fi

  # Status lines carry the running count of executions: "#N: ..." in fork mode, "#N<tab>..." else.
  executions=$(grep -oE '^#[0-9]+' "$out/fuzz.log" | tail -n 1 | tr -d '#')
  count() { find "$out/findings" -name "$1" | wc -l; }
  crashes=$(($(count 'crash-*') + $(count 'leak-*')))
  library=0
  ours=0
  for report in "$out"/reports/report.*; do
    [ -e "$report" ] || continue
    case $(awk -v source="$built_from/" -f "$source_dir/fuzz/report_owner.awk" "$report") in
      library) library=$((library + 1)) ;;
      *)
        ours=$((ours + 1))
        echo "$target: a finding in our code ($report):" >&2
        sed -n '1,60p' "$report" >&2
        ;;
    esac
  done
  # Running out of memory by growth rather than by one huge request leaves no stack: such an input
  # is run once more on its own, and if it grows again it counts as ours, since nothing explains it.
  for input in "$out"/findings/oom-*; do
    [ -e "$input" ] || continue
    if ASAN_OPTIONS="detect_leaks=0" "$build/fuzz/$target" -rss_limit_mb=2048 -timeout=10 -runs=1 "$input" 2>&1 |
      grep -q 'ERROR: libFuzzer: out-of-memory (used:'; then
      ours=$((ours + 1))
      echo "$target: $input grows past the memory limit, with no stack to tell whose code it is" >&2
    fi
  done
  echo "$target: ${executions:-0} executions in ${seconds}s; inputs that crashed $crashes, ran out of" \
    "memory $(count 'oom-*'), hung $(count 'timeout-*');" \
    "reports: $library in the NetCDF libraries, $ours in our code; inputs in $out/findings"
  [ "$ours" -eq 0 ] || failed=1
done
exit $failed
