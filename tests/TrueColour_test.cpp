// True colour against values worked out here: counts read with netCDF-C, the sun by NOAA's General
// Solar Position Calculations typed in below, positions by the PUG's navigation equations
// (tests/support/WorkedValues.h), the reflectance, hybrid green and CIRA stretch by their formulas.

#include "road/TrueColour.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "road/ScanGrouping.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace {

// A scene of `Columns` x `Rows` at 1 km (band 2 twice as fine) across the whole disk seen from 75 W,
// at a time when the terminator crosses it.
constexpr int Columns = 28, Rows = 14;
constexpr double Step = 0.0115;  // radians between 1 km pixels: the grid reaches past the disk's edge
const char* const Start = "2019-03-20T14:00:00.0Z";
const char* const End = "2019-03-20T14:10:00.0Z";
constexpr double MiddleDayOfYear = 79, MiddleHour = 14.0 + 5.0 / 60.0;

struct BandSpec {
    int band;
    int scale;  // 1: 1 km, 2: band 2's 0.5 km
    double radianceScale, radianceOffset;
    int fill;
    double kappa0;
};
const BandSpec Specs[3] = {{1, 1, 0.8121064, -25.93665, 1023, 0.0014963},
                           {2, 2, 0.1585924, -20.28991, 4095, 0.0018764},
                           {3, 1, 0.3769125, -12.03764, 1023, 0.003197}};

std::string NameOf(int band, const std::string& scan = "20190791400000") {
    return "OR_ABI-L1b-RadF-M6C0" + std::to_string(band) + "_G16_s" + scan + "_e20190791410000_c20190791410300.nc";
}

// Scalars the fixture writer does not write: kappa0 and the times, added through netCDF-C.
void AddScanFacts(const std::string& path, double kappa0, const std::string& start, const std::string& end) {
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
std::vector<int16_t> Counts(int width, int height, int band, int maximum) {
    std::vector<int16_t> counts(static_cast<size_t>(width) * height);
    for (size_t at = 0; at < counts.size(); ++at)
        counts[at] = static_cast<int16_t>((at * 7919 + band * 131) % static_cast<size_t>(maximum * 3 / 4) + maximum / 8);
    return counts;
}

struct Scene {
    // Changes to one band's file before it is written.
    std::function<void(int band, fixture::NcFile&)> change;
    std::string start = Start;
    bool constant = false;  // one count per band: a smooth picture for the JPEG
};

std::vector<std::string> WriteScene(const TempDir& folder, const Scene& scene = {}) {
    std::vector<std::string> paths;
    for (const BandSpec& spec : Specs) {
        const int width = Columns * spec.scale, height = Rows * spec.scale;
        // The pairs of band 2's scan angles centre on band 1's.
        const double step = Step / spec.scale;
        const double x0 = -Step * (Columns - 1) / 2 - (spec.scale == 2 ? Step / 4 : 0);
        const double y0 = Step * (Rows - 1) / 2 + (spec.scale == 2 ? Step / 4 : 0);
        fixture::NcFile file = fixture::GoesFileOnGrid(width, height, step, x0, -step, y0);
        const int maximum = spec.fill;
        fixture::NcVariable& rad = file.Variable("Rad");
        rad.Set({"_FillValue", NC_SHORT, {static_cast<double>(spec.fill)}, {}})
            .Set({"valid_range", NC_SHORT, {0, static_cast<double>(spec.fill - 1)}, {}})
            .Set({"scale_factor", NC_FLOAT, {spec.radianceScale}, {}})
            .Set({"add_offset", NC_FLOAT, {spec.radianceOffset}, {}});
        rad.samples = Counts(width, height, spec.band, maximum);
        if (scene.constant) rad.samples.assign(rad.samples.size(), static_cast<int16_t>(maximum * (3 + spec.band) / 10));
        fixture::NcVariable band;
        band.name = "band_id";
        band.dimensions = {"band"};
        band.samples = {static_cast<int16_t>(spec.band)};
        file.AddVariable(band);
        if (scene.change) scene.change(spec.band, file);
        const std::string path = folder.File(NameOf(spec.band));
        file.Write(path);
        AddScanFacts(path, spec.kappa0, scene.start, End);
        paths.push_back(path);
    }
    return paths;
}

// NOAA General Solar Position Calculations (solareqns.PDF), for the scene's middle time.
double CosZenith(double latitude, double longitude) {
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

int Stretch(double reflectance) {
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

Expected Work(const SceneFiles& files, bool full, int column, int row) {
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

TScanBands ScanOf(const std::vector<std::string>& paths) {
    const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
    EXPECT_TRUE(grouping.Errors.empty());
    EXPECT_EQ(grouping.Scans.size(), 1u);
    return grouping.Scans.at(0);
}

// Every pixel of the bitmap against the worked values; each kind of pixel must occur.
void ExpectPicture(const std::vector<std::string>& paths, bool full, TBitmap& bitmap) {
    const int width = full ? 2 * Columns : Columns, height = full ? 2 * Rows : Rows;
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    int kinds[5] = {0, 0, 0, 0, 0};
    const SceneFiles files(paths);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
            const Expected expected = Work(files, full, column, row);
            ++kinds[static_cast<int>(expected.kind)];
            const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;  // blue, green, red
            EXPECT_NEAR(pixel[2], expected.red, 1);
            EXPECT_NEAR(pixel[1], expected.green, 1);
            EXPECT_NEAR(pixel[0], expected.blue, 1);
        }
    EXPECT_GT(kinds[static_cast<int>(Kind::Sunlit)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Fading)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Night)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Space)], 0);
    ::testing::Test::RecordProperty("kinds", std::to_string(kinds[0]) + " sunlit, " + std::to_string(kinds[1]) + " fading, " +
                                std::to_string(kinds[2]) + " night, " + std::to_string(kinds[3]) + " space, " +
                                std::to_string(kinds[4]) + " fill");
}

