// Writes the full-disk inputs of the peer benchmark, laid out like the real products: six dimensions,
// short Rad(y, x) chunked 226 x 226, deflate level 1 without shuffle. A red-band file (ABI band 2,
// 21696 x 21696) and an infrared one (band 13, 5424 x 5424), each an Earth disk touching the frame,
// the fill value 4095 in space, in two scenes:
//   real:  a real mesoscale scan mirror-tiled over the disk. Band 2 is made from the daytime band-1
//          scan kept in bench/data (10-bit counts scaled to 12 bits, the two missing low bits as
//          noise), band 13 from the daytime band-13 scan of tests/data. They compress about as the
//          real full disks do (2 to 3).
//   noisy: made-up cloud fields under noise strong enough that the disk barely compresses (about
//          1.4): the worst case, where Huffman coding dominates. As in a real red-band disk, its
//          brightest count is well below 4094 and only a few pixels hold it.
//
// Usage: fulldisk_files [--divide N] FOLDER
//   Writes FOLDER/real and FOLDER/noisy. Files already there at the right size and of this scene's
//   revision are kept. --divide N makes both sides N times smaller (to try the scenes).
//   Prints "path side compression-ratio scene" for each file.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <stdexcept>

#include <netcdf.h>

#include "bench/FullDiskScenes.h"
#include "tests/support/NetCDFFixture.h"

