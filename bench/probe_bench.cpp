// Times the NetCDF probe (skyvane-probe in a posix_spawn child: start, open, look at "Rad", end) on
// each file given, beside the in-process Open + SelectVariable that follows it in a conversion.
//
// Usage: probe_bench [--runs N] [--probe PROGRAM] FILE...
//   --probe: another build's skyvane-probe, to time it against this one on the same files.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "netcdf/NetCDFclass.h"
#include "probe/NetCDFProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    TProbeLimits limits;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--probe" && i + 1 < argc)
            limits.program = argv[++i];
        else
            files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: probe_bench [--runs N] [--probe PROGRAM] FILE...\n");
        return 2;
    }
    for (const std::string& file : files) {
        std::vector<double> probe;
        std::vector<double> inProcess;
        TProbeResult result = TProbeResult::Missing;
        for (int run = 0; run < runs; ++run) {
            Clock::time_point start = Clock::now();
            result = ProbeNetCDF(file, limits);
            probe.push_back(MillisecondsSince(start));
            start = Clock::now();
            TNetCDF netcdf;
            netcdf.Open(file);
            netcdf.SelectVariable("Rad");
            inProcess.push_back(MillisecondsSince(start));
        }
        if (result != TProbeResult::Opened) {
            std::fprintf(stderr, "%s: the probe did not open it\n", file.c_str());
            return 1;
        }
        std::printf("%s\n  probe: median %.1f ms, min %.1f, max %.1f (%d runs)\n"
                    "  in-process Open + SelectVariable: median %.1f ms\n",
                    file.c_str(), Median(probe), *std::min_element(probe.begin(), probe.end()),
                    *std::max_element(probe.begin(), probe.end()), runs, Median(inProcess));
    }
    return 0;
}
