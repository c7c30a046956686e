// The RGB composites against their recipes worked here: satpy 0.39's composites/abi.yaml and
// enhancements/generic.yaml (Debian's python3-satpy) typed in below as the test's own table, on
// scenes written by the test whose counts are read back with netCDF-C; temperatures by the inverse
// Planck function with each file's own coefficients, reflectances by kappa0, the sun by NOAA's
// General Solar Position Calculations, positions by the PUG's navigation equations; and the
// converter's JPEG, PNG and GeoTIFF of a composite decoded by djpeg and GDAL against the rows.

#include "products/Composites.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "bitmap/BMPExtImage.h"
#include "goes/ScanGrouping.h"
#include "netcdf/NetCDFclass.h"
#include "road/Conversion.h"
#include "products/Legend.h"
#include "products/ProductCatalogue.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"
#include "system/Paths.h"
#include "tests/support/WorkedValues.h"

namespace {

// The scene: 16 x 16 pixels at 2 km across the disk seen from 75 W at the true-colour scene's time
// (its terminator crosses the disk), 1 km bands twice and band 2 four times as fine.
constexpr int Side = 16;
constexpr double Step = 0.0205;  // radians between 2 km pixels: the corners lie in space

int FactorOf(int band) { return band == 2 ? 4 : (band == 1 || band == 3 || band == 5) ? 2 : 1; }
bool Reflective(int band) { return band <= 6; }

// The scan starts at 14:00 and `minute` minutes; its end and creation are named as at 14:00's.
std::string NameOf(int band, int minute = 0) {
    char name[128];
    std::snprintf(name, sizeof name, "OR_ABI-L1b-RadF-M6C%02d_G16_s201907914%02d000_e20190791410000_c20190791410300.nc",
                  band, minute);
    return name;
}

// A scene for video: each 2 x 2 block of 2 km pixels alike (so that halving the chroma loses
// nothing), temperatures rising from north to south, the bands' differences changing west to east
// and from frame to frame.
struct Smooth {
    bool on = false;
    int minute = 0;
};
double SmoothKelvin(int band, int at, int minute) {
    const int row = at / Side / 2 * 2, column = at % Side / 2 * 2;
    return 180 + 150.0 * row / (Side - 1) + 30 * std::sin(column * 0.2 + band * 1.57 + minute * 0.3);
}

// Each band's own calibration and Planck coefficients, so that a file's own are seen to be taken.
struct Calibration {
    float scale, offset;
    float fk1, fk2, bc1, bc2;
    float kappa0;
};
Calibration CalibrationOf(int band) {
    if (Reflective(band)) return {0.35f + 0.02f * band, -10.0f - band, 0, 0, 0, 0, 0.0015f + 0.0002f * band};
    return {0.0457f + 0.001f * band, -1.6f - 0.05f * band, 10736.4f * (1 + 0.01f * band), 1389.86f * (1 + 0.002f * band),
            0.13445f, 0.99955f, 0};
}

// The temperature a band is given at scene pixel `at`: a field from 165 to 355 K that differs from
// band to band by up to +-40 K, so that every difference of the recipes spans its range.
double SceneKelvin(int band, int at) {
    const double base = 165 + 190 * std::fmod(at * 0.6180339887, 1.0);
    return base + 40 * std::sin(at * 0.37 + band * 1.57);
}
double SceneReflectance(int band, int at) { return -15 + 150 * std::fmod(at * 0.7548776662 + band * 0.1, 1.0); }

int CountFor(const Calibration& calibration, double radiance) {
    const long count = std::lround((radiance - calibration.offset) / calibration.scale);
    return static_cast<int>(std::max(0L, std::min(4094L, count)));
}

void AddScalars(const std::string& path, const std::vector<std::pair<const char*, float>>& scalars, int minute = 0) {
    int file = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_redef(file), NC_NOERR);
    std::vector<int> ids(scalars.size());
    for (size_t at = 0; at < scalars.size(); ++at)
        ASSERT_EQ(nc_def_var(file, scalars[at].first, NC_FLOAT, 0, nullptr, &ids[at]), NC_NOERR);
    char start[32];
    std::snprintf(start, sizeof start, "2019-03-20T14:%02d:00.0Z", minute);
    ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, "time_coverage_start", 22, start), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, "time_coverage_end", 22, truecolour::End), NC_NOERR);
    ASSERT_EQ(nc_enddef(file), NC_NOERR);
    for (size_t at = 0; at < scalars.size(); ++at) ASSERT_EQ(nc_put_var_float(file, ids[at], &scalars[at].second), NC_NOERR);
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// Writes band `band` of the scene; `fillAt` (a pixel of the band's own grid) holds the fill.
std::string WriteBand(const TempDir& folder, int band, int fillAt = -1, Smooth smooth = {}) {
    const int factor = FactorOf(band), side = Side * factor;
    const double step = Step / factor;
    // Each block of finer angles centres on its 2 km angle.
    const double x0 = -Step * (Side - 1) / 2 - (Step - step) / 2;
    const double y0 = Step * (Side - 1) / 2 + (Step - step) / 2;
    fixture::NcFile file = fixture::GoesFileOnGrid(side, side, step, x0, -step, y0);
    const Calibration calibration = CalibrationOf(band);
    fixture::NcVariable& rad = file.Variable("Rad");
    rad.Set({"scale_factor", NC_FLOAT, {calibration.scale}, {}}).Set({"add_offset", NC_FLOAT, {calibration.offset}, {}});
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column) {
            const int at = row / factor * Side + column / factor;
            double radiance = 0;
            if (Reflective(band)) {
                radiance = SceneReflectance(band, at) / 100 / calibration.kappa0;
            } else {
                const double kelvin = smooth.on ? SmoothKelvin(band, at, smooth.minute) : SceneKelvin(band, at);
                radiance = calibration.fk1 / (std::exp(calibration.fk2 / (calibration.bc1 + calibration.bc2 * kelvin)) - 1);
            }
            // The finer pixels of a block differ, so that only their mean is the block's.
            const int jitter = factor == 1 ? 0 : ((row + 2 * column) % 3) - 1;
            rad.samples[static_cast<size_t>(row) * side + column] =
                static_cast<int16_t>(std::max(0, std::min(4094, CountFor(calibration, radiance) + jitter)));
        }
    if (fillAt >= 0) rad.samples[static_cast<size_t>(fillAt)] = 4095;
    fixture::NcVariable id;
    id.name = "band_id";
    id.dimensions = {"band"};
    id.samples = {static_cast<int16_t>(band)};
    file.AddVariable(id);
    const std::string path = folder.File(NameOf(band, smooth.minute));
    file.Write(path);
    if (Reflective(band))
        AddScalars(path, {{"kappa0", calibration.kappa0}}, smooth.minute);
    else
        AddScalars(path, {{"planck_fk1", calibration.fk1}, {"planck_fk2", calibration.fk2}, {"planck_bc1", calibration.bc1},
                          {"planck_bc2", calibration.bc2}}, smooth.minute);
    return path;
}