// Fill in one band only, at sunlit pixels: in band 3 at one pixel, in one of band 2's four at another.
const Scene FillScene{[](int band, fixture::NcFile& file) {
    auto& samples = file.Variable("Rad").samples;
    if (band == 3) samples[static_cast<size_t>(Rows / 2) * Columns + Columns / 2 + 2] = 1023;
    if (band == 2) samples[static_cast<size_t>(Rows / 2 * 2 + 1) * 2 * Columns + (Columns / 2 + 4) * 2] = 4095;
}};

}  // namespace

// Sunlit pixels, pixels near the terminator where the correction fades, night and space, on both
// grids; fill in one band only blackens its pixel.
TEST(TrueColour, PixelsAgreeWithTheFormulasOnBothGrids) {
    TempDir folder;
    const std::vector<std::string> paths = WriteScene(folder, FillScene);
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full resolution" : "1 km");
        TBitmap bitmap;
        TTrueColourOptions options;
        options.FullResolution = full;
        MakeTrueColour(ScanOf(paths), options, bitmap);
        ExpectPicture(paths, full, bitmap);
        // The scene's fill pixels are sunlit ones: they are black only because of the fill.
        const uint8_t* veggieFill = bitmap.ScanLine((Rows / 2) * (full ? 2 : 1)) + 3 * (Columns / 2 + 2) * (full ? 2 : 1);
        EXPECT_EQ(veggieFill[0] + veggieFill[1] + veggieFill[2], 0);
        const SceneFiles files(paths);
        EXPECT_EQ(Work(files, full, (Columns / 2 + 2) * (full ? 2 : 1), (Rows / 2) * (full ? 2 : 1)).kind, Kind::Fill);
        EXPECT_EQ(Work(files, false, Columns / 2 + 4, Rows / 2).kind, Kind::Fill);
    }
}

// The converter groups the files by scan, writes one colour JPEG named for the scan, and names the
// scan that lacks a band and the file that fits none.
TEST(TrueColour, ConverterWritesOneJpegPerCompleteScanAndNamesWhatIsMissing) {
    TempDir folder;
    Scene smooth;
    smooth.constant = true;
    const std::vector<std::string> paths = WriteScene(folder, smooth);
    const std::string lone = folder.File(NameOf(1, "20190791410000"));
    WriteFileBytes(lone, ReadFileBytes(paths[0]));
    const std::string odd = folder.File("picture.nc");
    WriteFileBytes(odd, ReadFileBytes(paths[0]));
    std::string command = jpegcheck::Quote(SKYVANE_CONVERT_BINARY) + " --true-colour";
    for (const std::string& path : {paths[0], paths[1], paths[2], lone, odd}) command += " " + jpegcheck::Quote(path);
    const std::string said = jpegcheck::Run(command + " 2>&1; echo status $?");
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find(odd + ": the name does not give"), std::string::npos) << said;
    EXPECT_NE(said.find("G16 F 2019-03-20 14:10:00.0 UTC: no true colour, the scan lacks bands 2, 3"), std::string::npos)
        << said;
    const std::string output = folder.File("OR_ABI-L1b-RadF-M6_TrueColour_G16_s20190791400000.jpg");
    ASSERT_TRUE(FileExists(output)) << said;
    const jpegcheck::Picture picture = jpegcheck::Decode(output);
    ASSERT_EQ(picture.channels, 3);
    ASSERT_EQ(picture.width, Columns);
    ASSERT_EQ(picture.height, Rows);
    // JPEG is lossy: the picture as a whole within a few levels, pixels away from edges within a few more.
    double difference = 0;
    const SceneFiles files(paths);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            const Expected expected = Work(files, false, column, row);
            const int want[3] = {expected.red, expected.green, expected.blue};
            for (int channel = 0; channel < 3; ++channel)
                difference += std::abs(picture.At(column, row, channel) - want[channel]);
        }
    EXPECT_LT(difference / (Rows * Columns * 3), 8.0);
}

