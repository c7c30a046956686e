#!/usr/bin/env bash
# fuzz/report_owner.awk, which decides whether a fuzz finding fails CI, on sanitizer reports cut
# down from real ones: the NetCDF libraries' own crashes, leaks and hangs pass; anything that
# touches our sources, or that no stack explains, is ours.
#
#   FuzzReportOwner_test.sh PATH/TO/report_owner.awk
set -euo pipefail
judge=$1
source=/src/skyvane/
binary="(/src/skyvane/build-sanitize/fuzz/NetCDFRoad_fuzz+0x81a54)"
failures=0

expect() {
  local name=$1 wanted=$2 report=$3 got
  got=$(awk -v source="$source" -f "$judge" <<<"$report")
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $name: $got, expected $wanted"
    failures=$((failures + 1))
  fi
}

expect "HDF5 frees a pointer it never set while netCDF-C opens the file" library "
==1==ERROR: AddressSanitizer: SEGV on unknown address (pc 0x55 bp 0x0 sp 0x7f T0)
    #0 0x1 in __asan::Allocator::Deallocate(void*, unsigned long) $binary
    #1 0x2 in free $binary
    #2 0x3 in H5MM_xfree (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x1843cd)
    #3 0x4  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x1b353d)
    #4 0x5 in nc_open (/lib/x86_64-linux-gnu/libnetcdf.so.19+0x340f3)
    #5 0x6 in TNetCDF::Open(std::string const&) /src/skyvane/netcdf/NetCDFclass.cpp:131:25
    #6 0x7 in LLVMFuzzerTestOneInput /src/skyvane/fuzz/NetCDFRoad_fuzz.cpp:44:5"

expect "netCDF-C writes past the samples our code reserved" ours "
==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6 at pc 0x5 bp 0x7 sp 0x7
WRITE of size 2 at 0x6 thread T0
    #0 0x1 in __asan_memcpy $binary
    #1 0x2 in nc_get_var_short (/lib/x86_64-linux-gnu/libnetcdf.so.19+0x3a000)
    #2 0x3 in TNetCDF::ReadData(short*) /src/skyvane/netcdf/NetCDFclass.cpp:201:12

0x6 is located 0 bytes to the right of 30-byte region [0x6,0x6)
allocated by thread T0 here:
    #0 0x1 in calloc $binary
    #1 0x2 in AllocateZeroedBytes(unsigned long, TFreeMemory&) /src/skyvane/system/posix/Memory.cpp:22:40
    #2 0x3 in ReserveSamples(int, int) /src/skyvane/road/Conversion.cpp:17:28"

expect "our fill overruns the bitmap" ours "
==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6 at pc 0x5 bp 0x7 sp 0x7
    #0 0x1 in std::array<int, 65536ul>::operator[](unsigned long) const /usr/include/c++/12/array:215:9
    #1 0x2 in FillDisplayBitmap(short const*, int, int, TDisplayTable const&, TBitmap&) /src/skyvane/road/DisplayTable.cpp:80:21
    #2 0x3 in LLVMFuzzerTestOneInput /src/skyvane/fuzz/NetCDFRoad_fuzz.cpp:44:5"

expect "HDF5 reads past a chunk in the library's read the program fell back on" ours "
==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6 at pc 0x5 bp 0x7 sp 0x7
READ of size 115200 at 0x6 thread T0
    #0 0x1 in __asan_memcpy $binary
    #1 0x2 in H5VM_memcpyvv (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x3a1b2c)
    #2 0x3 in H5D__select_read (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x12bd01)
    #3 0x4 in H5Dread (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x10c1f3)
    #4 0x5 in nc_get_var_short (/lib/x86_64-linux-gnu/libnetcdf.so.19+0x3a000)
    #5 0x6 in TNetCDF::ReadThroughLibrary(short*) /src/skyvane/netcdf/NetCDFclass.cpp:333:24
    #6 0x7 in TNetCDF::ReadData(short*) /src/skyvane/netcdf/NetCDFclass.cpp:327:12

0x6 is located 0 bytes to the right of 1000-byte region [0x6,0x6)
allocated by thread T0 here:
    #0 0x1 in malloc $binary
    #1 0x2 in H5FL_blk_malloc (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x17c0a1)"

expect "undefined behaviour in our code" ours "
/src/skyvane/road/DisplayTable.cpp:40:5: runtime error: signed integer overflow
    #0 0x1 in BuildDisplayTable(unsigned char, unsigned short const*, int, int) /src/skyvane/road/DisplayTable.cpp:40:5
    #1 0x2 in LLVMFuzzerTestOneInput /src/skyvane/fuzz/NetCDFRoad_fuzz.cpp:44:5"

expect "leaks reserved inside the libraries" library "
==1==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 1272 byte(s) in 3 object(s) allocated from:
    #0 0x1 in malloc $binary
    #1 0x2  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x1233e4)

Indirect leak of 400 byte(s) in 2 object(s) allocated from:
    #0 0x1 in __interceptor_calloc $binary
    #1 0x2 in nc4_nc4f_list_add (/lib/x86_64-linux-gnu/libnetcdf.so.19+0x74851)"

expect "one of the leaks is ours" ours "
==1==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 1272 byte(s) in 3 object(s) allocated from:
    #0 0x1 in malloc $binary
    #1 0x2  (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x1233e4)

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x1 in operator new(unsigned long) $binary
    #1 0x2 in TExtBitmap::TExtBitmap() /src/skyvane/bitmap/BMPExtImage.cpp:33:18"

expect "a hang inside HDF5 cut short by the fuzzer's alarm" library "
    #0 0x1 in __sanitizer_print_stack_trace $binary
    #1 0x2 in fuzzer::PrintStackTrace() $binary
    #2 0x3 in fuzzer::Fuzzer::AlarmCallback() $binary
    #3 0x4  (/lib/x86_64-linux-gnu/libc.so.6+0x3c04f)
    #4 0x5 in H5C_protect (/lib/x86_64-linux-gnu/libhdf5_serial.so.103+0x8d9fc)
    #5 0x6 in nc_inq_att (/lib/x86_64-linux-gnu/libnetcdf.so.19+0x34721)
    #6 0x7 in TNetCDF::ReadRadAttributes() /src/skyvane/netcdf/NetCDFclass.cpp:173:17"

expect "a crash in the runtime with no frame of ours or theirs" ours "
==1==ERROR: AddressSanitizer: SEGV on unknown address (pc 0x55 bp 0x0 sp 0x7f T0)
    #0 0x1 in __asan::Allocator::Deallocate(void*, unsigned long) $binary
    #1 0x2  (/lib/x86_64-linux-gnu/libc.so.6+0x3c04f)"

expect "a report without a stack" ours "==1== ERROR: libFuzzer: out-of-memory (used: 2100Mb; exceeds: 2048Mb)"

[ "$failures" -eq 0 ] && echo "all reports judged as expected"
exit "$failures"
