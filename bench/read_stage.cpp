// Times the read stage of a conversion on its own: TNetCDF's Open and SelectVariable, the checks of
// where the values lie (timed apart), then ReadData
// of the whole image (the chunks found, read and inflated on the conversion's threads; SKYVANE_THREADS
// sets how many), with no probe and no picture. Prints the read's own time and a checksum of the
// samples, so that builds can be compared on the same file.
//
// Usage: read_stage FILE [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "netcdf/NetCDFclass.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_stage FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> times;
    std::vector<double> checks;
    uint64_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        TNetCDF netcdf;
        if (!netcdf.Open(argv[1]) || !netcdf.SelectVariable("Rad")) {
            std::fprintf(stderr, "%s: not opened\n", argv[1]);
            return 1;
        }
        const std::size_t count = static_cast<std::size_t>(netcdf.Width()) * static_cast<std::size_t>(netcdf.Height());
        std::vector<int16_t> samples(count);
        // The pages touched first, so that only the read is timed.
        std::fill(samples.begin(), samples.end(), int16_t{0});
        // The checks of where the values lie come first in a conversion, apart from the read.
        const auto checking = std::chrono::steady_clock::now();
        if (!netcdf.CheckStoredData()) {
            std::fprintf(stderr, "%s: not readable\n", argv[1]);
            return 1;
        }
        checks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - checking).count());
        const auto start = std::chrono::steady_clock::now();
        if (!netcdf.ReadData(samples.data())) {
            std::fprintf(stderr, "%s: not read\n", argv[1]);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        checksum = 0;
        for (const int16_t sample : samples) checksum = checksum * 31 + static_cast<uint16_t>(sample);
    }
    std::sort(times.begin(), times.end());
    std::sort(checks.begin(), checks.end());
    std::printf("checks: median %.1f ms\n", checks[checks.size() / 2]);
    std::printf("read: median %.1f ms over %d runs (min %.1f, max %.1f), checksum %016llx\n", times[times.size() / 2],
                runs, times.front(), times.back(), static_cast<unsigned long long>(checksum));
    return 0;
}
