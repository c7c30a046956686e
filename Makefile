# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
SAMPLE := samples/OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc

SANITIZE_DIR ?= $(BUILD_DIR)-sanitize
FUZZ_SECONDS ?= 60
# Builds take every processor; the test runs stay at two at a time, as their desktops expect.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Plain `make` builds both programs (and the tests).
.DEFAULT_GOAL := build

.PHONY: deps build run test bench bench-peers clean sanitized test-sanitize fuzz windows-deps windows test-windows windows-zip windows-installer

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	bash scripts/run.sh $(BUILD_DIR)/app/skyvane $(SAMPLE)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer serves both the sanitized test
# suite and the fuzz targets.
sanitized: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYVANE_BUILD_FUZZ=ON
	cmake --build $(SANITIZE_DIR) -j$(JOBS)

# Every finding ends its test (the build does not recover from one); no suppressions. Crashes by
# a signal are left to the signal, not turned into the sanitizer's exit: the tests of the converter's
# per-file child expect a child that crashes to die by its signal.
test-sanitize: sanitized
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0 \
	ASAN_SYMBOLIZER_PATH=$$(command -v llvm-symbolizer-14) UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j2

fuzz: sanitized
	bash fuzz/run.sh $(SANITIZE_DIR) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYVANE_BUILD_TESTS=OFF -DSKYVANE_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j$(JOBS)
	bash bench/run.sh $(BUILD_DIR)-bench

# Full-disk conversions against gdal_translate, a numpy script and netCDF-C's plain read; installs
# those peers itself and keeps its inputs in ~/.cache/skyvane-bench.
bench-peers: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYVANE_BUILD_TESTS=OFF -DSKYVANE_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j$(JOBS)
	bash bench/peers.sh $(BUILD_DIR)-bench
	bash bench/truecolour_peers.sh $(BUILD_DIR)-bench

# 64-bit Windows: the converter, the probe and the suites that need no window, cross-built with
# MinGW-w64 against libraries built from Debian's sources (cached in ~/.cache/skyvane-windows), and
# run under Wine.
WINDOWS_DIR ?= $(BUILD_DIR)-windows

windows-deps:
	JOBS=$(JOBS) bash scripts/build-windows-deps.sh

# A new folder of libraries (their versions changed) starts the configuration afresh.
windows: windows-deps
	prefix=$$(bash scripts/build-windows-deps.sh --print-prefix) && \
	if [ "$$(cat $(WINDOWS_DIR)/libraries-prefix 2>/dev/null)" != "$$prefix" ]; then \
	  rm -f $(WINDOWS_DIR)/CMakeCache.txt; mkdir -p $(WINDOWS_DIR); echo "$$prefix" >$(WINDOWS_DIR)/libraries-prefix; fi && \
	SKYVANE_WINDOWS_PREFIX=$$prefix PKG_CONFIG_LIBDIR=$$prefix/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= \
	  cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=$$prefix \
	    -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run.sh && \
	SKYVANE_WINDOWS_PREFIX=$$prefix cmake --build $(WINDOWS_DIR) -j$(JOBS)

# The suites under Wine, then the JPEGs of both converters compared byte for byte, the console, the
# zip and the installer, and the window.
test-windows: windows build
	bash scripts/test-windows.sh $(WINDOWS_DIR) $(BUILD_DIR)

# skyvane-VERSION-win64.zip: both programs, the README and the licence texts.
windows-zip: deps windows
	bash scripts/windows-zip.sh $(WINDOWS_DIR)

# skyvane-VERSION-win64-setup.exe: the zip's contents in an NSIS installer.
windows-installer: deps windows
	bash scripts/windows-installer.sh $(WINDOWS_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(SANITIZE_DIR) $(WINDOWS_DIR)

# The threaded units under ThreadSanitizer (clang-14, in build-tsan); any finding fails.
TSAN_DIR ?= $(BUILD_DIR)-tsan
TSAN_SUITES := IJL_test StripConversion_test DeflateChunkReader_test DisplayTable_test SystemServices_test ZoomPyramid_test
.PHONY: test-thread-sanitize
test-thread-sanitize: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_DIR) -j$(JOBS) --target $(TSAN_SUITES)
	for suite in $(TSAN_SUITES); do TSAN_OPTIONS=halt_on_error=1 $(TSAN_DIR)/tests/$$suite --gtest_brief=1 || exit 1; done
