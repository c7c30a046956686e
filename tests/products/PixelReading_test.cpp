// The pixel reader against values worked out on their own: counts read with netCDF-C, temperatures by
// the inverse Planck function, positions by the PUG's navigation equations (tests/support/WorkedValues.h).

#include "products/PixelReading.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/DamagedFiles.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace {

const std::string Band13 = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
const std::string Band4 = "OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";
const std::string Band13Resaved = "OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc";
const std::string Band7Fire = "OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc";
constexpr uint8_t Band13Index = 12;
constexpr uint8_t Band7Index = 6;
constexpr uint8_t Band4Index = 3;

std::string TestData(const std::string& name) { return std::string(SKYVANE_TEST_DATA) + "/" + name; }

struct Pixel {
    int column, row;
};
// Corners, the middle and a few scattered pixels, in different chunks of the 250 x 250 layout.
const Pixel RealPixels[] = {{0, 0}, {499, 499}, {250, 250}, {137, 412}, {401, 23}, {249, 250}};

void ExpectPosition(const worked::File& file, const Pixel& pixel, const TPixelReading& reading) {
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", pixel.column), file.ScanAngle("y", pixel.row),
                         latitude, longitude));
    EXPECT_EQ(reading.Place, TPixelPlace::OnTheEarth);
    EXPECT_NEAR(reading.Point.Latitude, latitude, 1e-6);
    EXPECT_NEAR(reading.Point.Longitude, longitude, 1e-6);
}

}  // namespace

// Real band-13 pixels drawn as the infrared band: the count as netCDF-C reads it, the brightness
// temperature of its radiance through the file's own Planck coefficients, and its place.
TEST(PixelReading, RealInfraredPixelsAgreeWithTheFileAndThePublishedFormulas) {
    const std::string path = TestData(Band13);
    const worked::File file(path);
    const double scale = file.FloatAttribute("Rad", "scale_factor");
    const double offset = file.FloatAttribute("Rad", "add_offset");
    const worked::Planck planck = worked::PlanckOf(file);
    TPixelReader reader({path, Band13Index, false, 500, 500});
    for (const Pixel& pixel : RealPixels) {
        SCOPED_TRACE(std::to_string(pixel.column) + ", " + std::to_string(pixel.row));
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(pixel.column, pixel.row, reading)) << reader.Error();
        const uint16_t count = file.Count(pixel.column, pixel.row);
        EXPECT_EQ(reading.Column, pixel.column);
        EXPECT_EQ(reading.Row, pixel.row);
        EXPECT_EQ(reading.Count, count);
        EXPECT_FALSE(reading.NoData);
        ASSERT_TRUE(reading.HasTemperature);
        EXPECT_NEAR(reading.Temperature, worked::BrightnessTemperature(planck, count * scale + offset), 1e-9);
        EXPECT_FALSE(reading.BuiltInPlanck);
        EXPECT_FALSE(reading.HasRadiance);
        ExpectPosition(file, pixel, reading);
    }
}

// The same file drawn stretched (its name gives no band) tells radiance instead; a visible band with
// kappa0 adds the reflectance factor.
TEST(PixelReading, OtherBandsTellRadianceAndTheReflectanceFactor) {
    struct Case {
        std::string name;
        uint8_t band;
        bool kappa0;
    };
    for (const Case& test : {Case{Band4, Band4Index, true}, Case{Band13, 0, false}}) {
        SCOPED_TRACE(test.name);
        const std::string path = TestData(test.name);
        const worked::File file(path);
        const double scale = file.FloatAttribute("Rad", "scale_factor");
        const double offset = file.FloatAttribute("Rad", "add_offset");
        TPixelReader reader({path, test.band, false, 500, 500});
        for (const Pixel& pixel : RealPixels) {
            TPixelReading reading;
            ASSERT_TRUE(reader.Read(pixel.column, pixel.row, reading)) << reader.Error();
            const uint16_t count = file.Count(pixel.column, pixel.row);
            const double radiance = count * scale + offset;
            EXPECT_EQ(reading.Count, count);
            EXPECT_FALSE(reading.HasTemperature);
            ASSERT_TRUE(reading.HasRadiance);
            EXPECT_NEAR(reading.Radiance, radiance, 1e-9);
            EXPECT_EQ(reading.Units, test.kappa0 ? "W m-2 sr-1 um-1" : "mW m-2 sr-1 (cm-1)-1");
            EXPECT_EQ(reading.HasReflectance, test.kappa0);
            if (test.kappa0) {
                EXPECT_NEAR(reading.Reflectance, file.Scalar("kappa0") * radiance, 1e-9);
            }
            ExpectPosition(file, pixel, reading);
        }
    }
}