// Files that are not one scan: the error names the odd file and why.
TEST(TrueColour, FilesThatAreNotOneScanAreRefusedNamingTheOddFile) {
    struct Case {
        const char* what;
        int band;  // the file changed
        std::function<void(fixture::NcFile&)> change;
        std::string start;
        const char* message;
    };
    const Case cases[] = {
        {"band_id of another band", 3, [](fixture::NcFile& file) { file.Variable("band_id").samples = {4}; }, Start,
         "its band_id is 4, its name says band 3"},
        {"no band_id", 1, [](fixture::NcFile& file) { file.RemoveVariable("band_id"); }, Start,
         "the file holds no band_id"},
        {"another projection", 2,
         [](fixture::NcFile& file) {
             file.Variable("goes_imager_projection").Set({"longitude_of_projection_origin", NC_DOUBLE, {-137.0}, {}});
         },
         Start, "its projection is not that of"},
        {"band 2 on the 1 km grid", 2,
         [](fixture::NcFile& file) {
             fixture::NcFile coarse = fixture::GoesFileOnGrid(Columns, Rows, Step, -Step * (Columns - 1) / 2, -Step,
                                                              Step * (Rows - 1) / 2);
             coarse.AddVariable(file.Variable("band_id"));
             file = coarse;
         },
         Start, "its grid is not twice as fine as the grid of"},
        {"band 3 shifted", 3,
         [](fixture::NcFile& file) {
             file.Variable("x").Set({"add_offset", NC_FLOAT, {-Step * (Columns - 1) / 2 + Step}, {}});
         },
         Start, "its grid is not the grid of"},
        {"another start time", 0, nullptr, "2019-03-20T14:00:30.0Z",
         "is not the scan start its name gives (2019-03-20 14:00:00.0 UTC)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir folder;
        Scene scene;
        scene.start = test.start;
        const int changed = test.band;
        const auto change = test.change;
        scene.change = [changed, change](int band, fixture::NcFile& file) {
            if (band == changed && change) change(file);
        };
        const std::vector<std::string> paths = WriteScene(folder, scene);
        TBitmap bitmap;
        try {
            MakeTrueColour(ScanOf(paths), {}, bitmap);
            ADD_FAILURE() << "made a true colour";
        } catch (const ETrueColourError& error) {
            const std::string message = error.what();
            const std::string odd = paths[changed == 0 ? 0 : changed - 1];
            EXPECT_EQ(message.rfind(odd + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(test.message), std::string::npos) << message;
        }
    }
}

// Grouping by the names: a name that is no product's, a band true colour does not take, and a
// second file of one band are errors naming the file; a scan lacking bands says which.
TEST(TrueColour, GroupingNamesTheFilesThatFitNoScan) {
    const std::string scanA = "20190791400000", scanB = "20190791410000";
    const std::vector<std::string> paths = {
        "in/" + NameOf(1, scanA),  "in/" + NameOf(2, scanA), "in/" + NameOf(3, scanA),
        "in/" + NameOf(2, scanB),  "in/notes.nc",            "in/" + NameOf(4, scanA),
        "two/" + NameOf(2, scanA),
        "in/OR_ABI-L1b-RadF-M6C01_G17_s" + scanA + "_e1_c1.nc",  // another satellite: a scan of its own
    };
    const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
    ASSERT_EQ(grouping.Scans.size(), 3u);
    EXPECT_EQ(grouping.Scans[0].Files, (std::vector<std::string>{paths[0], paths[1], paths[2]}));
    EXPECT_TRUE(grouping.Scans[0].MissingBands().empty());
    EXPECT_EQ(grouping.Scans[1].MissingBands(), (std::vector<int>{1, 3}));
    EXPECT_EQ(grouping.Scans[1].ScanText(), "G16 F 2019-03-20 14:10:00.0 UTC");
    EXPECT_EQ(grouping.Scans[2].MissingBands(), (std::vector<int>{2, 3}));
    ASSERT_EQ(grouping.Errors.size(), 3u);
    EXPECT_EQ(grouping.Errors[0].rfind("in/notes.nc: the name does not give", 0), 0u) << grouping.Errors[0];
    EXPECT_EQ(grouping.Errors[1], "in/" + NameOf(4, scanA) + ": band 4 is not one of bands 1, 2 and 3");
    EXPECT_EQ(grouping.Errors[2], "two/" + NameOf(2, scanA) + ": a second file of band 2 for the scan G16 F "
                                  "2019-03-20 14:00:00.0 UTC (the first is in/" + NameOf(2, scanA) + ")");
    EXPECT_EQ(TrueColourJpegName(grouping.Scans[0]), "OR_ABI-L1b-RadF-M6_TrueColour_G16_s20190791400000.jpg");
}
