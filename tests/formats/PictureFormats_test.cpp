// The converter's GeoTIFF and PNG, read back by GDAL's command-line tools as an independent reader:
// the fixed grid's projection, the pixel and value at points of the Earth against --value-at, a warp
// to latitude and longitude, and the greys against the picture the window road draws.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "road/Conversion.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/ReadingLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace {

const std::string Band13 = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
const std::string Band4 = "OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";
const std::string Band7Fire = "OR_ABI-L1b-RadM1-M6C07_G17_s20193002000275_e20193002000344_c20193002000390.nc";
const std::string Conus = "OR_ABI-L1b-RadC-M6C07_G16_s20200040316182_e20200040318566_c20200040319022.nc";

std::string TestData(const std::string& name) { return std::string(SKYVANE_TEST_DATA) + "/" + name; }
std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// What a shell command printed on standard output, and whether it succeeded.
struct ShellRun {
    bool ok = false;
    std::string output;
};
ShellRun Shell(const std::string& command) {
    ShellRun run;
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, read);
    run.ok = ::pclose(pipe) == 0;
    return run;
}

ShellRun Convert(const std::string& arguments) { return Shell(std::string(SKYVANE_CONVERT_BINARY) + " " + arguments); }

// The picture's first band as GDAL decodes it, as raw bytes.
std::string Decoded(const std::string& picture, const TempDir& folder) {
    const std::string raw = folder.File("decoded.bin");
    if (!Shell("gdal_translate -q -b 1 -of ENVI '" + picture + "' '" + raw + "'").ok) return {};
    return ReadFileBytes(raw);
}

// The greys of the picture the window road draws for `path` as band `bandIndex`, row by row.
std::string PictureGreys(const std::string& path, uint8_t bandIndex) {
    TNetCDF netcdf;
    if (!netcdf.Open(path)) return {};
    netcdf.SetBandIndex(bandIndex);
    netcdf.SelectVariable("Rad");
    const int width = netcdf.Width(), height = netcdf.Height();
    std::vector<int16_t> samples(static_cast<std::size_t>(width) * height);
    if (samples.empty() || !netcdf.ReadData(samples.data())) return {};
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    PrepareDisplayBitmap(bitmap, width, height);
    RenderSamples(netcdf.BandIndex(), samples.data(), width, height, BuiltGreyTable(netcdf), bitmap);
    std::string greys;
    for (int row = 0; row < height; ++row) greys.append(reinterpret_cast<const char*>(bitmap.ScanLine(row)), width);
    return greys;
}

struct Location {
    int column = -1, row = -1;
    double value = NAN;
};
// gdallocationinfo's pixel and value at `x` `y`: a longitude and latitude with -wgs84, else a pixel.
Location LocationInfo(const std::string& picture, double x, double y, bool wgs84) {
    char point[96];
    std::snprintf(point, sizeof point, "%.8f %.8f", x, y);
    const ShellRun run = Shell("gdallocationinfo " + std::string(wgs84 ? "-wgs84 " : "") + "'" + picture + "' " + point);
    Location location;
    const std::size_t at = run.output.find("Location: (");
    if (at != std::string::npos) std::sscanf(run.output.c_str() + at, "Location: (%dP,%dL)", &location.column, &location.row);
    const std::size_t value = run.output.find("Value: ");
    if (value != std::string::npos) location.value = std::strtod(run.output.c_str() + value + 7, nullptr);
    return location;
}

}  // namespace

// The grey GeoTIFF and the PNG hold exactly the picture the JPEG is encoded from, an infrared band
// through its table and a stretched one alike.
TEST(PictureFormats, GreyGeoTiffAndPngHoldThePicturesGreysExactly) {
    TempDir folder;
    struct Case {
        std::string name;
        uint8_t band;
    };
    for (const Case& test : {Case{Band13, 12}, Case{Band4, 3}}) {
        SCOPED_TRACE(test.name);
        const std::string greys = PictureGreys(TestData(test.name), test.band);
        ASSERT_EQ(greys.size(), 500u * 500u);
        for (const std::string format : {"geotiff", "png"}) {
            ASSERT_TRUE(Convert("-q --band-from-file --format " + format + " -o '" + folder.Path() + "' '" +
                                TestData(test.name) + "'")
                            .ok);
            const std::string picture = folder.File(Stem(test.name) + (format == "png" ? ".png" : ".tif"));
            EXPECT_TRUE(Decoded(picture, folder) == greys) << format << " differs from the picture";
        }
    }
}