// The re-saved file keeps its scan angles as floats without scale or offset.
TEST(PixelReading, FloatScanAnglesGiveThePlaceAsWell) {
    const std::string path = TestData(Band13Resaved);
    const worked::File file(path);
    TPixelReader reader({path, Band13Index, false, 500, 500});
    for (const Pixel& pixel : RealPixels) {
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(pixel.column, pixel.row, reading)) << reader.Error();
        EXPECT_EQ(reading.Count, file.Count(pixel.column, pixel.row));
        ExpectPosition(file, pixel, reading);
    }
}

// Fill counts say "no data" and nothing of radiance or temperature; the place is still told.
TEST(PixelReading, FillCountsHaveNoData) {
    TempDir folder;
    struct Case {
        const char* what;
        int fillValue;
        int sample;
        bool noData;
    };
    const Case cases[] = {
        {"the usual fill value", 4095, 4095, true},
        {"a count above it", 4095, 4200, true},
        {"a fill value of its own", 1000, 1000, true},
        {"the largest valid count", 4095, 4094, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fixture::NcFile file = fixture::GoesFileOnGrid(6, 4, 5.6e-05, -0.000140, -5.6e-05, 0.000084);
        file.Variable("Rad").Set({"_FillValue", NC_SHORT, {static_cast<double>(test.fillValue)}, {}});
        file.Variable("Rad").samples[1 * 6 + 2] = static_cast<int16_t>(test.sample);
        const std::string path = folder.File("fill.nc");
        file.Write(path);
        for (uint8_t band : {Band13Index, uint8_t{1}}) {
            TPixelReader reader({path, band, false, 6, 4});
            TPixelReading reading;
            ASSERT_TRUE(reader.Read(2, 1, reading)) << reader.Error();
            EXPECT_EQ(reading.Count, worked::File(path).Count(2, 1));
            EXPECT_EQ(reading.NoData, test.noData);
            EXPECT_EQ(reading.HasTemperature, !test.noData && band == Band13Index);
            EXPECT_EQ(reading.HasRadiance, !test.noData && band != Band13Index);
            EXPECT_EQ(reading.Place, TPixelPlace::OnTheEarth);
        }
    }
}

// A scale so large that the inverse Planck function gives infinite kelvin: the reading tells the
// radiance and no temperature.
TEST(PixelReading, ACountWithoutAFiniteTemperatureTellsTheRadiance) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_huge.nc");
    fixture::NcFile goes = fixture::GoesFile(40, 2);
    goes.Variable("Rad").Set({"scale_factor", NC_FLOAT, {3e38}, {}});
    goes.Write(path);
    const worked::File file(path);
    TPixelReader reader({path, Band13Index, false, 40, 2});
    TPixelReading reading;
    ASSERT_TRUE(reader.Read(20, 0, reading)) << reader.Error();
    const double radiance = file.Count(20, 0) * file.FloatAttribute("Rad", "scale_factor") +
                            file.FloatAttribute("Rad", "add_offset");
    ASSERT_FALSE(std::isfinite(worked::BrightnessTemperature(worked::Band13, radiance)));
    EXPECT_FALSE(reading.HasTemperature);
    ASSERT_TRUE(reading.HasRadiance);
    EXPECT_DOUBLE_EQ(reading.Radiance, radiance);
    EXPECT_EQ(ReadingText(reading).find("inf"), std::string::npos) << ReadingText(reading);
}