// The recipes as satpy 0.39 writes them, channel by channel: bands, quantity, min_stretch,
// max_stretch, gamma. 'T': brightness temperature; 'R': reflectance (%); 'S': sun-corrected.
struct Channel {
    int band, minus;
    char quantity;
    double low, high, gamma;
};
struct Recipe {
    const char* name;
    Channel channels[3];
};
const Recipe Recipes[] = {
    {"airmass", {{8, 10, 'T', -25, 0, 1}, {12, 13, 'T', -40, 5, 1}, {8, 0, 'T', 243, 208, 1}}},
    {"dust", {{15, 13, 'T', -4, 2, 1}, {14, 11, 'T', 0, 15, 2.5}, {13, 0, 'T', 261, 289, 1}}},
    {"night-microphysics", {{15, 13, 'T', -4, 2, 1}, {13, 7, 'T', 0, 10, 1}, {13, 0, 'T', 243, 293, 1}}},
    {"fire-temperature", {{7, 0, 'T', 273, 333, 0.4}, {6, 0, 'R', 0, 100, 1}, {5, 0, 'R', 0, 75, 1}}},
    {"day-cloud-phase", {{13, 0, 'T', 280.67, 219.62, 1}, {2, 0, 'S', 0, 78, 1}, {5, 0, 'S', 1, 59, 1}}},
    {"natural-colour", {{5, 0, 'S', 0, 120, 1.8}, {3, 0, 'S', 0, 120, 1.8}, {2, 0, 'S', 0, 120, 1.8}}},
};

