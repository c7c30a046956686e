// One answer per damaged calibration, whichever reader meets it: the readout, --value-at, the grey
// picture's line, the GeoTIFF of values, true colour and the enhancement all read a file's fill
// value, valid range, scale factor and kappa0 by one rule. The files are written by netCDF-C here;
// the expected values are worked from what netCDF-C reads back and the published formulas.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "goes/ScanGrouping.h"
#include "platform/Graphics.h"
#include "products/Enhancement.h"
#include "products/PixelReading.h"
#include "products/TrueColour.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"
#include "tests/support/WorkedValues.h"

namespace {

// What every reader must make of the probed pixel.
enum class Answer {
    Data,         // a value: a temperature, a radiance, a colour
    NoData,       // the fill value or outside the valid range: no value, black
    ScaleFault,   // no value anywhere: each reader names scale_factor
    Kappa0Fault,  // no reflectance factor: true colour refuses naming kappa0, the rest tell the radiance
};

// The damage, done to Rad of every file of the case (the band-13 file and the three true-colour bands).
struct Case {
    const char* what;
    std::function<void(fixture::NcVariable& rad)> damage;
    uint16_t count;  // the probed pixel's count in every file
    Answer answer;
    // kappa0 as stored in the true-colour bands (NaN: the variable is left out).
    double kappa0 = 0;
    bool changesKappa0 = false;
};

constexpr int Width = 40, Height = 30, ProbeColumn = 20, ProbeRow = 15;
const std::string Band13Name = "OR_ABI-L1b-RadF-M3C13_G16_s20190791400000_e20190791410000_c20190791410300.nc";
constexpr int Band13Index = 12;

fixture::NcAttribute Attribute(const char* name, nc_type type, std::vector<double> values) {
    return {name, type, std::move(values), {}};
}

void AddPlanck(const std::string& path) {
    const struct {
        const char* name;
        float value;
    } coefficients[] = {{"planck_fk1", 10736.4f}, {"planck_fk2", 1389.86f}, {"planck_bc1", 0.13445f}, {"planck_bc2", 0.99955f}};
    int file = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_redef(file), NC_NOERR);
    int ids[4];
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_def_var(file, coefficients[at].name, NC_FLOAT, 0, nullptr, &ids[at]), NC_NOERR);
    ASSERT_EQ(nc_enddef(file), NC_NOERR);
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_put_var_float(file, ids[at], &coefficients[at].value), NC_NOERR);
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// kappa0 stored anew, or renamed out of the way (NaN).
void ChangeKappa0(const std::string& path, double kappa0) {
    int file = 0, variable = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "kappa0", &variable), NC_NOERR);
    if (std::isnan(kappa0)) {
        ASSERT_EQ(nc_redef(file), NC_NOERR);
        ASSERT_EQ(nc_rename_var(file, variable, "kappa0_moved"), NC_NOERR);
        ASSERT_EQ(nc_enddef(file), NC_NOERR);
    } else {
        const float value = static_cast<float>(kappa0);
        ASSERT_EQ(nc_put_var_float(file, variable, &value), NC_NOERR);
    }
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

std::string Shell(const std::string& command) { return jpegcheck::Run(command + " 2>&1; echo status $?"); }
std::string Convert(const std::string& arguments) { return Shell(jpegcheck::Quote(SKYVANE_CONVERT_BINARY) + " " + arguments); }

// The radiance of the probed count worked from the file as netCDF-C reads it.
double WorkedRadiance(const std::string& path) {
    const worked::File file(path);
    return file.Count(ProbeColumn, ProbeRow) * file.FloatAttribute("Rad", "scale_factor") +
           file.FloatAttribute("Rad", "add_offset");
}