// Counts whose radiance is 0 or below are drawn white with no temperature: the reading tells their
// radiance instead (band 13's offset is -1.6443, so counts up to 35 lie below 0).
TEST(PixelReading, AnInfraredCountWithoutPositiveRadianceTellsTheRadiance) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_cold.nc");
    fixture::GoesFile(40, 2).Write(path);
    const worked::File file(path);
    TPixelReader reader({path, Band13Index, false, 40, 2});
    for (int column : {0, 35, 36, 39}) {
        SCOPED_TRACE(column);
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(column, 0, reading)) << reader.Error();
        const double radiance = file.Count(column, 0) * file.FloatAttribute("Rad", "scale_factor") +
                                file.FloatAttribute("Rad", "add_offset");
        EXPECT_EQ(reading.HasTemperature, radiance > 0);
        EXPECT_EQ(reading.HasRadiance, radiance <= 0);
        if (radiance > 0) {
            EXPECT_NEAR(reading.Temperature, worked::BrightnessTemperature(worked::Band13, radiance), 1e-9);
        } else {
            EXPECT_NEAR(reading.Radiance, radiance, 1e-9);
        }
    }
}

// A grid wider than the Earth's disk: its corners look into space, its middle at the nadir.
TEST(PixelReading, PixelsInSpaceAreOffTheEarth) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_disk.nc");
    fixture::GoesFileOnGrid(9, 9, 0.04, -0.16, -0.04, 0.16).Write(path);
    const worked::File file(path);
    TPixelReader reader({path, Band13Index, false, 9, 9});
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 9; ++column) {
            SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
            TPixelReading reading;
            ASSERT_TRUE(reader.Read(column, row, reading)) << reader.Error();
            double latitude = 0, longitude = 0;
            const bool seen = LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", column),
                                       file.ScanAngle("y", row), latitude, longitude);
            EXPECT_EQ(reading.Place, seen ? TPixelPlace::OnTheEarth : TPixelPlace::OffTheEarth);
            if (seen) {
                EXPECT_NEAR(reading.Point.Latitude, latitude, 1e-6);
                EXPECT_NEAR(reading.Point.Longitude, longitude, 1e-6);
            }
        }
    TPixelReading corner, middle;
    ASSERT_TRUE(reader.Read(0, 0, corner));
    ASSERT_TRUE(reader.Read(4, 4, middle));
    EXPECT_EQ(corner.Place, TPixelPlace::OffTheEarth);
    EXPECT_NE(ReadingText(corner).find("off the Earth"), std::string::npos);
    EXPECT_EQ(middle.Place, TPixelPlace::OnTheEarth);
}

// A plain rows/columns file and a classic-format GOES file are read a value at a time through the
// library; the plain one tells column, row and count only.
TEST(PixelReading, FilesOutsideTheChunkedLayoutAreReadThroughTheLibrary) {
    TempDir folder;
    const std::string plain = folder.File("OR_ABI-L1b-RadF-M3C13_plain.nc");
    fixture::PlainFile(7, 5, "Rad").Write(plain);
    fixture::NcFile classic = fixture::GoesFileOnGrid(7, 5, 5.6e-05, -0.000168, -5.6e-05, 0.000112);
    classic.netcdf4 = false;
    // Counts of cloud and ground, well above those of no positive radiance.
    for (int16_t& sample : classic.Variable("Rad").samples) sample = static_cast<int16_t>(sample + 1000);
    const std::string goes = folder.File("OR_ABI-L1b-RadF-M3C13_classic.nc");
    classic.Write(goes);
    for (const std::string& path : {plain, goes}) {
        SCOPED_TRACE(path);
        const bool isPlain = path == plain;
        TPixelReader reader({path, Band13Index, false, 7, 5});
        for (const Pixel& pixel : {Pixel{0, 0}, Pixel{6, 4}, Pixel{3, 2}}) {
            TPixelReading reading;
            ASSERT_TRUE(reader.Read(pixel.column, pixel.row, reading)) << reader.Error();
            EXPECT_EQ(reading.Count, worked::File(path).Count(pixel.column, pixel.row));
            EXPECT_EQ(reading.HasTemperature, !isPlain);
            EXPECT_FALSE(reading.HasRadiance);
            EXPECT_EQ(reading.Place, isPlain ? TPixelPlace::Unknown : TPixelPlace::OnTheEarth);
            if (isPlain) {
                EXPECT_EQ(ReadingText(reading), "column " + std::to_string(pixel.column) + ", row " +
                                                    std::to_string(pixel.row) + ", count " +
                                                    std::to_string(reading.Count));
            }
        }
    }
}