// One band's files read with netCDF-C: the quantity at a 2 km pixel, the mean of the finer block;
// NaN where a count is the fill.
// `grid`: the factor of the picture's grid (1: 2 km, 2: 1 km).
struct BandReader {
    BandReader(const std::string& path, int band, int grid = 1) : file(path), band(band), grid(grid) {}
    worked::File file;
    int band, grid;
    double Quantity(int column, int row, char quantity) const {
        const int factor = FactorOf(band) / grid;
        const double scale = file.FloatAttribute("Rad", "scale_factor"), offset = file.FloatAttribute("Rad", "add_offset");
        double radiance = 0;
        for (int dy = 0; dy < factor; ++dy)
            for (int dx = 0; dx < factor; ++dx) {
                const int count = file.Count(column * factor + dx, row * factor + dy);
                if (count == 4095) return NAN;
                radiance += (count * scale + offset) / (factor * factor);
            }
        if (quantity == 'T') {
            if (radiance <= 0) return NAN;
            return worked::BrightnessTemperature(worked::PlanckOf(file), radiance);
        }
        return radiance * file.Scalar("kappa0") * 100;
    }
};

int Level(const Channel& channel, double value) {
    double t = (value - channel.low) / (channel.high - channel.low);
    if (channel.gamma != 1) t = std::pow(std::max(t, 0.0), 1 / channel.gamma);
    return static_cast<int>(std::nearbyint(std::min(1.0, std::max(0.0, t)) * 255));
}

// The sun's correction at a 2 km pixel of `grid`, or NaN in space: 1 / cos up to 80 degrees, fading
// linearly to 1 at 90 degrees, 0 beyond.
double SunFactor(const worked::File& grid, int column, int row) {
    double latitude = 0, longitude = 0;
    if (!worked::LatLonOf(worked::ProjectionOf(grid), grid.ScanAngle("x", column), grid.ScanAngle("y", row), latitude,
                          longitude))
        return NAN;
    const double cosZenith = truecolour::CosZenith(latitude, longitude);
    const double zenith = std::acos(cosZenith) * 180 / M_PI;
    if (zenith >= 90) return 0;
    if (zenith <= 80) return 1 / cosZenith;
    const double weight = (90 - zenith) / 10;
    return weight / cosZenith + (1 - weight);
}

struct Scene {
    std::map<int, std::string> paths;
    TScanBands scan;
};

Scene WriteScene(const TempDir& folder, const TCompositeRecipe& recipe, const std::map<int, int>& fills = {}) {
    Scene scene;
    std::vector<std::string> files;
    for (int band : CompositeBands(recipe)) {
        const auto fill = fills.find(band);
        scene.paths[band] = WriteBand(folder, band, fill == fills.end() ? -1 : fill->second);
        files.push_back(scene.paths[band]);
    }
    const TScanGrouping grouping = GroupByScan(files, CompositeBands(recipe));
    EXPECT_TRUE(grouping.Errors.empty());
    EXPECT_EQ(grouping.Scans.size(), 1u);
    if (!grouping.Scans.empty()) scene.scan = grouping.Scans[0];
    return scene;
}

// The picture's expected red, green and blue, and whether the pixel holds data, worked from the
// files alone.
struct Expected {
    bool holds;
    int levels[3];
};
Expected Work(const Recipe& recipe, const std::map<int, std::unique_ptr<BandReader>>& readers, const worked::File& grid,
             int column, int row) {
    Expected expected{true, {0, 0, 0}};
    for (int channel = 0; channel < 3; ++channel) {
        const Channel& c = recipe.channels[channel];
        const char quantity = c.quantity == 'S' ? 'R' : c.quantity;
        double value = readers.at(c.band)->Quantity(column, row, quantity);
        if (c.minus != 0) value -= readers.at(c.minus)->Quantity(column, row, quantity);
        if (c.quantity == 'S') value *= SunFactor(grid, column, row);
        if (std::isnan(value)) return {false, {0, 0, 0}};
        expected.levels[channel] = Level(c, value);
    }
    return expected;
}

}  // namespace

// Every pixel of each composite against its recipe; each channel must reach both ends of its
// stretch and lie between them somewhere, and a fill in one band (in one pixel of a finer block)
// leaves only its pixel without data.
TEST(Composites, EveryPixelAgreesWithTheRecipeWorkedFromTheCounts) {
    for (const Recipe& recipe : Recipes) {
        SCOPED_TRACE(recipe.name);
        const TCompositeRecipe* composite = FindComposite(recipe.name);
        ASSERT_NE(composite, nullptr);
        TempDir folder;
        // A fill in the red channel's band at 2 km pixel (5, 6), in its finer grid's first pixel of the block.
        // The picture's grid: the coarsest band's.
        int gridFactor = 4;
        for (const Channel& channel : recipe.channels) gridFactor = std::min(gridFactor, FactorOf(channel.band));
        const int side = Side * gridFactor;
        const int band = recipe.channels[0].band, factor = FactorOf(band), fillColumn = 5, fillRow = 6;
        const int fillAt = (fillRow * factor / gridFactor) * Side * factor + fillColumn * factor / gridFactor;
        const Scene scene = WriteScene(folder, *composite, {{band, fillAt}});
        std::map<int, std::unique_ptr<BandReader>> readers;
        int coarsest = 0;
        for (const auto& [number, path] : scene.paths) {
            readers[number] = std::make_unique<BandReader>(path, number, gridFactor);
            if (FactorOf(number) == gridFactor) coarsest = number;
        }
        const worked::File grid(scene.paths.at(coarsest));

        TBitmap bitmap;
        std::vector<uint8_t> valid;
        MakeComposite(*composite, scene.scan, bitmap, &valid);
        ASSERT_EQ(bitmap.Width(), side);
        ASSERT_EQ(bitmap.Height(), side);
        ASSERT_EQ(valid.size(), static_cast<size_t>(side * side));
        int low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, between[3] = {0, 0, 0}, exact = 0, holding = 0;
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) {
                SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
                const Expected expected = Work(recipe, readers, grid, column, row);
                const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
                EXPECT_EQ(valid[static_cast<size_t>(row) * side + column] != 0, expected.holds);
                if (!expected.holds) {
                    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0);
                    continue;
                }
                ++holding;
                bool same = true;
                for (int channel = 0; channel < 3; ++channel) {
                    const int level = pixel[2 - channel];
                    EXPECT_NEAR(level, expected.levels[channel], 1) << "channel " << channel;
                    same = same && level == expected.levels[channel];
                    const int e = expected.levels[channel];
                    (e == 0 ? low : e == 255 ? high : between)[channel]++;
                }
                exact += same;
            }
        EXPECT_FALSE(valid[fillRow * side + fillColumn]) << "the pixel with the fill";
        EXPECT_GT(holding, side * side / 2);
        EXPECT_GE(exact, holding * 9 / 10) << "pixels off by one are rounding at a half, and rare";
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_GT(low[channel], 0) << "channel " << channel << " never clips low";
            EXPECT_GT(high[channel], 0) << "channel " << channel << " never clips high";
            EXPECT_GT(between[channel], 0) << "channel " << channel << " never lies inside its range";
        }
    }
}

// Day/night: true colour where the sun is up (its formulas as truecolour's test works them, on the
// 2 km grid: bands 1 and 3 as 2 x 2 means, band 2 as 4 x 4), band 13's grey picture at night, and
// between 80 and 90 degrees of zenith the blend of the two by (90 - zenith) / 10.
TEST(Composites, DayNightIsTrueColourByDayBand13ByNightAndTheBlendBetween) {
    const TCompositeRecipe* composite = FindComposite("day-night");
    ASSERT_NE(composite, nullptr);
    TempDir folder;
    const Scene scene = WriteScene(folder, *composite);
    TBitmap bitmap;
    std::vector<uint8_t> valid;
    MakeComposite(*composite, scene.scan, bitmap, &valid);
    ASSERT_EQ(bitmap.Width(), Side);
    BandReader blue(scene.paths.at(1), 1), red(scene.paths.at(2), 2), veggie(scene.paths.at(3), 3);
    const worked::File infrared(scene.paths.at(13));
    // Band 13's night grey is the grey picture of that file as band 13, as the grey road (tested on
    // its own) draws it.
    TNetCDF netcdf;
    ASSERT_TRUE(netcdf.Open(scene.paths.at(13)));
    netcdf.SetBandIndex(12);
    ASSERT_TRUE(netcdf.SelectVariable("Rad"));
    std::vector<int16_t> samples(Side * Side);
    ASSERT_TRUE(netcdf.ReadData(samples.data()));
    TExtBitmap greys;
    greys.SetPixelFormat(pf8bit);
    PrepareDisplayBitmap(greys, Side, Side);
    EXPECT_TRUE(RenderSamples(12, samples.data(), Side, Side, BuiltGreyTable(netcdf), greys).Infrared);
    int day = 0, night = 0, blend = 0;
    for (int row = 0; row < Side; ++row)
        for (int column = 0; column < Side; ++column) {
            SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
            double latitude = 0, longitude = 0;
            const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
            if (!worked::LatLonOf(worked::ProjectionOf(infrared), infrared.ScanAngle("x", column),
                                  infrared.ScanAngle("y", row), latitude, longitude)) {
                EXPECT_FALSE(valid[static_cast<size_t>(row) * Side + column]);
                continue;
            }
            const double cosZenith = truecolour::CosZenith(latitude, longitude);
            const double zenith = std::acos(cosZenith) * 180 / M_PI;
            const double weight = std::min(1.0, std::max(0.0, (90 - zenith) / 10));
            const double factor = SunFactor(infrared, column, row) / 100;
            const double b = blue.Quantity(column, row, 'R') * factor, r = red.Quantity(column, row, 'R') * factor,
                         n = veggie.Quantity(column, row, 'R') * factor;
            const int colour[3] = {truecolour::Stretch(r), truecolour::Stretch(0.45 * r + 0.10 * n + 0.45 * b),
                                   truecolour::Stretch(b)};
            const int greyLevel = greys.ScanLine(row)[column];
            for (int channel = 0; channel < 3; ++channel) {
                const double expected = weight * (weight > 0 ? colour[channel] : 0) + (1 - weight) * greyLevel;
                EXPECT_NEAR(pixel[2 - channel], expected, 1.01) << "channel " << channel;
            }
            (weight == 1 ? day : weight == 0 ? night : blend)++;
        }
    EXPECT_GT(day, 0);
    EXPECT_GT(night, 0);
    EXPECT_GT(blend, 0);
}

// The converter's --product: a JPEG (djpeg), an RGB PNG and an RGB GeoTIFF with alpha (GDAL), each
// decoded against the rows MakeComposite gives, the GeoTIFF on the grid of the composite's 2 km band.
TEST(Composites, ConverterWritesEachFormatThatDecodesToTheRows) {
    const TCompositeRecipe* composite = FindComposite("fire-temperature");
    ASSERT_NE(composite, nullptr);
    TempDir folder;
    const Scene scene = WriteScene(folder, *composite, {{7, 3}});
    TBitmap bitmap;
    std::vector<uint8_t> valid;
    MakeComposite(*composite, scene.scan, bitmap, &valid);
    std::string files;
    for (const auto& [band, path] : scene.paths) files += " " + jpegcheck::Quote(path);
    const std::string stem = folder.File("OR_ABI-L1b-RadF-M6_FireTemperature_G16_s20190791400000");
    for (const char* format : {"jpeg", "png", "geotiff"}) {
        SCOPED_TRACE(format);
        jpegcheck::Run(std::string(SKYVANE_CONVERT_BINARY) + " --quiet --product fire-temperature --format " + format +
                       files + " 2>&1");
        jpegcheck::Picture decoded;
        const std::string f = format;
        if (f == "jpeg") decoded = jpegcheck::Decode(stem + ".jpg");
        if (f == "png") decoded = jpegcheck::DecodeWithImageMagick(stem + ".png");
        std::string alpha;
        if (f == "geotiff") {
            const std::string tif = stem + ".tif";
            const std::string info = jpegcheck::Run("gdalinfo " + jpegcheck::Quote(tif));
            EXPECT_NE(info.find("Band 4 Block=256x256 Type=Byte, ColorInterp=Alpha"), std::string::npos) << info;
            EXPECT_NE(info.find("Geostationary Satellite (Sweep X)"), std::string::npos) << info;
            // On the grid of the 2 km bands: the origin and pixel size the grey GeoTIFF of band 7 has.
            jpegcheck::Run(std::string(SKYVANE_CONVERT_BINARY) + " --quiet --format geotiff " +
                           jpegcheck::Quote(scene.paths.at(7)) + " 2>&1");
            const std::string grey = jpegcheck::Run(
                "gdalinfo " + jpegcheck::Quote(folder.File(NameOf(7).substr(0, NameOf(7).size() - 3) + ".tif")));
            for (const char* line : {"Origin = ", "Pixel Size = ", "Size is "}) {
                const size_t at = grey.find(line);
                ASSERT_NE(at, std::string::npos) << grey;
                const std::string expected = grey.substr(at, grey.find('\n', at) - at);
                EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
            }
            jpegcheck::Run("gdal_translate -q -b 1 -b 2 -b 3 -of PNM " + jpegcheck::Quote(tif) + " " +
                           jpegcheck::Quote(folder.File("rgb.ppm")));
            decoded = jpegcheck::ParsePnm(jpegcheck::Run("cat " + jpegcheck::Quote(folder.File("rgb.ppm"))));
            jpegcheck::Run("gdal_translate -q -b 4 -of PNM " + jpegcheck::Quote(tif) + " " +
                           jpegcheck::Quote(folder.File("alpha.pgm")));
            alpha = jpegcheck::Run("cat " + jpegcheck::Quote(folder.File("alpha.pgm")));
            const jpegcheck::Picture mask = jpegcheck::ParsePnm(alpha);
            for (int at = 0; at < Side * Side; ++at) EXPECT_EQ(mask.pixels[at] != 0, valid[at] != 0) << at;
            EXPECT_EQ(mask.pixels[3], 0) << "band 7's fill";
        }
        ASSERT_EQ(decoded.width, Side);
        ASSERT_EQ(decoded.height, Side);
        ASSERT_EQ(decoded.channels, 3);
        double worst = 0, total = 0, lumaWorst = 0, luma = 0;
        for (int row = 0; row < Side; ++row)
            for (int column = 0; column < Side; ++column)
                for (int channel = 0; channel < 3; ++channel) {
                    if (channel == 0) {
                        // The luma, which JPEG keeps at full resolution (the chroma at half).
                        const uint8_t* bgr = bitmap.ScanLine(row) + 3 * column;
                        const double want = 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0];
                        const double got = 0.299 * decoded.At(column, row, 0) + 0.587 * decoded.At(column, row, 1) +
                                           0.114 * decoded.At(column, row, 2);
                        lumaWorst = std::max(lumaWorst, std::fabs(want - got));
                        luma += std::fabs(want - got);
                    }
                    const int want = bitmap.ScanLine(row)[3 * column + 2 - channel];
                    const int got = decoded.At(column, row, channel);
                    worst = std::max(worst, std::fabs(double(want - got)));
                    total += std::fabs(double(want - got));
                    if (f != "jpeg") EXPECT_EQ(got, want) << column << "," << row << " channel " << channel;
                }
        // A noisy 16 x 16 picture with 4:2:0 chroma: the colours of neighbours mix, the luma stays.
        if (f == "jpeg") {
            EXPECT_LT(luma / (Side * Side), 5) << "worst " << lumaWorst;
            EXPECT_LT(lumaWorst, 40);
            RecordProperty("jpeg", "mean channel difference " + std::to_string(total / (Side * Side * 3)));
        }
    }
}

