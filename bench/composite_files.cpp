// Writes the air-mass benchmark's inputs: bands 8, 10, 12 and 13 of one full-disk scan, 5424 x 5424,
// laid out like the real products (short Rad chunked 226 x 226, deflate level 1), each the real
// band-13 scan of tests/data mirror-tiled over the disk (FullDiskScenes), its counts shifted a
// little from band to band so that the differences are not all 0, with band_id, the times and the
// Planck coefficients an air mass needs.
//
// Usage: composite_files FOLDER   (prints the four paths)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <netcdf.h>

#include "bench/FullDiskScenes.h"
#include "tests/support/NetCDFFixture.h"

namespace {

void Check(int status, const char* what) {
    if (status != NC_NOERR) throw std::runtime_error(std::string(what) + ": " + nc_strerror(status));
}

void AddScanFacts(const std::string& path, int band) {
    int file = 0;
    Check(nc_open(path.c_str(), NC_WRITE, &file), "open");
    Check(nc_redef(file), "redef");
    const std::string start = "2019-10-27T20:00:27.5Z", end = "2019-10-27T20:10:59.4Z";
    Check(nc_put_att_text(file, NC_GLOBAL, "time_coverage_start", start.size(), start.c_str()), "start");
    Check(nc_put_att_text(file, NC_GLOBAL, "time_coverage_end", end.size(), end.c_str()), "end");
    const char* names[] = {"planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2"};
    const float values[] = {10803.3f, 1392.74f, 0.0755f, 0.99975f};  // band 13's, for every band
    int ids[4], id = 0;
    for (int at = 0; at < 4; ++at) Check(nc_def_var(file, names[at], NC_FLOAT, 0, nullptr, &ids[at]), names[at]);
    int dimension = 0;
    Check(nc_inq_dimid(file, "band", &dimension), "band dimension");
    Check(nc_def_var(file, "band_id", NC_SHORT, 1, &dimension, &id), "band_id");
    Check(nc_enddef(file), "enddef");
    for (int at = 0; at < 4; ++at) Check(nc_put_var_float(file, ids[at], &values[at]), names[at]);
    const short value = static_cast<short>(band);
    Check(nc_put_var_short(file, id, &value), "band_id");
    Check(nc_close(file), "close");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: composite_files FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t side = 5424;
    const std::vector<int16_t> scene = TiledScene(InfraredSource, side);
    for (int band : {8, 10, 12, 13}) {
        char name[160];
        std::snprintf(name, sizeof name, "%s/OR_ABI-L1b-RadF-M6C%02d_G16_s20193002000275_e20193002010594_c20193002011049.nc",
                      folder.c_str(), band);
        if (!std::filesystem::exists(name)) {
            const double step = 0.303744 / static_cast<double>(side);
            fixture::NcFile file = fixture::GoesFileOnGrid(side, side, step, -0.151872 + step / 2, -step, 0.151872 - step / 2);
            fixture::NcVariable& rad = file.Variable("Rad");
            rad.samples = scene;
            for (int16_t& count : rad.samples)
                if (count < 4095) count = static_cast<int16_t>(std::max(0, std::min(4094, count - (13 - band) * 40)));
            rad.chunkSizes = {226, 226};
            rad.Set({"scale_factor", NC_FLOAT, {0.04572892f}, {}});
            rad.Set({"add_offset", NC_FLOAT, {-1.6443f}, {}});
            file.Variable("DQF").chunkSizes = {226, 226};
            file.Variable("goes_imager_projection").Set({"longitude_of_projection_origin", NC_DOUBLE, {-75.0}, {}});
            const std::string part = std::string(name) + ".part";
            file.Write(part);
            AddScanFacts(part, band);
            std::filesystem::rename(part, name);
        }
        std::printf("%s\n", name);
    }
    return 0;
}
