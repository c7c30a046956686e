// Writes the full-disk inputs of the true-colour benchmark: one scan's bands 1 and 3 at 10848 x 10848
// and band 2 at 21696 x 21696, laid out like the real products (six dimensions, short Rad(y, x)
// chunked 226 x 226 and deflated at level 1, the full disk's fixed grid) with the variables a
// product holds that satpy's abi_l1b reader takes: kappa0, esun, earth_sun_distance_anomaly_in_AU,
// the Planck-free visible calibration, band_id, the nominal sub-satellite point, yaw_flip_flag and
// the times. The counts are the real daytime band-1 mesoscale scan of bench/data mirror-tiled over
// the disk (bench/FullDiskScenes.h), fill in space.
//
// Usage: truecolour_files [--divide N] FOLDER
//   Files already there at the right size are kept. Prints the three paths.

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <netcdf.h>

#include "bench/FullDiskScenes.h"
#include "tests/support/NetCDFFixture.h"

namespace {

struct Band {
    int band;
    const char* name;
    std::size_t side;
    int bits;
    float scale, offset, kappa0, esun;
    double angleScale, angleOffset;  // of x (y is the same, mirrored)
};

// The real full disk's grids and each band's real calibration.
const Band Bands[] = {
    {1, "OR_ABI-L1b-RadF-M6C01_G16_s20193002000275_e20193002009583_c20193002010030.nc", 10848, 10, 0.8121064f,
     -25.93665f, 0.0015120f, 2017.1648f, 2.8e-05, -0.151858},
    {2, "OR_ABI-L1b-RadF-M6C02_G16_s20193002000275_e20193002009583_c20193002010012.nc", 21696, 12, 0.1585924f,
     -20.28991f, 0.0018874f, 1631.3351f, 1.4e-05, -0.151865},
    {3, "OR_ABI-L1b-RadF-M6C03_G16_s20193002000275_e20193002009583_c20193002010024.nc", 10848, 10, 0.3769125f,
     -12.03764f, 0.0031967f, 957.0699f, 2.8e-05, -0.151858},
};

void Check(int status, const char* what) {
    if (status != NC_NOERR) throw std::runtime_error(std::string(what) + ": " + nc_strerror(status));
}

void AddScalar(int file, const char* name, nc_type type, double value) {
    int variable = 0;
    Check(nc_def_var(file, name, type, 0, nullptr, &variable), name);
    const double fill = type == NC_BYTE ? -1.0 : -999.0;
    Check(nc_put_att_double(file, variable, "_FillValue", type, 1, &fill), name);
    Check(nc_enddef(file), name);
    Check(nc_put_var_double(file, variable, &value), name);
    Check(nc_redef(file), name);
}

void AddText(int file, int variable, const char* name, const std::string& text) {
    Check(nc_put_att_text(file, variable, name, text.size(), text.c_str()), name);
}

void Write(const Band& band, std::size_t side, const std::string& path) {
    // A divided disk keeps the whole Earth: its pixels are as many times larger.
    const double divide = static_cast<double>(band.side) / side;
    const double scale = band.angleScale * divide, offset = band.angleOffset + band.angleScale * (divide - 1) / 2;
    fixture::NcFile file = fixture::GoesFileOnGrid(side, side, scale, offset, -scale, -offset);
    fixture::NcVariable& rad = file.Variable("Rad");
    const int fill = (1 << band.bits) - 1;
    rad.samples = TiledScene({RedBandSource.path, band.bits - 10}, side);
    for (int16_t& count : rad.samples)
        if (static_cast<uint16_t>(count) >= fill) count = static_cast<int16_t>(fill);
    rad.chunkSizes = {226, 226};
    rad.Set({"_FillValue", NC_SHORT, {static_cast<double>(fill)}, {}})
        .Set({"sensor_band_bit_depth", NC_BYTE, {static_cast<double>(band.bits)}, {}})
        .Set({"valid_range", NC_SHORT, {0, static_cast<double>(fill - 1)}, {}})
        .Set({"scale_factor", NC_FLOAT, {band.scale}, {}})
        .Set({"add_offset", NC_FLOAT, {band.offset}, {}})
        .Set({"units", NC_CHAR, {}, "W m-2 sr-1 um-1"});
    file.Variable("DQF").chunkSizes = {226, 226};
    fixture::NcVariable id;
    id.name = "band_id";
    id.type = NC_BYTE;
    id.dimensions = {"band"};
    id.samples = {static_cast<int16_t>(band.band)};
    file.AddVariable(id);
    file.Variable("goes_imager_projection")
        .Set({"latitude_of_projection_origin", NC_DOUBLE, {0.0}, {}})
        .Set({"inverse_flattening", NC_DOUBLE, {298.2572221}, {}});
    const std::string part = path + ".part";
    file.Write(part);

    int id_ = 0;
    Check(nc_open(part.c_str(), NC_WRITE, &id_), "open");
    Check(nc_redef(id_), "redef");
    AddScalar(id_, "kappa0", NC_FLOAT, band.kappa0);
    AddScalar(id_, "esun", NC_FLOAT, band.esun);
    AddScalar(id_, "earth_sun_distance_anomaly_in_AU", NC_FLOAT, 0.99395);
    AddScalar(id_, "nominal_satellite_subpoint_lat", NC_FLOAT, 0.0);
    AddScalar(id_, "nominal_satellite_subpoint_lon", NC_FLOAT, -75.0);
    AddScalar(id_, "nominal_satellite_height", NC_FLOAT, 35786.023);
    AddScalar(id_, "yaw_flip_flag", NC_BYTE, 0);
    AddScalar(id_, "band_wavelength", NC_FLOAT, band.band == 1 ? 0.47 : band.band == 2 ? 0.64 : 0.865);
    AddText(id_, NC_GLOBAL, "time_coverage_start", "2019-10-27T20:00:27.5Z");
    AddText(id_, NC_GLOBAL, "time_coverage_end", "2019-10-27T20:09:58.3Z");
    AddText(id_, NC_GLOBAL, "platform_ID", "G16");
    AddText(id_, NC_GLOBAL, "orbital_slot", "GOES-East");
    AddText(id_, NC_GLOBAL, "scene_id", "Full Disk");
    AddText(id_, NC_GLOBAL, "instrument_ID", "FM1");
    AddText(id_, NC_GLOBAL, "production_site", "WCDAS");
    AddText(id_, NC_GLOBAL, "timeline_ID", "ABI Mode 6");
    Check(nc_close(id_), "close");
    std::filesystem::rename(part, path);
}

std::size_t SideOf(const std::string& path) {
    int file = 0, dimension = 0, variable = 0;
    std::size_t side = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &file) != NC_NOERR) return 0;
    if (nc_inq_dimid(file, "x", &dimension) != NC_NOERR || nc_inq_dimlen(file, dimension, &side) != NC_NOERR ||
        nc_inq_varid(file, "esun", &variable) != NC_NOERR)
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
        else folder.clear(), i = argc;
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: truecolour_files [--divide N] FOLDER\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(folder);
        for (const Band& band : Bands) {
            const std::size_t side = band.side / divide;
            const std::string path = folder + "/" + band.name;
            if (SideOf(path) != side) Write(band, side, path);
            std::printf("%s\n", path.c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "truecolour_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