// Closed, the reader holds nothing of the file; the next read opens it again through the same checks,
// and a file that is gone or is no longer the picture is named with its cause.
TEST(PixelReading, ClosedTheFileIsFreeAndTheNextReadOpensItAgain) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_again.nc");
    fixture::GoesFileOnGrid(6, 4, 5.6e-05, -0.000140, -5.6e-05, 0.000084).Write(path);
    TPixelReader reader({path, Band13Index, false, 6, 4});
    TPixelReading reading;
    ASSERT_TRUE(reader.Read(5, 3, reading));
    EXPECT_TRUE(reader.IsOpen());
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    ASSERT_TRUE(reader.Read(5, 3, reading));
    EXPECT_EQ(reading.Count, worked::File(path).Count(5, 3));

    EXPECT_FALSE(reader.Read(6, 3, reading));
    EXPECT_EQ(reader.Error(), "the pixel 6, 3 lies outside the 6 x 4 picture");

    reader.Close();
    fixture::GoesFile(6, 5).Write(path);
    EXPECT_FALSE(reader.Read(1, 1, reading));
    EXPECT_EQ(reader.Error(), "it no longer holds the picture that was converted: 6 x 5, not 6 x 4");
    std::remove(path.c_str());
    EXPECT_FALSE(reader.Read(1, 1, reading));
    EXPECT_EQ(reader.Error(), "no such file");
    WriteFileBytes(path, "not a netcdf file at all");
    EXPECT_FALSE(reader.Read(1, 1, reading));
    EXPECT_EQ(reader.Error(), "not a NetCDF file");
}

// The pixel nearest a point: found back from the place of real pixels worked out by the PUG's
// equations; a point the satellite does not see, or one beyond the picture, is refused with why.
TEST(PixelReading, NearestPixelToAPoint) {
    const std::string path = TestData(Band13);
    const worked::File file(path);
    const worked::Projection projection = worked::ProjectionOf(file);
    TPixelReader reader({path, Band13Index, false, 500, 500});
    for (const Pixel& pixel : RealPixels) {
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(LatLonOf(projection, file.ScanAngle("x", pixel.column), file.ScanAngle("y", pixel.row), latitude,
                             longitude));
        int column = -1, row = -1;
        ASSERT_TRUE(reader.Nearest({latitude, longitude}, column, row)) << reader.Error();
        EXPECT_EQ(column, pixel.column);
        EXPECT_EQ(row, pixel.row);
    }
    int column = 0, row = 0;
    EXPECT_FALSE(reader.Nearest({0.0, 43.0}, column, row));
    EXPECT_EQ(reader.Error(), "0.0000,43.0000 is off the Earth as this satellite sees it (longitude -137.00)");
    EXPECT_FALSE(reader.Nearest({0.0, -137.0}, column, row));
    EXPECT_EQ(reader.Error(), "0.0000,-137.0000 lies outside the picture");
}

// The reader takes a file on the same terms as the conversion: a chunk that no longer inflates is a
// read error for the pixels in it, and data stored outside the file is never read.
TEST(PixelReading, DamagedChunksAndOutsideDataAreRefused) {
    TempDir folder;
    const std::string path = folder.File("OR_ABI-L1b-RadF-M3C13_chunk.nc");
    fixture::NcFile file = fixture::GoesFile(90, 100);
    file.Variable("Rad").chunkSizes = {10, 30};
    file.Write(path);
    damaged::DamageRadChunk(path, 6, 1);
    TPixelReader reader({path, Band13Index, false, 90, 100});
    TPixelReading reading;
    // Chunk row 6, column 1 of a 10 x 3 grid of chunks.
    EXPECT_FALSE(reader.Read(45, 65, reading));
    EXPECT_EQ(reader.Error(), "the data cannot be read: chunk 19 is damaged");
    ASSERT_TRUE(reader.Read(75, 65, reading)) << reader.Error();
    EXPECT_EQ(reading.Count, worked::File(path).Count(75, 65));

    const std::string secret = folder.File("secret");
    WriteFileBytes(secret, std::string(16 * 64, '\x7f'));
    const std::string outside = folder.File("OR_ABI-L1b-RadF-M3C13_outside.nc");
    hostile::WriteExternallyStoredRad(outside, secret);
    TPixelReader refused({outside, Band13Index, false, 64, 16});
    EXPECT_FALSE(refused.Read(3, 3, reading));
    EXPECT_EQ(refused.Error(), "the image data is stored outside the file");
}

