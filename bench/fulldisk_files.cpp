// Writes the full-disk inputs of the peer benchmark, laid out like the real products: six dimensions,
// short Rad(y, x) chunked 226 x 226, deflate level 1 without shuffle. A red-band file (ABI band 2,
// 21696 x 21696) and an infrared one (band 13, 5424 x 5424), each an Earth disk touching the frame with
// cloud structure and sensor noise, the fill value 4095 in space. The noise is strong enough that the
// disk barely compresses, as in the real files, whose whole-file ratio is about 1.4. As in a real
// red-band disk, the brightest count is well below 4094 and only a few pixels hold it, so a reader
// finds the stretch maximum only by looking at every sample.
//
// Usage: fulldisk_files [--divide N] FOLDER
//   Files already in FOLDER at the right size and of this scene's revision are kept. --divide N makes both sides N times smaller (to try the scene).
//   Prints the path of each file with its compression ratio.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <netcdf.h>

#include "tests/support/NetCDFFixture.h"

namespace {

// Raised whenever the scene changes, so that files of an earlier scene are written anew.
constexpr int kSceneRevision = 2;
constexpr const char* kSceneAttribute = "skyvane_bench_scene";

struct Band {
    const char* name;
    std::size_t side;
    float scale;
    float offset;
};

// Names as the real products have them; the calibrations are the real ones of each band.
const Band Bands[] = {
    {"OR_ABI-L1b-RadF-M3C02_G16_s20193002000275_e20193002010582_c20193002011020.nc", 21696, 0.158592f, -20.289f},
    {"OR_ABI-L1b-RadF-M3C13_G16_s20193002000275_e20193002010594_c20193002011049.nc", 5424, 0.04572892f, -1.6443f},
};

std::vector<int16_t> DiskScene(std::size_t side) {
    std::vector<int16_t> samples(side * side);
    // Cloud fields at three scales, relative to the picture so that both bands see the same scene.
    const double unit = side / 21696.0;
    std::vector<double> across(side), down(side), diagonal(2 * side), fine(side);
    for (std::size_t i = 0; i < side; ++i) {
        across[i] = std::cos(i / (2300.0 * unit)) + 0.4 * std::sin(i / (310.0 * unit));
        down[i] = std::sin(i / (1700.0 * unit)) + 0.4 * std::cos(i / (270.0 * unit));
        fine[i] = std::sin(i / (37.0 * unit));
    }
    for (std::size_t i = 0; i < 2 * side; ++i) diagonal[i] = 0.5 * std::sin(i / (410.0 * unit));
    const double centre = (side - 1) / 2.0;
    const double radius = side / 2.0;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t row = 0; row < side; ++row) {
        const double dy = (row - centre) / radius;
        int16_t* line = samples.data() + row * side;
        for (std::size_t column = 0; column < side; ++column) {
            const double dx = (column - centre) / radius;
            const double r2 = dx * dx + dy * dy;
            if (r2 >= 1.0) {
                line[column] = 4095;
                continue;
            }
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const double clouds = down[row] * across[column] + diagonal[row + column] + 0.2 * fine[row] * fine[column];
            const double level = 200.0 + 1200.0 * std::sqrt(1.0 - r2) * (1.0 + 0.5 * clouds);
            const int noise = static_cast<int>(state >> 53) - 1024;  // -1024 .. 1023
            line[column] = static_cast<int16_t>(std::clamp(static_cast<int>(level) + noise, 0, 4094));
        }
    }
    return samples;
}

void Write(const Band& band, std::size_t side, const std::string& path) {
    fixture::NcFile file = fixture::GoesFile(side, side);
    fixture::NcVariable& rad = file.Variable("Rad");
    rad.samples = DiskScene(side);
    rad.chunkSizes = {226, 226};
    rad.Set({"scale_factor", NC_FLOAT, {band.scale}, {}});
    rad.Set({"add_offset", NC_FLOAT, {band.offset}, {}});
    rad.Set({kSceneAttribute, NC_INT, {kSceneRevision}, {}});
    file.Variable("DQF").chunkSizes = {226, 226};
    file.Variable("goes_imager_projection").Set({"longitude_of_projection_origin", NC_DOUBLE, {-75.0}, {}});
    file.Write(path + ".part");
    std::filesystem::rename(path + ".part", path);
}

// The side of a square file written earlier of this scene, 0 when it cannot be read or is of another.
std::size_t SideOf(const std::string& path) {
    int file = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &file) != NC_NOERR) return 0;
    int dimension = 0;
    int rad = 0;
    int revision = 0;
    std::size_t side = 0;
    if (nc_inq_dimid(file, "x", &dimension) != NC_NOERR || nc_inq_dimlen(file, dimension, &side) != NC_NOERR ||
        nc_inq_varid(file, "Rad", &rad) != NC_NOERR || nc_get_att_int(file, rad, kSceneAttribute, &revision) != NC_NOERR ||
        revision != kSceneRevision)
        side = 0;
    nc_close(file);
    return side;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t divide = 1;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--divide" && i + 1 < argc) divide = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else if (!argument.empty() && argument[0] != '-' && folder.empty()) folder = argument;
        else {
            std::fprintf(stderr, "usage: fulldisk_files [--divide N] FOLDER\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: fulldisk_files [--divide N] FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(folder);
        for (const Band& band : Bands) {
            const std::size_t side = band.side / divide;
            const std::string path = folder + "/" + band.name;
            if (SideOf(path) != side) Write(band, side, path);
            const double ratio = 2.0 * side * side / std::filesystem::file_size(path);
            std::printf("%s %zu %.2f\n", path.c_str(), side, ratio);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fulldisk_files: %s\n", error.what());
        std::filesystem::remove(folder + "/" + Bands[0].name + ".part");
        std::filesystem::remove(folder + "/" + Bands[1].name + ".part");
        return 1;
    }
    return 0;
}
