#pragma once

// A true-colour scene written at test time, and the colour each of its pixels must have, worked out
// here: counts read with netCDF-C, the sun by NOAA's General Solar Position Calculations typed in
// below, positions by the PUG's navigation equations (WorkedValues.h), the reflectance, hybrid
// green and CIRA stretch by their formulas.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace truecolour {

// A scene of `Columns` x `Rows` at 1 km (band 2 twice as fine) across the whole disk seen from 75 W,
// at a time when the terminator crosses it.
constexpr int Columns = 28, Rows = 14;
constexpr double Step = 0.0115;  // radians between 1 km pixels: the grid reaches past the disk's edge
const char* const Start = "2019-03-20T14:00:00.0Z";
const char* const End = "2019-03-20T14:10:00.0Z";
constexpr double MiddleDayOfYear = 79, MiddleHour = 14.0 + 5.0 / 60.0;

struct BandLayout {
    int band;
    int scale;  // 1: 1 km, 2: band 2's 0.5 km
    double radianceScale, radianceOffset;
    int fill;
    double kappa0;
};
const BandLayout Layouts[3] = {{1, 1, 0.8121064, -25.93665, 1023, 0.0014963},
                               {2, 2, 0.1585924, -20.28991, 4095, 0.0018764},
                               {3, 1, 0.3769125, -12.03764, 1023, 0.003197}};

inline std::string NameOf(int band, const std::string& scan = "20190791400000") {
    return "OR_ABI-L1b-RadF-M6C0" + std::to_string(band) + "_G16_s" + scan + "_e20190791410000_c20190791410300.nc";
}

// Scalars the fixture writer does not write: kappa0 and the times, added through netCDF-C.
inline void AddScanFacts(const std::string& path, double kappa0, const std::string& start, const std::string& end) {
    int file = 0, variable = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_redef(file), NC_NOERR);
    ASSERT_EQ(nc_def_var(file, "kappa0", NC_FLOAT, 0, nullptr, &variable), NC_NOERR);
    const float fill = -999.f;
    ASSERT_EQ(nc_put_att_float(file, variable, "_FillValue", NC_FLOAT, 1, &fill), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, "time_coverage_start", start.size(), start.c_str()), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, "time_coverage_end", end.size(), end.c_str()), NC_NOERR);
    ASSERT_EQ(nc_enddef(file), NC_NOERR);
    const float value = static_cast<float>(kappa0);
    ASSERT_EQ(nc_put_var_float(file, variable, &value), NC_NOERR);
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// Counts that differ from pixel to pixel, in the band's range.
inline std::vector<int16_t> Counts(int width, int height, int band, int maximum) {
    std::vector<int16_t> counts(static_cast<size_t>(width) * height);
    for (size_t at = 0; at < counts.size(); ++at)
        counts[at] = static_cast<int16_t>((at * 7919 + band * 131) % static_cast<size_t>(maximum * 3 / 4) + maximum / 8);
    return counts;
}

struct Scene {
    // Changes to one band's file before it is written.
    std::function<void(int band, fixture::NcFile&)> change;
    std::string start = Start;
    std::string end = End;
    bool constant = false;  // one count per band: a smooth picture for the JPEG
};

inline std::vector<std::string> WriteScene(const TempDir& folder, const Scene& scene = {}) {
    std::vector<std::string> paths;
    for (const BandLayout& layout : Layouts) {
        const int width = Columns * layout.scale, height = Rows * layout.scale;
        // The pairs of band 2's scan angles centre on band 1's.
        const double step = Step / layout.scale;
        const double x0 = -Step * (Columns - 1) / 2 - (layout.scale == 2 ? Step / 4 : 0);
        const double y0 = Step * (Rows - 1) / 2 + (layout.scale == 2 ? Step / 4 : 0);
        fixture::NcFile file = fixture::GoesFileOnGrid(width, height, step, x0, -step, y0);
        const int maximum = layout.fill;
        fixture::NcVariable& rad = file.Variable("Rad");
        rad.Set({"_FillValue", NC_SHORT, {static_cast<double>(layout.fill)}, {}})
            .Set({"valid_range", NC_SHORT, {0, static_cast<double>(layout.fill - 1)}, {}})
            .Set({"scale_factor", NC_FLOAT, {layout.radianceScale}, {}})
            .Set({"add_offset", NC_FLOAT, {layout.radianceOffset}, {}});
        rad.samples = Counts(width, height, layout.band, maximum);
        if (scene.constant) rad.samples.assign(rad.samples.size(), static_cast<int16_t>(maximum * (3 + layout.band) / 10));
        fixture::NcVariable band;
        band.name = "band_id";
        band.dimensions = {"band"};
        band.samples = {static_cast<int16_t>(layout.band)};
        file.AddVariable(band);
        if (scene.change) scene.change(layout.band, file);
        const std::string path = folder.File(NameOf(layout.band));
        file.Write(path);
        AddScanFacts(path, layout.kappa0, scene.start, scene.end);
        paths.push_back(path);
    }
    return paths;
}