// The Kincade fire on GOES-17's 14-bit band 7 (2019-10-27 20:00 UTC): its hottest counts lie far
// above 4095 yet within the file's valid range, so they are data, told in kelvin through the file's
// own coefficients.
TEST(PixelReading, FireCountsAboveTwelveBitsHaveTheirTemperature) {
    const std::string path = TestData(Band7Fire);
    const worked::File file(path);
    const worked::Planck planck = worked::PlanckOf(file);
    const double scale = file.FloatAttribute("Rad", "scale_factor");
    const double offset = file.FloatAttribute("Rad", "add_offset");
    TPixelReader reader({path, Band7Index, false, 500, 500});
    int column = -1, row = -1;
    ASSERT_TRUE(reader.Nearest({38.7124, -122.6929}, column, row)) << reader.Error();
    // The fire itself and its neighbours, hot and cooler.
    for (const Pixel& pixel : {Pixel{column, row}, Pixel{column + 1, row}, Pixel{column, row + 1}, Pixel{0, 0}}) {
        SCOPED_TRACE(std::to_string(pixel.column) + ", " + std::to_string(pixel.row));
        const uint16_t count = file.Count(pixel.column, pixel.row);
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(pixel.column, pixel.row, reading)) << reader.Error();
        EXPECT_EQ(reading.Count, count);
        EXPECT_FALSE(reading.NoData);
        ASSERT_TRUE(reading.HasTemperature);
        EXPECT_FALSE(reading.BuiltInPlanck);
        EXPECT_NEAR(reading.Temperature, worked::BrightnessTemperature(planck, count * scale + offset), 1e-9);
    }
    EXPECT_GT(file.Count(column, row), 4095);
}

// "No data" is the file's fill value or a count outside its valid range, whatever the bit depth;
// where the file has no Planck coefficients the built-in ones are used and the reading says so.
TEST(PixelReading, NoDataIsTheFillValueOrOutsideTheValidRange) {
    TempDir folder;
    struct Case {
        const char* what;
        int fill, low, high, sample;
        bool noData;
    };
    const Case cases[] = {
        {"14 bits: the fill value", 16383, 0, 16382, 16383, true},
        {"14 bits: the largest valid count", 16383, 0, 16382, 16382, false},
        {"14 bits: a count above 4095", 16383, 0, 16382, 12294, false},
        {"14 bits: beyond the valid range", 16383, 0, 16382, 16390, true},
        {"12 bits: below a raised valid range", 4095, 40, 4094, 39, true},
        {"12 bits: its lowest valid count", 4095, 40, 4094, 40, false},
        {"10 bits: above the valid range", 1023, 0, 1022, 1022 + 1, true},
        {"10 bits: above 1023 and not the fill", 1023, 0, 1022, 2000, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fixture::NcFile file = fixture::GoesFileOnGrid(6, 4, 5.6e-05, -0.000140, -5.6e-05, 0.000084);
        file.Variable("Rad")
            .Set({"_FillValue", NC_SHORT, {static_cast<double>(test.fill)}, {}})
            .Set({"valid_range", NC_SHORT, {static_cast<double>(test.low), static_cast<double>(test.high)}, {}});
        file.Variable("Rad").samples[1 * 6 + 2] = static_cast<int16_t>(test.sample);
        const std::string path = folder.File("range.nc");
        file.Write(path);
        const worked::File written(path);
        const uint16_t count = written.Count(2, 1);
        ASSERT_EQ(count, test.sample);
        TPixelReader reader({path, Band13Index, false, 6, 4});
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(2, 1, reading)) << reader.Error();
        EXPECT_EQ(reading.NoData, test.noData);
        EXPECT_EQ(reading.HasTemperature, !test.noData);
        EXPECT_FALSE(reading.HasRadiance);
        if (!test.noData) {
            const double radiance =
                count * written.FloatAttribute("Rad", "scale_factor") + written.FloatAttribute("Rad", "add_offset");
            EXPECT_NEAR(reading.Temperature, worked::BrightnessTemperature(worked::Band13, radiance), 1e-9);
            EXPECT_TRUE(reading.BuiltInPlanck);
            EXPECT_NE(ReadingText(reading).find(" K, by the built-in Planck constants"), std::string::npos)
                << ReadingText(reading);
        } else {
            EXPECT_NE(ReadingText(reading).find(", no data"), std::string::npos) << ReadingText(reading);
        }
    }
}

