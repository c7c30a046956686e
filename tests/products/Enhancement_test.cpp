// Infrared enhancements against the tables typed in here from their sources (the Dvorak BD curve's
// ranges as the CIMSS Tropical Cyclones group lists them; satpy's colorized_ir_clouds with
// trollimage's ColorBrewer maps), on temperatures worked from counts read with netCDF-C and the
// file's own Planck coefficients.

#include "products/Enhancement.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkedValues.h"

namespace {

constexpr int Side = 64;  // 4096 pixels: every count 0 to 4094 once, and the fill

const std::string Band13Name = "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";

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

std::string WriteRamp(const TempDir& folder) {
    fixture::NcFile file = fixture::GoesFile(Side, Side);
    auto& samples = file.Variable("Rad").samples;
    for (int at = 0; at < Side * Side; ++at) samples[at] = static_cast<int16_t>(at);
    const std::string path = folder.File(Band13Name);
    file.Write(path);
    AddPlanck(path);
    return path;
}

// The BD curve in degrees Celsius: the shade below each upper bound, with our levels for the shades.
int DvorakLevel(double celsius) {
    if (celsius < -80) return 70;   // cold dark grey
    if (celsius < -75) return 120;  // cold medium grey
    if (celsius < -69) return 255;  // white
    if (celsius < -63) return 0;    // black
    if (celsius < -53) return 170;  // light grey
    if (celsius < -41) return 120;  // medium grey
    if (celsius < -30) return 70;   // dark grey
    if (celsius < 9) return 230;    // off white
    return 120;                     // warm medium grey
}

// colorized_ir_clouds: ColorBrewer Spectral (#9e0142 ... #5e4fa2) over 193.15..253.15 K, Greys
// (white to black) over 253.15..303.15 K.
std::vector<double> CloudsColour(double kelvin) {
    static const int spectral[11][3] = {{0x9e, 0x01, 0x42}, {0xd5, 0x3e, 0x4f}, {0xf4, 0x6d, 0x43}, {0xfd, 0xae, 0x61},
                                        {0xfe, 0xe0, 0x8b}, {0xff, 0xff, 0xbf}, {0xe6, 0xf5, 0x98}, {0xab, 0xdd, 0xa4},
                                        {0x66, 0xc2, 0xa5}, {0x32, 0x88, 0xbd}, {0x5e, 0x4f, 0xa2}};
    if (kelvin <= 193.15) return {158, 1, 66};
    if (kelvin < 253.15) {
        const double x = (kelvin - 193.15) / 6.0;
        const int i = static_cast<int>(std::floor(x));
        const double f = x - i;
        return {spectral[i][0] + f * (spectral[i + 1][0] - spectral[i][0]),
                spectral[i][1] + f * (spectral[i + 1][1] - spectral[i][1]),
                spectral[i][2] + f * (spectral[i + 1][2] - spectral[i][2])};
    }
    if (kelvin <= 303.15) {
        const double grey = 255 * (1 - (kelvin - 253.15) / 50);
        return {grey, grey, grey};
    }
    return {0, 0, 0};
}

struct Worked {
    bool known;
    std::vector<double> rgb;
};

Worked WorkPixel(const worked::File& file, TEnhancement enhancement, int column, int row) {
    const int count = file.Count(column, row);
    const double radiance = count * file.FloatAttribute("Rad", "scale_factor") + file.FloatAttribute("Rad", "add_offset");
    if (count == 4095 || radiance <= 0) return {false, {0, 0, 0}};
    const worked::Planck planck{file.Scalar("planck_fk1"), file.Scalar("planck_fk2"), file.Scalar("planck_bc1"),
                                file.Scalar("planck_bc2")};
    const double kelvin = worked::BrightnessTemperature(planck, radiance);
    if (enhancement == TEnhancement::Clouds) return {true, CloudsColour(kelvin)};
    const double level = DvorakLevel(kelvin - 273.15);
    return {true, {level, level, level}};
}

}  // namespace

