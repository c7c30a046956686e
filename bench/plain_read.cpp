// netCDF-C's plain read of a whole variable, as a program of its own for the peer benchmark:
// nc_open, nc_get_var_short into one buffer, nc_close. Prints a checksum of the samples so that the
// read cannot be left out.
//
// Usage: plain_read FILE [VARIABLE]   (VARIABLE defaults to Rad)

#include <cstdint>
#include <cstdio>
#include <vector>

#include <netcdf.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: plain_read FILE [VARIABLE]\n");
        return 2;
    }
    const char* variable = argc == 3 ? argv[2] : "Rad";
    int file = 0;
    int id = 0;
    int status = nc_open(argv[1], NC_NOWRITE, &file);
    if (status == NC_NOERR) status = nc_inq_varid(file, variable, &id);
    std::size_t count = 1;
    int dimensionCount = 0;
    int dimensions[NC_MAX_VAR_DIMS] = {};
    if (status == NC_NOERR) status = nc_inq_var(file, id, nullptr, nullptr, &dimensionCount, dimensions, nullptr);
    for (int i = 0; status == NC_NOERR && i < dimensionCount; ++i) {
        std::size_t length = 0;
        status = nc_inq_dimlen(file, dimensions[i], &length);
        count *= length;
    }
    std::vector<int16_t> samples;
    if (status == NC_NOERR) {
        samples.resize(count);
        status = nc_get_var_short(file, id, samples.data());
    }
    if (status != NC_NOERR) {
        std::fprintf(stderr, "plain_read: %s: %s\n", argv[1], nc_strerror(status));
        return 1;
    }
    nc_close(file);
    uint64_t sum = 0;
    for (int16_t sample : samples) sum += static_cast<uint16_t>(sample);
    std::printf("%zu samples, sum %llu\n", count, static_cast<unsigned long long>(sum));
    return 0;
}
