// Times reading a full-disk-sized GOES radiance variable: netCDF-C's own nc_get_var_short against
// TNetCDF::ReadData. Writes a synthetic 5424 x 5424 file laid out like the real products (short
// Rad(y, x), chunks 226 x 226, deflate level 1, no shuffle) into a temporary folder first.
//
// Usage: netcdf_read_bench [runs] [size]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <netcdf.h>
#include <unistd.h>

#include "netcdf/NetCDFclass.h"

namespace {

void Check(int status, const char* what) {
    if (status != NC_NOERR) {
        std::fprintf(stderr, "%s: %s\n", what, nc_strerror(status));
        std::exit(1);
    }
}

// A cloud-like field of 12-bit counts: smooth structure plus sensor noise, so that it compresses
// roughly as real radiances do.
std::vector<int16_t> Scene(std::size_t size) {
    std::vector<int16_t> samples(size * size);
    std::mt19937 random(13);
    std::uniform_int_distribution<int> noise(0, 15);
    for (std::size_t row = 0; row < size; ++row) {
        for (std::size_t column = 0; column < size; ++column) {
            const double structure = std::sin(row / 170.0) * std::cos(column / 230.0) +
                                     0.5 * std::sin((row + column) / 41.0);
            const int count = 1800 + static_cast<int>(600.0 * structure) + noise(random);
            samples[row * size + column] = static_cast<int16_t>(std::clamp(count, 0, 4094));
        }
    }
    return samples;
}

void WriteScene(const std::string& path, std::size_t size) {
    int file = 0;
    Check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &file), "nc_create");
    const char* names[] = {"y", "x", "number_of_time_bounds", "band", "number_of_image_bounds", "num_star_looks"};
    const std::size_t lengths[] = {size, size, 2, 1, 2, 24};
    int dimensions[6];
    for (int i = 0; i < 6; ++i) Check(nc_def_dim(file, names[i], lengths[i], &dimensions[i]), "nc_def_dim");
    int rad = 0;
    Check(nc_def_var(file, "Rad", NC_SHORT, 2, dimensions, &rad), "nc_def_var");
    const std::size_t chunks[] = {226, 226};
    Check(nc_def_var_chunking(file, rad, NC_CHUNKED, chunks), "nc_def_var_chunking");
    Check(nc_def_var_deflate(file, rad, 0, 1, 1), "nc_def_var_deflate");
    const float scale = 0.04572892f;
    const float offset = -1.6443f;
    Check(nc_put_att_float(file, rad, "scale_factor", NC_FLOAT, 1, &scale), "scale_factor");
    Check(nc_put_att_float(file, rad, "add_offset", NC_FLOAT, 1, &offset), "add_offset");
    Check(nc_enddef(file), "nc_enddef");
    const std::vector<int16_t> samples = Scene(size);
    Check(nc_put_var_short(file, rad, samples.data()), "nc_put_var_short");
    Check(nc_close(file), "nc_close");
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

template <typename Read>
double TimeMilliseconds(Read read) {
    const auto start = std::chrono::steady_clock::now();
    read();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::size_t size = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 5424;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("skyvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "OR_ABI-L1b-RadF-M3C13_bench.nc").string();
    WriteScene(path, size);
    std::printf("file: %zu x %zu, chunks 226 x 226, deflate 1: %.1f MB on disk\n", size, size,
                std::filesystem::file_size(path) / 1e6);

    std::vector<int16_t> library(size * size);
    std::vector<int16_t> ours(size * size);
    std::vector<double> libraryTimes;
    std::vector<double> oursTimes;
    for (int run = 0; run < runs; ++run) {
        libraryTimes.push_back(TimeMilliseconds([&] {
            int file = 0;
            int rad = 0;
            Check(nc_open(path.c_str(), NC_NOWRITE, &file), "nc_open");
            Check(nc_inq_varid(file, "Rad", &rad), "nc_inq_varid");
            Check(nc_get_var_short(file, rad, library.data()), "nc_get_var_short");
            nc_close(file);
        }));
        oursTimes.push_back(TimeMilliseconds([&] {
            TNetCDF file;
            if (!file.Open(path) || !file.SelectVariable("Rad") || !file.ReadData(ours.data())) {
                std::fprintf(stderr, "TNetCDF could not read %s\n", path.c_str());
                std::exit(1);
            }
        }));
    }
    const bool same = library == ours;
    std::filesystem::remove_all(folder);

    const double samples = static_cast<double>(size) * size;
    const double libraryMedian = Median(libraryTimes);
    const double oursMedian = Median(oursTimes);
    std::printf("nc_get_var_short (open + read): median %.1f ms over %d runs, %.0f Msamples/s\n", libraryMedian,
                runs, samples / libraryMedian / 1e3);
    std::printf("TNetCDF::ReadData (open + select + read): median %.1f ms over %d runs, %.0f Msamples/s\n",
                oursMedian, runs, samples / oursMedian / 1e3);
    std::printf("ratio nc_get_var_short / ReadData: %.2f\n", libraryMedian / oursMedian);
    std::printf("samples identical: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