// Every count of a band-13 ramp (about 165 K to 330 K) in each enhancement, fill and radiances of
// 0 or below black; each of the BD curve's nine shades and both of the clouds' maps are met.
TEST(Enhancement, EveryCountTakesItsTablesColourAtItsTemperature) {
    TempDir folder;
    const std::string path = WriteRamp(folder);
    const worked::File file(path);
    for (const TEnhancementName& name : Enhancements()) {
        SCOPED_TRACE(name.Name);
        TBitmap bitmap;
        MakeEnhancedPicture(path, name.Enhancement, bitmap);
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        ASSERT_EQ(bitmap.Width(), Side);
        ASSERT_EQ(bitmap.Height(), Side);
        int black = 0, coloured = 0;
        for (int row = 0; row < Side; ++row)
            for (int column = 0; column < Side; ++column) {
                const Worked expected = WorkPixel(file, name.Enhancement, column, row);
                const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
                SCOPED_TRACE("count " + std::to_string(row * Side + column));
                EXPECT_NEAR(pixel[2], expected.rgb[0], 1);
                EXPECT_NEAR(pixel[1], expected.rgb[1], 1);
                EXPECT_NEAR(pixel[0], expected.rgb[2], 1);
                if (!expected.known) ++black;
                if (expected.rgb[0] != expected.rgb[1]) ++coloured;
            }
        EXPECT_GT(black, 1);  // the fill and the counts whose radiance is not above 0
        EXPECT_EQ(coloured > 0, name.Enhancement == TEnhancement::Clouds);
    }
    // The ramp crosses every shade of the BD curve.
    std::vector<bool> shades(9, false);
    for (int count = 0; count < 4095; ++count) {
        const double radiance = count * 0.04572892f + -1.6443f;
        if (radiance <= 0) continue;
        const double celsius = worked::BrightnessTemperature(worked::Band13, radiance) - 273.15;
        const double bounds[8] = {-80, -75, -69, -63, -53, -41, -30, 9};
        int shade = 0;
        while (shade < 8 && celsius >= bounds[shade]) ++shade;
        shades[shade] = true;
    }
    EXPECT_EQ(std::count(shades.begin(), shades.end(), true), 9);
}

// The converter writes the enhanced JPEG under the grey one's name with the product word, and
// refuses a band that is not infrared, naming the file.
TEST(Enhancement, ConverterWritesTheEnhancedJpegAndRefusesOtherBands) {
    TempDir folder;
    const std::string path = WriteRamp(folder);
    const std::string visible = folder.File("OR_ABI-L1b-RadM1-M6C02_G17_s20193002000275_e1_c1.nc");
    WriteFileBytes(visible, ReadFileBytes(path));
    const std::string said = jpegcheck::Run(jpegcheck::Quote(SKYVANE_CONVERT_BINARY) + " --enhance clouds " +
                                            jpegcheck::Quote(path) + " " + jpegcheck::Quote(visible) +
                                            " 2>&1; echo status $?");
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find(visible + ": band 2 is not an infrared band (7 to 16)"), std::string::npos) << said;
    const std::string output =
        folder.File("OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386_ColourClouds.jpg");
    ASSERT_TRUE(FileExists(output)) << said;
    EXPECT_FALSE(FileExists(folder.File("OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.jpg")));
    const jpegcheck::Picture picture = jpegcheck::Decode(output);
    ASSERT_EQ(picture.channels, 3);
    ASSERT_EQ(picture.width, Side);
    const worked::File file(path);
    double difference = 0;
    for (int row = 0; row < Side; ++row)
        for (int column = 0; column < Side; ++column) {
            const Worked expected = WorkPixel(file, TEnhancement::Clouds, column, row);
            for (int channel = 0; channel < 3; ++channel)
                difference += std::fabs(picture.At(column, row, channel) - expected.rgb[channel]);
        }
    EXPECT_LT(difference / (Side * Side * 3), 6.0);
    const std::string unknown = jpegcheck::Run(jpegcheck::Quote(SKYVANE_CONVERT_BINARY) + " --enhance rainbow " +
                                               jpegcheck::Quote(path) + " 2>&1; echo status $?");
    EXPECT_NE(unknown.find("unknown enhancement \"rainbow\"; there are bd, clouds"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("status 2"), std::string::npos) << unknown;
}