// The GeoTIFF's value at the probed pixel as GDAL reads it.
std::string GdalValue(const std::string& tif, int column, int row) {
    std::string value = jpegcheck::Run("gdallocationinfo -valonly " + jpegcheck::Quote(tif) + " " +
                                       std::to_string(column) + " " + std::to_string(row));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<Case> Cases() {
    // netCDF-C keeps a fill value of the variable's own type: a float fill is a float Rad's.
    const auto fill = [](nc_type type, double value) {
        return [=](fixture::NcVariable& rad) {
            rad.type = type;
            rad.Set(Attribute("_FillValue", type, {value}));
        };
    };
    const auto range = [](nc_type type, double low, double high) {
        return [=](fixture::NcVariable& rad) { rad.Set(Attribute("valid_range", type, {low, high})); };
    };
    std::vector<Case> cases = {
        {"fill 1000 as short", fill(NC_SHORT, 1000), 1000, Answer::NoData},
        {"fill 1000 as float", fill(NC_FLOAT, 1000), 1000, Answer::NoData},
        {"fill 1000 as double", fill(NC_DOUBLE, 1000), 1000, Answer::NoData},
        {"fill 1000 as int", fill(NC_INT, 1000), 1000, Answer::NoData},
        // No 16 bits hold it: it names no count (and is never cast to one).
        {"fill 1e300 as double", fill(NC_DOUBLE, 1e300), 1000, Answer::Data},
        {"fill 1e30 as float", fill(NC_FLOAT, 1e30), 1000, Answer::Data},
        {"fill 1000.5 as float", fill(NC_FLOAT, 1000.5), 1000, Answer::Data},
        // -1 as a short is the count 65535, signed or _Unsigned.
        {"fill -1 as short, signed",
         [](fixture::NcVariable& rad) {
             rad.Set(Attribute("_FillValue", NC_SHORT, {-1})).Remove("_Unsigned").Remove("valid_range");
         },
         65535, Answer::NoData},
        {"fill -1 as short, _Unsigned",
         [](fixture::NcVariable& rad) { rad.Set(Attribute("_FillValue", NC_SHORT, {-1})).Remove("valid_range"); },
         65535, Answer::NoData},
        {"valid_range 0..2000 as short", range(NC_SHORT, 0, 2000), 3000, Answer::NoData},
        {"valid_range 0..2000 as ushort", range(NC_USHORT, 0, 2000), 3000, Answer::NoData},
        {"valid_range 0..2000 as int", range(NC_INT, 0, 2000), 3000, Answer::NoData},
        {"valid_range 0..2000 as float", range(NC_FLOAT, 0, 2000), 3000, Answer::NoData},
        {"valid_range 0..2000 as double", range(NC_DOUBLE, 0, 2000), 3000, Answer::NoData},
        {"valid_range 0..2000 as double, inside", range(NC_DOUBLE, 0, 2000), 1000, Answer::Data},
        // With _Unsigned a negative short of the range is its count: -2 is 65534.
        {"valid_range 0..-2 as short, _Unsigned", range(NC_SHORT, 0, -2), 65535, Answer::NoData},
        {"scale_factor NaN", [](fixture::NcVariable& rad) { rad.Set(Attribute("scale_factor", NC_FLOAT, {std::nan("")})); },
         1000, Answer::ScaleFault},
        {"scale_factor 1e300 as double",
         [](fixture::NcVariable& rad) { rad.Set(Attribute("scale_factor", NC_DOUBLE, {1e300})); }, 1000,
         Answer::ScaleFault},
    };
    const double kappas[] = {std::nan(""), 0.0, -1.0, 3e38, 1.5};
    const char* const kappaNames[] = {"no kappa0", "kappa0 0", "kappa0 -1", "kappa0 3e38", "kappa0 1.5"};
    for (int at = 0; at < 5; ++at) {
        Case c{kappaNames[at], [](fixture::NcVariable&) {}, 1000, Answer::Kappa0Fault};
        c.kappa0 = kappas[at];
        c.changesKappa0 = true;
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class OneCalibration : public ::testing::TestWithParam<Case> {};

// The band-13 file: readout, --value-at, grey picture, GeoTIFF of values, enhancement.
TEST_P(OneCalibration, InfraredReaders) {
    const Case& c = GetParam();
    const bool kappaOnly = c.answer == Answer::Kappa0Fault;  // band 13 holds no kappa0: nothing to see
    const Answer answer = kappaOnly ? Answer::Data : c.answer;
    TempDir folder;
    const std::string path = folder.File(Band13Name);
    {
        fixture::NcFile file = fixture::GoesFileOnGrid(Width, Height, 5.6e-05, -5.6e-05 * ProbeColumn, -5.6e-05,
                                                       5.6e-05 * ProbeRow);
        fixture::NcVariable& rad = file.Variable("Rad");
        for (int16_t& sample : rad.samples) sample = static_cast<int16_t>(sample % 2000 + 1000);
        rad.samples[ProbeRow * Width + ProbeColumn] = static_cast<int16_t>(c.count);
        c.damage(rad);
        file.Write(path);
        AddPlanck(path);
    }
    ASSERT_EQ(worked::File(path).Count(ProbeColumn, ProbeRow), c.count);

    // The readout.
    {
        TPixelReader reader({path, Band13Index, false, Width, Height});
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(ProbeColumn, ProbeRow, reading)) << reader.Error();
        const std::string text = ReadingText(reading);
        EXPECT_EQ(reading.NoData, answer == Answer::NoData) << "readout: " << text;
        EXPECT_EQ(reading.HasTemperature, answer == Answer::Data) << "readout: " << text;
        if (answer == Answer::Data) {
            EXPECT_NEAR(reading.Temperature, worked::BrightnessTemperature(worked::Band13, WorkedRadiance(path)), 1e-6);
        }
        if (answer == Answer::ScaleFault) {
            EXPECT_FALSE(reading.HasRadiance) << "readout: " << text;
            EXPECT_TRUE(Contains(text, "scale_factor")) << "readout: " << text;
        }
    }

    // --value-at at the probed pixel's centre, placed by the PUG's navigation.
    {
        const worked::File file(path);
        double latitude = 0, longitude = 0;
        ASSERT_TRUE(worked::LatLonOf(worked::ProjectionOf(file), file.ScanAngle("x", ProbeColumn),
                                     file.ScanAngle("y", ProbeRow), latitude, longitude));
        char point[64];
        std::snprintf(point, sizeof point, "%.6f,%.6f", latitude, longitude);
        const std::string said = Convert("--value-at " + std::string(point) + " " + jpegcheck::Quote(path));
        SCOPED_TRACE("--value-at: " + said);
        EXPECT_TRUE(Contains(said, "column 20, row 15, count " + std::to_string(c.count)));
        EXPECT_EQ(Contains(said, "no data"), answer == Answer::NoData);
        EXPECT_EQ(Contains(said, " K,"), answer == Answer::Data);
        if (answer == Answer::ScaleFault) {
            EXPECT_TRUE(Contains(said, "scale_factor"));
            EXPECT_FALSE(Contains(said, ", radiance "));
        }
    }

    // The grey picture is drawn by its own table as it always was; a scale_factor it cannot use is named.
    {
        const std::string out = folder.File("grey");
        std::filesystem::create_directory(out);
        const std::string said = Convert("-o " + jpegcheck::Quote(out) + " " + jpegcheck::Quote(path));
        SCOPED_TRACE("grey: " + said);
        EXPECT_TRUE(Contains(said, "status 0"));
        EXPECT_EQ(Contains(said, "scale_factor"), answer == Answer::ScaleFault);
    }

    // The GeoTIFF of values: NaN for no data, the worked temperature for data, refused for no scale.
    {
        const std::string out = folder.File("values");
        std::filesystem::create_directory(out);
        const std::string said = Convert("--format geotiff --values -o " + jpegcheck::Quote(out) + " " + jpegcheck::Quote(path));
        SCOPED_TRACE("values: " + said);
        const std::string tif = out + "/" + Band13Name.substr(0, Band13Name.size() - 3) + ".tif";
        if (answer == Answer::ScaleFault) {
            EXPECT_TRUE(Contains(said, "status 1"));
            EXPECT_TRUE(Contains(said, "scale_factor"));
            EXPECT_FALSE(FileExists(tif));
        } else {
            ASSERT_TRUE(Contains(said, "status 0"));
            const std::string value = GdalValue(tif, ProbeColumn, ProbeRow);
            if (answer == Answer::NoData) {
                EXPECT_TRUE(std::isnan(std::stod(value))) << value;
            } else {
                EXPECT_NEAR(std::stod(value), worked::BrightnessTemperature(worked::Band13, WorkedRadiance(path)), 1e-3);
            }
        }
    }

    // The enhancement: black for no data (the probed counts' temperatures are no black shade of the
    // BD curve), refused naming scale_factor.
    {
        TBitmap bitmap;
        std::string error;
        try {
            MakeEnhancedPicture(path, TEnhancement::DvorakBD, bitmap);
        } catch (const Exception& failure) {
            error = failure.Message();
        }
        SCOPED_TRACE("enhancement: " + error);
        if (answer == Answer::ScaleFault) {
            EXPECT_TRUE(Contains(error, "scale_factor"));
        } else {
            ASSERT_EQ(error, "");
            const uint8_t* pixel = bitmap.ScanLine(ProbeRow) + 3 * ProbeColumn;
            EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] == 0, answer == Answer::NoData);
        }
    }
}

