// Writes the full-disk red-band input of the GeoTIFF benchmark: the real daytime scan tiled over the
// disk (as the full-disk benchmark's), on the fixed grid of a real 0.5 km full disk, so that the
// GeoTIFF can be placed.
//
// Usage: geotiff_input PATH [SIDE]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/FullDiskScenes.h"
#include "tests/support/NetCDFFixture.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: geotiff_input PATH [SIDE]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::size_t side = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 21696;
    // A real full disk's scan angles: 14 microradians apart, centred on the nadir.
    const double step = 1.4e-05 * 21696.0 / static_cast<double>(side);
    const double edge = step * (static_cast<double>(side) - 1) / 2;
    try {
        fixture::NcFile file = fixture::GoesFileOnGrid(side, side, step, -edge, -step, edge);
        file.Variable("Rad").samples = TiledScene(RedBandSource, side);
        file.Variable("Rad").chunkSizes = {226, 226};
        file.Variable("DQF").chunkSizes = {226, 226};
        file.Write(path + ".part");
        std::filesystem::rename(path + ".part", path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "writing %s: %s\n", path.c_str(), error.what());
        std::filesystem::remove(path + ".part");
        return 1;
    }
    return 0;
}