namespace {

// The real band-13 scan copied, with something of its navigation rewritten through netCDF-C.
std::string RewrittenBand13(const TempDir& folder, const std::function<void(int file)>& rewrite) {
    const std::string path = folder.File("OR_ABI-L1b-RadM1-M6C13_G17_bogus.nc");
    WriteFileBytes(path, ReadFileBytes(TestData(Band13)));
    int file = 0;
    if (nc_open(path.c_str(), NC_WRITE, &file) != NC_NOERR) throw std::runtime_error("nc_open " + path);
    nc_redef(file);
    rewrite(file);
    nc_close(file);
    return path;
}

std::function<void(int)> Attribute(const char* variable, const char* name, nc_type type, double value) {
    return [=](int file) {
        int id = 0;
        if (nc_inq_varid(file, variable, &id) != NC_NOERR || nc_del_att(file, id, name) != NC_NOERR ||
            nc_put_att_double(file, id, name, type, 1, &value) != NC_NOERR)
            throw std::runtime_error(std::string("rewrite ") + variable + ":" + name);
    };
}

}  // namespace

// A grid whose numbers are finite but meaningless finds some pixel for any point; no pixel is
// given for a point, and no place for a pixel, unless the pixel lies where it is said to.
TEST(PixelReading, BogusNavigationGivesNoPixelAndNoPlace) {
    auto both = [](double axis) {
        return [=](int file) {
            Attribute("goes_imager_projection", "semi_major_axis", NC_DOUBLE, axis)(file);
            Attribute("goes_imager_projection", "semi_minor_axis", NC_DOUBLE, axis)(file);
        };
    };
    const struct {
        const char* what;
        std::function<void(int)> rewrite;
    } cases[] = {
        {"semi-axes of 1e200", both(1e200)},
        {"semi-axes of 1e-300", both(1e-300)},
        {"an x scale_factor of NaN", Attribute("x", "scale_factor", NC_FLOAT, std::nan(""))},
        {"an x scale_factor of 0", Attribute("x", "scale_factor", NC_FLOAT, 0.0)},
        {"an x scale_factor of 3e38", Attribute("x", "scale_factor", NC_FLOAT, 3e38)},
        {"random x values",
         [](int file) {
             nc_enddef(file);
             int x = 0;
             std::vector<short> values(500);
             unsigned state = 12345;
             for (short& value : values) value = static_cast<short>((state = state * 1103515245u + 12345u) >> 17);
             if (nc_inq_varid(file, "x", &x) != NC_NOERR || nc_put_var_short(file, x, values.data()) != NC_NOERR)
                 throw std::runtime_error("rewrite x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string path = RewrittenBand13(folder, c.rewrite);
        TPixelReader reader({path, Band13Index, false, 500, 500});
        int column = -1, row = -1;
        EXPECT_FALSE(reader.Nearest({38.5, -122.7}, column, row)) << "column " << column << ", row " << row;
        EXPECT_EQ(reader.Error().rfind("the file's fixed grid cannot find 38.5000,-122.7000: ", 0), 0u) << reader.Error();
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(147, 177, reading)) << reader.Error();
        EXPECT_EQ(reading.Count, worked::File(path).Count(147, 177));
        EXPECT_EQ(reading.Place, TPixelPlace::Unknown);
    }
    // The copy as it was finds the pixel the published equations put the point in.
    TempDir folder;
    const std::string path = RewrittenBand13(folder, [](int) {});
    const worked::File file(path);
    TPixelReader reader({path, Band13Index, false, 500, 500});
    int column = -1, row = -1;
    ASSERT_TRUE(reader.Nearest({38.5, -122.7}, column, row)) << reader.Error();
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", column), file.ScanAngle("y", row), latitude,
                         longitude));
    EXPECT_NEAR(latitude, 38.5, 0.02);
    EXPECT_NEAR(longitude, -122.7, 0.02);
}