// The true-colour scene: the picture and, for band 1, the readout and the GeoTIFF of values.
TEST_P(OneCalibration, VisibleReaders) {
    const Case& c = GetParam();
    TempDir folder;
    using namespace truecolour;
    const int column = Columns / 2 + 2, row = Rows / 2;  // sunlit
    Scene scene;
    scene.change = [&](int band, fixture::NcFile& file) {
        fixture::NcVariable& rad = file.Variable("Rad");
        const int scale = band == 2 ? 2 : 1;
        for (int y = 0; y < scale; ++y)
            for (int x = 0; x < scale; ++x)
                rad.samples[static_cast<size_t>(row * scale + y) * Columns * scale + column * scale + x] =
                    static_cast<int16_t>(c.count);
        c.damage(rad);
    };
    const std::vector<std::string> paths = WriteScene(folder, scene);
    if (c.changesKappa0)
        for (const std::string& path : paths) ChangeKappa0(path, c.kappa0);

    // True colour.
    {
        const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
        ASSERT_EQ(grouping.Scans.size(), 1u);
        TBitmap bitmap;
        std::string error;
        try {
            MakeTrueColour(grouping.Scans.at(0), TTrueColourOptions(), bitmap);
        } catch (const Exception& failure) {
            error = failure.Message();
        }
        SCOPED_TRACE("true colour: " + error);
        if (c.answer == Answer::ScaleFault || c.answer == Answer::Kappa0Fault) {
            EXPECT_TRUE(Contains(error, c.answer == Answer::ScaleFault ? "scale_factor" : "kappa0"));
            EXPECT_TRUE(Contains(error, NameOf(1)) || Contains(error, NameOf(2)) || Contains(error, NameOf(3)));
        } else {
            ASSERT_EQ(error, "");
            const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
            EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] == 0, c.answer == Answer::NoData);
        }
    }

    // Band 1's readout: the reflectance factor only where kappa0 can be one.
    const std::string& blue = paths[0];
    {
        TPixelReader reader({blue, 0, false, Columns, Rows});
        TPixelReading reading;
        ASSERT_TRUE(reader.Read(column, row, reading)) << reader.Error();
        const std::string text = ReadingText(reading);
        SCOPED_TRACE("readout: " + text);
        EXPECT_EQ(reading.NoData, c.answer == Answer::NoData);
        EXPECT_EQ(reading.HasRadiance, c.answer == Answer::Data || c.answer == Answer::Kappa0Fault);
        EXPECT_EQ(reading.HasReflectance, c.answer == Answer::Data);
        if (c.answer == Answer::ScaleFault) {
            EXPECT_TRUE(Contains(text, "scale_factor"));
        }
    }

    // Band 1's GeoTIFF of values: reflectance factor, radiance without a usable kappa0, NaN, refused.
    {
        const std::string out = folder.File("values");
        std::filesystem::create_directory(out);
        const std::string said =
            Convert("--band-from-file --format geotiff --values -o " + jpegcheck::Quote(out) + " " + jpegcheck::Quote(blue));
        SCOPED_TRACE("values: " + said);
        const std::string bare = NameOf(1);
        const std::string tif = out + "/" + bare.substr(0, bare.size() - 3) + ".tif";
        if (c.answer == Answer::ScaleFault) {
            EXPECT_TRUE(Contains(said, "status 1"));
            EXPECT_TRUE(Contains(said, "scale_factor"));
        } else {
            ASSERT_TRUE(Contains(said, "status 0"));
            const std::string value = GdalValue(tif, column, row);
            const worked::File file(blue);
            const double radiance = c.count * file.FloatAttribute("Rad", "scale_factor") + file.FloatAttribute("Rad", "add_offset");
            if (c.answer == Answer::NoData) {
                EXPECT_TRUE(std::isnan(std::stod(value))) << value;
            } else if (c.answer == Answer::Kappa0Fault) {
                EXPECT_NEAR(std::stod(value), radiance, 1e-3);
            } else {
                EXPECT_NEAR(std::stod(value), file.Scalar("kappa0") * radiance, 1e-5);
            }
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* at = info.param.what; *at != '\0'; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OneCalibration, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace

namespace {

// The sun of a true colour is placed by the scan's middle: a time_coverage_end that no scan of the
// sector can have is refused, naming the file and the attribute. The scene is a full disk.
TEST(ScanTimes, AnEndNoScanOfTheSectorCanHaveIsRefused) {
    using namespace truecolour;
    const struct {
        const char* what;
        const char* end;  // nullptr: left out
        bool refused;
    } cases[] = {
        {"ten minutes after the start", "2019-03-20T14:10:00.0Z", false},
        {"fifteen minutes after the start", "2019-03-20T14:15:00.0Z", false},
        {"half a year after the start", "2019-09-20T14:10:00.0Z", true},
        {"twenty minutes after the start", "2019-03-20T14:20:00.0Z", true},
        {"before the start", "2019-03-20T13:59:00.0Z", true},
        {"at the start", "2019-03-20T14:00:00.0Z", true},
        {"not a time", "soon", true},
        {"left out", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::vector<std::string> paths = WriteScene(folder);
        // Band 2's file only: the others keep a sound end.
        int file = 0;
        ASSERT_EQ(nc_open(paths[1].c_str(), NC_WRITE, &file), NC_NOERR);
        ASSERT_EQ(nc_redef(file), NC_NOERR);
        if (c.end == nullptr) {
            ASSERT_EQ(nc_del_att(file, NC_GLOBAL, "time_coverage_end"), NC_NOERR);
        } else {
            ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, "time_coverage_end", std::strlen(c.end), c.end), NC_NOERR);
        }
        ASSERT_EQ(nc_close(file), NC_NOERR);
        const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
        ASSERT_EQ(grouping.Scans.size(), 1u);
        TBitmap bitmap;
        std::string error;
        try {
            MakeTrueColour(grouping.Scans.at(0), TTrueColourOptions(), bitmap);
        } catch (const Exception& failure) {
            error = failure.Message();
        }
        if (c.refused) {
            EXPECT_TRUE(Contains(error, paths[1] + ": ")) << error;
            EXPECT_TRUE(Contains(error, "time_coverage_end")) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

}  // namespace

namespace {

// The scan angles are read by one reader for every part that places pixels: a scale_factor or
// add_offset of x or y that holds no finite number is named by each (the readout's --value-at, the
// GeoTIFF, true colour), never taken as 1 or 0.
TEST(OneFixedGrid, AScanAngleFactorThatIsNoFiniteNumberIsNamedByEveryReader) {
    using namespace truecolour;
    const struct {
        const char* axis;
        const char* attribute;
    } cases[] = {{"x", "scale_factor"}, {"y", "scale_factor"}, {"x", "add_offset"}};
    for (const auto& c : cases) {
        const std::string named = std::string("the ") + c.attribute + " of " + c.axis + " is not a finite number";
        SCOPED_TRACE(named);
        TempDir folder;
        Scene scene;
        scene.change = [&](int, fixture::NcFile& file) {
            file.Variable(c.axis).Set(Attribute(c.attribute, NC_FLOAT, {std::nan("")}));
        };
        const std::vector<std::string> paths = WriteScene(folder, scene);
        const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
        ASSERT_EQ(grouping.Scans.size(), 1u);
        TBitmap bitmap;
        std::string error;
        try {
            MakeTrueColour(grouping.Scans.at(0), TTrueColourOptions(), bitmap);
        } catch (const Exception& failure) {
            error = failure.Message();
        }
        EXPECT_TRUE(Contains(error, paths[0] + ": ") && Contains(error, named)) << "true colour: " << error;

        const std::string blue = jpegcheck::Quote(paths[0]);
        const std::string out = folder.File("tif");
        std::filesystem::create_directory(out);
        const std::string geotiff = Convert("--band-from-file --format geotiff -o " + jpegcheck::Quote(out) + " " + blue);
        EXPECT_TRUE(Contains(geotiff, "no GeoTIFF: " + named) && Contains(geotiff, "status 1")) << geotiff;

        const std::string valueAt = Convert("--band-from-file --value-at 0,-75 " + blue);
        EXPECT_TRUE(Contains(valueAt, named) && Contains(valueAt, "status 1")) << valueAt;
    }
}

}  // namespace
