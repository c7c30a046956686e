# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
SAMPLE := samples/OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386.nc

.PHONY: deps build run test bench bench-peers clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j2

run: build
	bash scripts/run.sh $(BUILD_DIR)/app/skyvane $(SAMPLE)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYVANE_BUILD_TESTS=OFF -DSKYVANE_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j2
	bash bench/run.sh $(BUILD_DIR)-bench

# Full-disk conversions against gdal_translate, a numpy script and netCDF-C's plain read; installs
# those peers itself and keeps its inputs in ~/.cache/skyvane-bench.
bench-peers: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKYVANE_BUILD_TESTS=OFF -DSKYVANE_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j2
	bash bench/peers.sh $(BUILD_DIR)-bench

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench
