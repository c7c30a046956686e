// make-sequence SOURCE.nc FOLDER COUNT [SHIFT]: COUNT copies of a real GOES file in FOLDER, each
// with its image moved SHIFT pixels (default 3) further to the left than the one before (clouds
// moving), named as the source with scan starts a minute apart. For the window scripts and the
// benchmarks; the files are written through netCDF-C, in the source's own layout.

#include <netcdf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what, int status) {
    std::fprintf(stderr, "make-sequence: %s: %s\n", what.c_str(), nc_strerror(status));
    return 1;
}

// The source's name with the scan start moved on by `minutes` (the digits after "_s" give
// yyyydddhhmmsst; the end and creation times keep theirs).
std::string NameAt(const std::string& bare, int minutes) {
    const size_t at = bare.find("_s");
    if (at == std::string::npos || at + 16 > bare.size()) return std::to_string(minutes) + "_" + bare;
    const int hour = std::stoi(bare.substr(at + 9, 2));
    const int minute = std::stoi(bare.substr(at + 11, 2)) + minutes;
    char time[8];
    std::snprintf(time, sizeof time, "%02d%02d", (hour + minute / 60) % 24, minute % 60);
    std::string name = bare;
    name.replace(at + 9, 4, time);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make-sequence SOURCE.nc FOLDER COUNT [SHIFT]\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string folder = argv[2];
    const int count = std::atoi(argv[3]);
    const int shift = argc > 4 ? std::atoi(argv[4]) : 3;
    const std::string bare = source.substr(source.find_last_of('/') + 1);

    int file = 0, variable = 0, status;
    if ((status = nc_open(source.c_str(), NC_NOWRITE, &file)) != NC_NOERR) return Fail(source, status);
    int dimensions[2];
    size_t height = 0, width = 0;
    if ((status = nc_inq_varid(file, "Rad", &variable)) != NC_NOERR || (status = nc_inq_vardimid(file, variable, dimensions)) != NC_NOERR ||
        (status = nc_inq_dimlen(file, dimensions[0], &height)) != NC_NOERR ||
        (status = nc_inq_dimlen(file, dimensions[1], &width)) != NC_NOERR)
        return Fail(source + " Rad", status);
    std::vector<short> scan(width * height), moved(width * height);
    if ((status = nc_get_var_short(file, variable, scan.data())) != NC_NOERR) return Fail(source + " Rad", status);
    nc_close(file);

    for (int frame = 0; frame < count; ++frame) {
        const std::string path = folder + "/" + NameAt(bare, frame);
        {
            std::ifstream from(source, std::ios::binary);
            std::ofstream to(path, std::ios::binary | std::ios::trunc);
            to << from.rdbuf();
            if (!to) {
                std::fprintf(stderr, "make-sequence: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        const size_t by = static_cast<size_t>(frame) * shift;
        for (size_t row = 0; row < height; ++row)
            for (size_t column = 0; column < width; ++column)
                moved[row * width + column] = scan[row * width + std::min(width - 1, column + by)];
        if ((status = nc_open(path.c_str(), NC_WRITE, &file)) != NC_NOERR) return Fail(path, status);
        if ((status = nc_put_var_short(file, variable, moved.data())) != NC_NOERR) return Fail(path + " Rad", status);
        if ((status = nc_close(file)) != NC_NOERR) return Fail(path, status);
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