// gdalinfo reads the fixed grid as a geostationary projection sweeping about x, the layout GIS
// programs open at once, no data, and the band, time and units.
TEST(PictureFormats, GdalReadsTheFixedGridTheLayoutAndTheMetadata) {
    TempDir folder;
    ASSERT_TRUE(Convert("-q --band-from-file --format geotiff -o '" + folder.Path() + "' '" + TestData(Conus) + "'").ok);
    const ShellRun told = Shell("(" + std::string(SKYVANE_CONVERT_BINARY) + " --band-from-file --format geotiff --values -o '" +
                                folder.Path() + "' '" + TestData(Band13) + "' 2>&1)");
    ASSERT_TRUE(told.ok);
    EXPECT_NE(told.output.find("band 13 (from band_id), brightness temperature (K)"), std::string::npos) << told.output;
    const std::string greys = folder.File(Stem(Conus) + ".tif");
    const std::string values = folder.File(Stem(Band13) + ".tif");
    ASSERT_TRUE(FileExists(values));
    const worked::File conus(TestData(Conus));
    const double longitude = conus.Attribute("goes_imager_projection", "longitude_of_projection_origin");
    const double height = conus.Attribute("goes_imager_projection", "perspective_point_height");
    char projection[128];
    std::snprintf(projection, sizeof projection, "+proj=geos +lon_0=%g +h=%.0f", longitude, height);

    const std::string info = Shell("gdalinfo '" + greys + "'").output;
    for (const std::string& expected :
         {std::string("Geostationary Satellite (Sweep X)"), std::string(projection), std::string("+sweep=x"),
          std::string("Size is 2500, 1500"), std::string("Block=256x256 Type=Byte"), std::string("COMPRESSION=DEFLATE"),
          std::string("Overviews: 1250x750, 625x375, 313x188"), std::string("NoData Value=0"), std::string("band=7"),
          std::string("time=2020-01-04T03:16:18.2Z")})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;

    const std::string valueInfo = Shell("gdalinfo '" + values + "'").output;
    for (const char* expected : {"Type=Float32", "NoData Value=nan", "Unit Type: K", "band=13",
                                       "quantity=brightness temperature"})
        EXPECT_NE(valueInfo.find(expected), std::string::npos) << expected << "\n" << valueInfo;
}

// Twenty points of the Earth: GDAL finds in the GeoTIFF of values the pixel that --value-at names
// and the value it tells (kelvin through the file's coefficients), and in the GeoTIFF of greys the
// pixel's grey; the Kincade fire's count above 4095 is a temperature there too.
TEST(PictureFormats, GdalFindsThePixelAndValueThatValueAtTells) {
    TempDir folder;
    const std::string physicalFolder = folder.File("values");
    ASSERT_EQ(::mkdir(physicalFolder.c_str(), 0755), 0);
    for (const std::string& name : {Band13, Band7Fire}) {
        ASSERT_TRUE(Convert("-q --band-from-file --format geotiff -o '" + folder.Path() + "' '" + TestData(name) + "'").ok);
        ASSERT_TRUE(Convert("-q --band-from-file --format geotiff --values -o '" + physicalFolder + "' '" +
                            TestData(name) + "'")
                        .ok);
    }
    const worked::File file(TestData(Band13));
    const worked::Projection projection = worked::ProjectionOf(file);
    const std::string greys = PictureGreys(TestData(Band13), 12);
    for (int row = 13; row < 500; row += 125)
        for (int column = 7; column < 500; column += 123) {
            SCOPED_TRACE(std::to_string(column) + ", " + std::to_string(row));
            double latitude = 0, longitude = 0;
            ASSERT_TRUE(LatLonOf(projection, file.ScanAngle("x", column), file.ScanAngle("y", row), latitude, longitude));
            char point[64];
            std::snprintf(point, sizeof point, "%.6f,%.6f", latitude, longitude);
            const ShellRun read = Convert("--band-from-file --value-at " + std::string(point) + " '" + TestData(Band13) + "'");
            ASSERT_TRUE(read.ok);
            const ValueLine value = ParseValueLine(read.output.substr(0, read.output.find('\n')));
            EXPECT_EQ(value.column, column);
            EXPECT_EQ(value.row, row);

            const Location physical = LocationInfo(physicalFolder + "/" + Stem(Band13) + ".tif", longitude, latitude, true);
            EXPECT_EQ(physical.column, value.column);
            EXPECT_EQ(physical.row, value.row);
            ASSERT_TRUE(value.hasTemperature);
            EXPECT_NEAR(physical.value, value.temperature, 0.0051);
            const Location grey = LocationInfo(folder.File(Stem(Band13) + ".tif"), longitude, latitude, true);
            EXPECT_EQ(grey.column, column);
            EXPECT_EQ(grey.row, row);
            EXPECT_EQ(grey.value, static_cast<uint8_t>(greys[static_cast<std::size_t>(row) * 500 + column]));
        }

    const ShellRun fire = Convert("--band-from-file --value-at 38.7124,-122.6929 '" + TestData(Band7Fire) + "'");
    const ValueLine hot = ParseValueLine(fire.output);
    ASSERT_TRUE(hot.hasTemperature) << fire.output;
    EXPECT_GT(hot.count, 4095);
    const Location burning = LocationInfo(physicalFolder + "/" + Stem(Band7Fire) + ".tif", -122.6929, 38.7124, true);
    EXPECT_EQ(burning.column, hot.column);
    EXPECT_EQ(burning.row, hot.row);
    EXPECT_NEAR(burning.value, hot.temperature, 0.0051);
}