namespace {

// Raised whenever the scene changes, so that files of an earlier scene are written anew.
constexpr int kSceneRevision = 5;
constexpr const char* kSceneAttribute = "skyvane_bench_scene";

struct Band {
    const char* name;
    std::size_t side;
    float scale;
    float offset;
    const TSceneSource& realSource;  // the real scan the realistic scene is tiled from
    int id;
    float wavelength;    // micrometres
    const char* resolution;
    // Its calibration beside Rad: the solar irradiance and kappa0 of a reflective band, the Planck
    // coefficients of an emissive one; 0 where the band has none.
    double esun, kappa0, fk1, fk2, bc1, bc2;
};

// Names as the real products have them; the calibrations are the real ones of each band.
const Band Bands[] = {
    {"OR_ABI-L1b-RadF-M3C02_G16_s20193002000275_e20193002010582_c20193002011020.nc", 21696, 0.158592f, -20.289f,
     RedBandSource, 2, 0.64f, "0.5km at nadir", 1631.3351, 0.0019486, 0, 0, 0, 0},
    {"OR_ABI-L1b-RadF-M3C13_G16_s20193002000275_e20193002010594_c20193002011049.nc", 5424, 0.04572892f, -1.6443f,
     InfraredSource, 13, 10.33f, "2km at nadir", 0, 0, 10803.3, 1392.74, 0.0755, 0.99975},
};

void Check(int status, const char* what) {
    if (status != NC_NOERR) throw std::runtime_error(std::string(what) + ": " + nc_strerror(status));
}

// What a full product holds beside Rad, the fixed grid and DQF that readers such as satpy's abi_l1b
// need: the times, the satellite's place, the band and its calibration, the rest of the projection
// and the global attributes, with the values of a GOES-16 full disk.
void AddProductVariables(const Band& band, std::size_t side, const std::string& path) {
    int file = 0;
    Check(nc_open(path.c_str(), NC_WRITE, &file), "open");
    Check(nc_redef(file), "redef");
    auto text = [&](int variable, const char* name, const std::string& value) {
        Check(nc_put_att_text(file, variable, name, value.size(), value.c_str()), name);
    };
    text(NC_GLOBAL, "time_coverage_start", "2019-10-27T20:00:27.5Z");
    text(NC_GLOBAL, "time_coverage_end", "2019-10-27T20:10:59.4Z");
    text(NC_GLOBAL, "spatial_resolution", band.resolution);
    text(NC_GLOBAL, "orbital_slot", "GOES-East");
    text(NC_GLOBAL, "platform_ID", "G16");
    text(NC_GLOBAL, "scene_id", "Full Disk");
    text(NC_GLOBAL, "instrument_ID", "FM1");
    text(NC_GLOBAL, "production_site", "RBU");
    text(NC_GLOBAL, "timeline_id", "ABI Mode 3");
    text(NC_GLOBAL, "cdm_data_type", "Image");

    int projection = 0;
    Check(nc_inq_varid(file, "goes_imager_projection", &projection), "projection");
    const struct {
        const char* name;
        double value;
    } geometry[] = {{"inverse_flattening", 298.2572221}, {"latitude_of_projection_origin", 0.0}};
    for (const auto& item : geometry)
        Check(nc_put_att_double(file, projection, item.name, NC_DOUBLE, 1, &item.value), item.name);

    int bandDimension = 0;
    int boundsDimension = 0;
    Check(nc_inq_dimid(file, "band", &bandDimension), "band");
    Check(nc_inq_dimid(file, "number_of_time_bounds", &boundsDimension), "bounds");
    struct TScalar {
        const char* name;
        nc_type type;
        double value;
        int* dimension;  // null: a scalar
    };
    std::vector<TScalar> scalars = {
        {"t", NC_DOUBLE, 625435532.0, nullptr},
        {"nominal_satellite_subpoint_lat", NC_FLOAT, 0.0, nullptr},
        {"nominal_satellite_subpoint_lon", NC_FLOAT, -75.0, nullptr},
        {"nominal_satellite_height", NC_FLOAT, 35786.023, nullptr},
        {"yaw_flip_flag", NC_BYTE, 0.0, nullptr},
        {"earth_sun_distance_anomaly_in_AU", NC_FLOAT, 0.99316, nullptr},
        {"band_id", NC_BYTE, static_cast<double>(band.id), &bandDimension},
        {"band_wavelength", NC_FLOAT, band.wavelength, &bandDimension},
        {"time_bounds", NC_DOUBLE, 625435532.0, &boundsDimension},
    };
    if (band.esun != 0) {
        scalars.push_back({"esun", NC_FLOAT, band.esun, nullptr});
        scalars.push_back({"kappa0", NC_FLOAT, band.kappa0, nullptr});
    } else {
        scalars.push_back({"planck_fk1", NC_FLOAT, band.fk1, nullptr});
        scalars.push_back({"planck_fk2", NC_FLOAT, band.fk2, nullptr});
        scalars.push_back({"planck_bc1", NC_FLOAT, band.bc1, nullptr});
        scalars.push_back({"planck_bc2", NC_FLOAT, band.bc2, nullptr});
    }
    std::vector<int> ids;
    for (const TScalar& scalar : scalars) {
        int id = 0;
        Check(nc_def_var(file, scalar.name, scalar.type, scalar.dimension != nullptr ? 1 : 0, scalar.dimension, &id),
              scalar.name);
        ids.push_back(id);
    }
    Check(nc_enddef(file), "enddef");

    for (std::size_t i = 0; i < scalars.size(); ++i) {
        std::size_t length = 1;
        if (scalars[i].dimension != nullptr) Check(nc_inq_dimlen(file, *scalars[i].dimension, &length), "length");
        const std::vector<double> values(length, scalars[i].value);
        Check(nc_put_var_double(file, ids[i], values.data()), scalars[i].name);
    }
    Check(nc_close(file), "close");
}

void Write(const Band& band, std::size_t side, bool real, const std::string& path) {
    // The fixed grid of a full disk: 0.303744 rad across, each sample's place at its middle.
    const double step = 0.303744 / static_cast<double>(side);
    fixture::NcFile file =
        fixture::GoesFileOnGrid(side, side, step, -0.151872 + step / 2, -step, 0.151872 - step / 2);
    fixture::NcVariable& rad = file.Variable("Rad");
    rad.samples = real ? TiledScene(band.realSource, side) : NoisyScene(side);
    rad.chunkSizes = {226, 226};
    rad.Set({"scale_factor", NC_FLOAT, {band.scale}, {}});
    rad.Set({"add_offset", NC_FLOAT, {band.offset}, {}});
    rad.Set({kSceneAttribute, NC_INT, {kSceneRevision}, {}});
    file.Variable("DQF").chunkSizes = {226, 226};
    file.Variable("goes_imager_projection").Set({"longitude_of_projection_origin", NC_DOUBLE, {-75.0}, {}});
    file.Write(path + ".part");
    AddProductVariables(band, side, path + ".part");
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
    std::string part;
    try {
        for (const char* scene : {"real", "noisy"}) {
            const std::string sceneFolder = folder + "/" + scene;
            std::filesystem::create_directories(sceneFolder);
            for (const Band& band : Bands) {
                const std::size_t side = band.side / divide;
                const std::string path = sceneFolder + "/" + band.name;
                part = path + ".part";
                if (SideOf(path) != side) Write(band, side, std::string(scene) == "real", path);
                const double ratio = 2.0 * side * side / std::filesystem::file_size(path);
                std::printf("%s %zu %.2f %s\n", path.c_str(), side, ratio, scene);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fulldisk_files: %s\n", error.what());
        if (!part.empty()) std::filesystem::remove(part);
        return 1;
    }
    return 0;
}