// NOAA General Solar Position Calculations (solareqns.PDF), for the scene's middle time.
inline double CosZenith(double latitude, double longitude) {
    const double gamma = 2 * M_PI / 365 * (MiddleDayOfYear - 1 + (MiddleHour - 12) / 24);
    const double eqtime = 229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                                    0.014615 * std::cos(2 * gamma) - 0.040849 * std::sin(2 * gamma));
    const double decl = 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
                        0.006758 * std::cos(2 * gamma) + 0.000907 * std::sin(2 * gamma) -
                        0.002697 * std::cos(3 * gamma) + 0.00148 * std::sin(3 * gamma);
    const double timeOffset = eqtime + 4 * longitude;
    const double tst = MiddleHour * 60 + timeOffset;
    const double ha = (tst / 4 - 180) * M_PI / 180;
    const double lat = latitude * M_PI / 180;
    return std::sin(lat) * std::sin(decl) + std::cos(lat) * std::cos(decl) * std::cos(ha);
}

inline int Stretch(double reflectance) {
    const double root = std::log10(0.0223);
    double v = (std::log10(std::max(reflectance, 1e-9)) - root) / ((1 - root) * 0.75);
    v = std::min(1.0, std::max(0.0, v));
    return static_cast<int>(std::lround(v * 255));
}

enum class Kind { Sunlit, Fading, Night, Space, Fill };

struct Expected {
    Kind kind;
    int red, green, blue;
};

// The pixel at `column`, `row` of the picture on the 1 km grid or, `full`, on band 2's grid.
struct SceneFiles {
    explicit SceneFiles(const std::vector<std::string>& paths) : blue(paths[0]), red(paths[1]), veggie(paths[2]) {}
    worked::File blue, red, veggie;
};

inline Expected Work(const SceneFiles& files, bool full, int column, int row) {
    const worked::File &blue = files.blue, &red = files.red, &veggie = files.veggie;
    const worked::File& grid = full ? red : blue;
    const int coarseColumn = full ? column / 2 : column, coarseRow = full ? row / 2 : row;
    auto radiance = [](const worked::File& file, int count) {
        return count * file.FloatAttribute("Rad", "scale_factor") + file.FloatAttribute("Rad", "add_offset");
    };
    const int blueCount = blue.Count(coarseColumn, coarseRow), veggieCount = veggie.Count(coarseColumn, coarseRow);
    bool fill = blueCount == 1023 || veggieCount == 1023;
    double redRadiance = 0;
    if (full) {
        const int count = red.Count(column, row);
        fill = fill || count == 4095;
        redRadiance = radiance(red, count);
    } else {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int count = red.Count(2 * column + dx, 2 * row + dy);
                fill = fill || count == 4095;
                redRadiance += radiance(red, count) / 4;
            }
    }
    double latitude = 0, longitude = 0;
    if (!worked::LatLonOf(worked::ProjectionOf(grid), grid.ScanAngle("x", column), grid.ScanAngle("y", row), latitude,
                          longitude))
        return {Kind::Space, 0, 0, 0};
    if (fill) return {Kind::Fill, 0, 0, 0};
    const double cosZenith = CosZenith(latitude, longitude);
    const double zenith = std::acos(cosZenith) * 180 / M_PI;
    if (zenith >= 90) return {Kind::Night, 0, 0, 0};
    double factor = 1 / cosZenith;
    if (zenith > 80) {
        const double weight = (90 - zenith) / 10;
        factor = weight / cosZenith + (1 - weight);
    }
    const double b = radiance(blue, blueCount) * blue.Scalar("kappa0") * factor;
    const double r = redRadiance * red.Scalar("kappa0") * factor;
    const double n = radiance(veggie, veggieCount) * veggie.Scalar("kappa0") * factor;
    const double g = 0.45 * r + 0.10 * n + 0.45 * b;
    return {zenith > 80 ? Kind::Fading : Kind::Sunlit, Stretch(r), Stretch(g), Stretch(b)};
}

}  // namespace truecolour