// --animate of a product: three scans of air mass as an MP4, decoded by ffmpeg frame by frame
// against the converter's PNGs of the same scans, in scan order (given out of order): PSNR >= 40 dB.
TEST(Composites, AnimationOfAProductMatchesItsPngsFrameByFrame) {
    TempDir folder;
    const std::vector<int> bands = CompositeBands(*FindComposite("airmass"));
    std::string files;
    for (int minute : {20, 0, 10})
        for (int band : bands) files += " " + jpegcheck::Quote(WriteBand(folder, band, -1, Smooth{true, minute}));
    const std::string video = folder.File("airmass.mp4");
    jpegcheck::Run(std::string(SKYVANE_CONVERT_BINARY) + " --quiet --product airmass --animate " + jpegcheck::Quote(video) +
                   files + " 2>&1");
    jpegcheck::Run(std::string(SKYVANE_CONVERT_BINARY) + " --quiet --product airmass --format png" + files + " 2>&1");
    const std::string raw = jpegcheck::Run("ffmpeg -loglevel error -i " + jpegcheck::Quote(video) +
                                           " -f rawvideo -pix_fmt rgb24 -");
    const size_t frameBytes = static_cast<size_t>(Side) * Side * 3;
    ASSERT_EQ(raw.size(), 3 * frameBytes);
    int frame = 0;
    for (int minute : {0, 10, 20}) {
        SCOPED_TRACE("minute " + std::to_string(minute));
        char stem[96];
        std::snprintf(stem, sizeof stem, "OR_ABI-L1b-RadF-M6_AirMass_G16_s201907914%02d000.png", minute);
        const jpegcheck::Picture png = jpegcheck::DecodeWithImageMagick(folder.File(stem));
        ASSERT_EQ(png.pixels.size(), frameBytes);
        double squares = 0;
        for (size_t at = 0; at < frameBytes; ++at) {
            const double difference = static_cast<uint8_t>(raw[frame * frameBytes + at]) - double(png.pixels[at]);
            squares += difference * difference;
        }
        const double psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / frameBytes));
        EXPECT_GE(psnr, 40) << "frame " << frame;
        RecordProperty("psnr" + std::to_string(frame), std::to_string(psnr));
        // Each frame is its own scan: the next scan's picture is further from it.
        if (frame < 2) {
            char next[96];
            std::snprintf(next, sizeof next, "OR_ABI-L1b-RadF-M6_AirMass_G16_s201907914%02d000.png", minute + 10);
            const jpegcheck::Picture other = jpegcheck::DecodeWithImageMagick(folder.File(next));
            double otherSquares = 0;
            for (size_t at = 0; at < frameBytes; ++at) {
                const double difference = static_cast<uint8_t>(raw[frame * frameBytes + at]) - double(other.pixels[at]);
                otherSquares += difference * difference;
            }
            EXPECT_GT(otherSquares, squares * 4);
        }
        ++frame;
    }
}

// The legend under an air mass 1200 pixels wide (its glyphs and bars at twice their size): the
// picture's rows as they were, a bar per channel that ramps that channel alone from 0 to 255, and
// the red bar's first value, -25 (the recipe's minimum), in the public-domain 8 x 8 font whose
// glyphs for '-', '2' and '5' are typed in here (font8x8_basic, U+002D, U+0032, U+0035).
TEST(Composites, LegendShowsEachChannelsRampAndItsValuesUnderAnUnchangedPicture) {
    const TProduct* product = FindProduct("airmass");
    ASSERT_NE(product, nullptr);
    TProductPicture picture;
    const int width = 1200, height = 4, scale = 2;
    picture.Bitmap.SetPixelFormat(pf24bit);
    picture.Bitmap.SetSize(width, height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width * 3; ++x) picture.Bitmap.ScanLine(row)[x] = static_cast<uint8_t>(x * 7 + row);
    picture.Valid.assign(static_cast<size_t>(width) * height, 1);
    AddLegend(*product, picture);
    ASSERT_GT(picture.Bitmap.Height(), height + 3 * 24 * scale);
    EXPECT_EQ(picture.Valid.size(), static_cast<size_t>(width) * picture.Bitmap.Height());
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width * 3; ++x) ASSERT_EQ(picture.Bitmap.ScanLine(row)[x], static_cast<uint8_t>(x * 7 + row));

    // Layout: 8 font pixels of gap above the first label; label (8), gap (4), bar (12), gap (4),
    // values (8), gap (8) per channel; the bar 8 font pixels in from each side.
    const int margin = 8 * scale, barWidth = width - 2 * margin;
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const int blockTop = height + 8 * scale + channel * 44 * scale;
        const int barMiddle = blockTop + (8 + 4 + 6) * scale;
        const uint8_t* line = picture.Bitmap.ScanLine(barMiddle);
        for (int x = 0; x < barWidth; ++x) {
            const uint8_t* pixel = line + 3 * (margin + x);  // blue, green, red
            const int expected = static_cast<int>(std::lround(x * 255.0 / (barWidth - 1)));
            for (int other = 0; other < 3; ++other)
                ASSERT_NEAR(pixel[2 - other], other == channel ? expected : 0, other == channel ? 1 : 0) << x;
        }
        EXPECT_EQ(line[3 * margin + 2 - channel], 0);
        EXPECT_EQ(line[3 * (margin + barWidth - 1) + 2 - channel], 255);
    }
    const uint8_t glyphs[3][8] = {{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00},
                                  {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00},
                                  {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00}};
    const int textTop = height + 8 * scale + (8 + 4 + 12 + 4) * scale;
    int lit = 0;
    for (int glyph = 0; glyph < 3; ++glyph)
        for (int row = 0; row < 8 * scale; ++row)
            for (int column = 0; column < 8 * scale; ++column) {
                const bool on = glyphs[glyph][row / scale] >> (column / scale) & 1;
                const uint8_t* pixel = picture.Bitmap.ScanLine(textTop + row) + 3 * (margin + glyph * 8 * scale + column);
                EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], on ? 3 * 255 : 0) << "glyph " << glyph << " at " << column << "," << row;
                lit += on;
            }
    EXPECT_GT(lit, 40);
}