// Warped to latitude and longitude, a CONUS scan puts Point Reyes (38.0 N, 123.0 W) within a pixel
// of the one --value-at finds there.
TEST(PictureFormats, AWarpToLatitudeAndLongitudePutsPointReyesWithinAPixel) {
    TempDir folder;
    ASSERT_TRUE(Convert("-q --band-from-file --format geotiff --values -o '" + folder.Path() + "' '" + TestData(Conus) +
                        "'")
                    .ok);
    const std::string values = folder.File(Stem(Conus) + ".tif");
    const std::string warped = folder.File("warped.tif");
    ASSERT_TRUE(Shell("gdalwarp -q -t_srs EPSG:4326 -tr 0.01 0.01 -te -124 37 -122 39 -r near '" + values + "' '" +
                      warped + "'")
                    .ok);
    const ShellRun read = Convert("--band-from-file --value-at 38.0,-123.0 '" + TestData(Conus) + "'");
    const ValueLine reyes = ParseValueLine(read.output);
    ASSERT_TRUE(reyes.hasTemperature) << read.output;
    const Location there = LocationInfo(warped, -123.0, 38.0, true);
    ASSERT_FALSE(std::isnan(there.value));
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Location source = LocationInfo(values, reyes.column + dx + 0.5, reyes.row + dy + 0.5, false);
            near = near || std::fabs(source.value - there.value) < 1e-4;
        }
    EXPECT_TRUE(near) << "the warped value " << there.value << " is none of the pixels around " << reyes.column << ", "
                      << reyes.row;
}

// What cannot be done is refused as a usage error; a file with no fixed grid gets no GeoTIFF, with
// its cause and nothing left behind, while its PNG is written.
TEST(PictureFormats, WhatCannotBeWrittenIsRefusedWithItsCause) {
    TempDir folder;
    for (const char* arguments : {"--format gif", "--values", "--format png --values",
                                        "--format geotiff --value-at 38,-123", "--format"}) {
        SCOPED_TRACE(arguments);
        const int status = std::system((std::string(SKYVANE_CONVERT_BINARY) + " " + arguments + " '" +
                                        TestData(Band13) + "' >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
    const std::string plain = folder.File("plain.nc");
    fixture::PlainFile(20, 10, "Rad").Write(plain);
    const ShellRun geotiff = Shell("(" + std::string(SKYVANE_CONVERT_BINARY) + " --format geotiff '" + plain + "' 2>&1)");
    EXPECT_FALSE(geotiff.ok);
    EXPECT_NE(geotiff.output.find(plain + ": FAILED: no GeoTIFF: the file has no fixed grid"), std::string::npos)
        << geotiff.output;
    EXPECT_FALSE(FileExists(folder.File("plain.tif")));
    ASSERT_TRUE(Convert("-q --format png '" + plain + "'").ok);
    EXPECT_NE(Shell("gdalinfo '" + folder.File("plain.png") + "'").output.find("Size is 20, 10"), std::string::npos);
}

// Bands of one scan at 1 km and 2 km lie on one extent (to the millimetre gdalinfo prints), as satpy
// places them.
TEST(PictureFormats, BandsOfOneScanShareTheirExtent) {
    TempDir folder;
    const std::string kilometre = std::string(SKYVANE_BENCH_DATA) +
                                  "/OR_ABI-L1b-RadM1-M6C01_G17_s20193002000275_e20193002000332_c20193002000379.nc";
    std::vector<std::string> corners;
    for (const std::string& input : {kilometre, TestData(Band13)}) {
        ASSERT_TRUE(Convert("-q --format geotiff -o '" + folder.Path() + "' '" + input + "'").ok);
        const std::string name = input.substr(input.rfind('/') + 1);
        const std::string info = Shell("gdalinfo '" + folder.File(Stem(name) + ".tif") + "'").output;
        const std::size_t upper = info.find("Upper Left"), lower = info.find("Lower Right");
        ASSERT_NE(upper, std::string::npos) << info;
        ASSERT_NE(lower, std::string::npos) << info;
        corners.push_back(info.substr(upper, info.find(')', upper) - upper) + info.substr(lower, info.find(')', lower) - lower));
    }
    EXPECT_EQ(corners[0], corners[1]);
}