// A double Rad whose fill value no 32-bit integer holds: that fill value matches no count.
TEST(PixelReading, AFillValueBeyondAnyIntegerMatchesNoCount) {
    TempDir folder;
    fixture::NcFile file = fixture::GoesFileOnGrid(6, 4, 5.6e-05, -0.000140, -5.6e-05, 0.000084);
    file.Variable("Rad").type = NC_DOUBLE;
    file.Variable("Rad").Set({"_FillValue", NC_DOUBLE, {1e300}, {}});
    const std::string path = folder.File("fill.nc");
    file.Write(path);
    TPixelReader reader({path, uint8_t{1}, false, 6, 4});
    TPixelReading reading;
    ASSERT_TRUE(reader.Read(0, 0, reading)) << reader.Error();
    EXPECT_EQ(reading.Count, worked::File(path).Count(0, 0));
    EXPECT_EQ(reading.Count, 0);
    EXPECT_FALSE(reading.NoData);
    EXPECT_TRUE(reading.HasRadiance);
}

// A point asked for is named whole in the reason, however many digits it takes.
TEST(PixelReading, APointAskedForIsNamedWhole) {
    TPixelReader reader({TestData(Band13), Band13Index, false, 500, 500});
    int column = -1, row = -1;
    EXPECT_FALSE(reader.Nearest({38.5, 1e300}, column, row));
    std::ostringstream longitude;
    longitude << std::fixed << std::setprecision(4) << 1e300;
    ASSERT_GT(longitude.str().size(), 300u);
    EXPECT_NE(reader.Error().find("38.5000," + longitude.str()), std::string::npos) << reader.Error();
}

// The readout in less room leaves out whole parts, least important first: the radiance, then the
// count, then column and row, then the place; never a word cut. Widths in characters.
TEST(PixelReading, TheReadoutLeavesOutItsLeastImportantPartsFirst) {
    TPixelReading infrared;
    infrared.Column = 147;
    infrared.Row = 177;
    infrared.Count = 2189;
    infrared.HasTemperature = true;
    infrared.Temperature = 295.99;
    infrared.Place = TPixelPlace::OnTheEarth;
    infrared.Point = {38.5, -122.6923};
    TPixelReading visible;
    visible.Column = 10;
    visible.Row = 20;
    visible.Count = 300;
    visible.HasRadiance = true;
    visible.Radiance = 12.3456;
    visible.Units = "W m-2 sr-1 um-1";
    visible.HasReflectance = true;
    visible.Reflectance = 0.5;
    visible.Place = TPixelPlace::OffTheEarth;
    // Each reading's texts from the whole one down: in exactly a text's width that text shows, in
    // one less the next.
    struct Ladder {
        const TPixelReading* reading;
        std::vector<std::string> texts;
    };
    const std::string infraredWhole = "column 147, row 177, count 2189, 295.99 K, latitude 38.5000, longitude -122.6923";
    const std::string visibleWhole =
        "column 10, row 20, count 300, radiance 12.3456 W m-2 sr-1 um-1, reflectance factor 0.5000, off the Earth";
    const Ladder ladders[] = {
        {&infrared,
         {infraredWhole, "column 147, row 177, 295.99 K, latitude 38.5000, longitude -122.6923",
          "295.99 K, latitude 38.5000, longitude -122.6923", "295.99 K", ""}},
        {&visible,
         {visibleWhole, "column 10, row 20, count 300, reflectance factor 0.5000, off the Earth",
          "column 10, row 20, reflectance factor 0.5000, off the Earth", "reflectance factor 0.5000, off the Earth",
          "reflectance factor 0.5000", ""}},
    };
    const auto characters = [](const std::string& text) { return static_cast<int>(text.size()); };
    for (const Ladder& ladder : ladders) {
        EXPECT_EQ(ReadingTextWithin(*ladder.reading, 1000, characters), ladder.texts.front());
        for (size_t step = 0; step + 1 < ladder.texts.size(); ++step) {
            const int width = static_cast<int>(ladder.texts[step].size());
            SCOPED_TRACE(ladder.texts[step]);
            EXPECT_EQ(ReadingTextWithin(*ladder.reading, width, characters), ladder.texts[step]);
            EXPECT_EQ(ReadingTextWithin(*ladder.reading, width - 1, characters), ladder.texts[step + 1]);
        }
    }
    EXPECT_EQ(ReadingText(infrared), infraredWhole);
    EXPECT_EQ(ReadingText(visible), visibleWhole);
}