// --legend through the converter: the PNG's first rows are the picture without it.
TEST(Composites, ConvertersLegendGoesUnderThePictureAsItWas) {
    const TCompositeRecipe* composite = FindComposite("dust");
    TempDir folder;
    const Scene scene = WriteScene(folder, *composite);
    std::string files;
    for (const auto& [band, path] : scene.paths) files += " " + jpegcheck::Quote(path);
    const std::string convert = std::string(SKYVANE_CONVERT_BINARY) + " --quiet --product dust --format png";
    jpegcheck::Run("mkdir " + jpegcheck::Quote(folder.File("plain")));
    jpegcheck::Run(convert + " -o " + jpegcheck::Quote(folder.File("plain")) + files + " 2>&1");
    jpegcheck::Run(convert + " --legend" + files + " 2>&1");
    const std::string name = "OR_ABI-L1b-RadF-M6_Dust_G16_s20190791400000.png";
    const jpegcheck::Picture plain = jpegcheck::DecodeWithImageMagick(folder.File("plain/" + name));
    const jpegcheck::Picture legend = jpegcheck::DecodeWithImageMagick(folder.File(name));
    ASSERT_EQ(legend.width, plain.width);
    ASSERT_GT(legend.height, plain.height);
    EXPECT_TRUE(std::equal(plain.pixels.begin(), plain.pixels.end(), legend.pixels.begin()));
    EXPECT_NE(jpegcheck::Run(convert + " --legend --format geotiff" + files + " 2>&1; echo status $?").find("status 2"),
              std::string::npos);
}

// Two scans of one name from two folders into one -o: the first is written, the second refused,
// never the first replaced, as the grey batch does.
TEST(Composites, OneOutputNameTwiceInABatchWritesTheFirstAndRefusesTheSecond) {
    const TCompositeRecipe* composite = FindComposite("dust");
    ASSERT_NE(composite, nullptr);
    TempDir folder;
    jpegcheck::Run("mkdir " + jpegcheck::Quote(folder.File("a")) + " " + jpegcheck::Quote(folder.File("b")) + " " +
                   jpegcheck::Quote(folder.File("out")) + " " + jpegcheck::Quote(folder.File("alone")));
    std::string first, second;
    for (const char* side : {"a", "b"}) {
        TempDir made;
        const Scene scene = WriteScene(made, *composite);
        for (const auto& [band, path] : scene.paths) {
            const std::string copy = folder.File(std::string(side) + "/" + BareName(path));
            jpegcheck::Run("cp " + jpegcheck::Quote(path) + " " + jpegcheck::Quote(copy));
            (std::string(side) == "a" ? first : second) += " " + jpegcheck::Quote(copy);
        }
    }
    const std::string convert = std::string(SKYVANE_CONVERT_BINARY) + " --product dust --format png -o ";
    const std::string both = jpegcheck::Run(convert + jpegcheck::Quote(folder.File("out")) + first + second +
                                            " 2>&1; echo status $?");
    EXPECT_NE(both.find("status 1"), std::string::npos) << both;
    jpegcheck::Run(convert + jpegcheck::Quote(folder.File("alone")) + first + " 2>&1");
    const std::string written = jpegcheck::Run("ls " + jpegcheck::Quote(folder.File("out")));
    ASSERT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(jpegcheck::Run("cmp " + jpegcheck::Quote(folder.File("out")) + "/* " +
                             jpegcheck::Quote(folder.File("alone")) + "/*; echo status $?"),
              "status 0\n");
}
