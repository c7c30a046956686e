#include "products/Enhancement.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <netcdf.h>

#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "goes/Attributes.h"
#include "road/Conversion.h"
#include "goes/FileCalibration.h"
#include "goes/ProductName.h"
#include "formats/OutputNames.h"
#include "system/Paths.h"
#include "system/RowSplit.h"

namespace {

constexpr double Kelvin = 273.15;

// The Dvorak BD curve (Dvorak, "Tropical cyclone intensity analysis using satellite data", NOAA
// Technical Report NESDIS 11, 1984), its temperature ranges in degrees Celsius as the CIMSS Tropical
// Cyclones group lists them (tropic.ssec.wisc.edu, "Enhancement" FAQ): warm medium grey above +9,
// off white +9 to -30, dark grey -30 to -41, medium grey -41 to -53, light grey -53 to -63, black
// -63 to -69, white -69 to -75, cold medium grey -75 to -80, cold dark grey below that. The source
// names the shades; their levels here are ours: white 255, off white 230, light grey 170, medium
// grey 120, dark grey 70, black 0.
struct TShade {
    double below;  // the shade holds temperatures below this, down to the previous entry's
    uint8_t level;
};
const TShade DvorakShades[] = {
    {-80 + Kelvin, 70},   // cold dark grey
    {-75 + Kelvin, 120},  // cold medium grey
    {-69 + Kelvin, 255},  // white
    {-63 + Kelvin, 0},    // black
    {-53 + Kelvin, 170},  // light grey
    {-41 + Kelvin, 120},  // medium grey
    {-30 + Kelvin, 70},   // dark grey
    {9 + Kelvin, 230},    // off white
};
constexpr uint8_t WarmMediumGrey = 120;

// satpy's "colorized_ir_clouds" enhancement (satpy 0.39, etc/enhancements/generic.yaml): the
// "spectral" colour map from 193.15 K to 253.15 K, the "greys" map from 253.15 K to 303.15 K.
// The maps as trollimage 1.20 defines them (trollimage/colormap.py), from ColorBrewer by Cynthia
// A. Brewer (colorbrewer2.org): Spectral's eleven colours evenly spaced, Greys white to black.
// Between the colours each channel is interpolated linearly; colder than the first is the first,
// warmer than the last black.
constexpr double SpectralFrom = 193.15, SpectralTo = 253.15, GreysTo = 303.15;
const uint8_t Spectral[11][3] = {{158, 1, 66},    {213, 62, 79},   {244, 109, 67},  {253, 174, 97},
                                 {254, 224, 139}, {255, 255, 191}, {230, 245, 152}, {171, 221, 164},
                                 {102, 194, 165}, {50, 136, 189},  {94, 79, 162}};

uint8_t Level(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

std::array<uint8_t, 3> CloudsColour(double kelvin) {
    if (kelvin < SpectralFrom) kelvin = SpectralFrom;
    if (kelvin < SpectralTo) {
        const double position = (kelvin - SpectralFrom) / (SpectralTo - SpectralFrom) * 10.0;
        const int lower = std::min(9, static_cast<int>(position));
        const double weight = position - lower;
        std::array<uint8_t, 3> colour{};
        for (int channel = 0; channel < 3; ++channel)
            colour[channel] = Level(Spectral[lower][channel] * (1 - weight) + Spectral[lower + 1][channel] * weight);
        return colour;
    }
    if (kelvin > GreysTo) return {0, 0, 0};
    const uint8_t grey = Level(255.0 * (GreysTo - kelvin) / (GreysTo - SpectralTo));
    return {grey, grey, grey};
}

std::array<uint8_t, 3> DvorakColour(double kelvin) {
    for (const TShade& shade : DvorakShades)
        if (kelvin < shade.below) return {shade.level, shade.level, shade.level};
    return {WarmMediumGrey, WarmMediumGrey, WarmMediumGrey};
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) { throw Exception(path + ": " + why); }

// The file's own calibration, which the readout also reads; an enhancement needs the file's own
// Planck coefficients and both of Rad's scale_factor and add_offset.
TFileCalibration ReadCalibration(const std::string& path, int file, int band) {
    int rad = 0;
    if (nc_inq_varid(file, "Rad", &rad) != NC_NOERR) Fail(path, "Rad has no scale_factor and add_offset");
    const TFileCalibration calibration = ReadFileCalibration(file, rad, band - 1);
    if (!calibration.HasPlanck || calibration.BuiltInPlanck)
        Fail(path, "the file holds no usable planck_fk1, planck_fk2, planck_bc1 and planck_bc2");
    if (!calibration.ScaleFault.empty() || !calibration.OffsetFault.empty()) Fail(path, calibration.WhyUncalibrated());
    if (!calibration.Calibrated || !calibration.HasScale) Fail(path, "Rad has no scale_factor and add_offset");
    return calibration;
}

}  // namespace

const std::vector<TEnhancementName>& Enhancements() {
    static const std::vector<TEnhancementName> names = {{TEnhancement::DvorakBD, "bd", "DvorakBD"},
                                                        {TEnhancement::Clouds, "clouds", "ColourClouds"}};
    return names;
}

bool FindEnhancement(const std::string& name, TEnhancement& enhancement) {
    std::string lower = name;
    for (char& character : lower) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    for (const TEnhancementName& known : Enhancements())
        if (known.Name == lower) {
            enhancement = known.Enhancement;
            return true;
        }
    return false;
}

const TEnhancementName& NameOf(TEnhancement enhancement) {
    for (const TEnhancementName& known : Enhancements())
        if (known.Enhancement == enhancement) return known;
    return Enhancements().front();
}

std::array<uint8_t, 3> EnhancedColour(TEnhancement enhancement, double kelvin) {
    return enhancement == TEnhancement::Clouds ? CloudsColour(kelvin) : DvorakColour(kelvin);
}

void MakeEnhancedPicture(const std::string& path, TEnhancement enhancement, TBitmap& bitmap,
                         std::vector<uint8_t>* valid) {
    TNetCDF netcdf;
    if (!OpenNetCDF(netcdf, path)) Fail(path, netcdf.LastError());
    TProductName product;
    int band = ParseProductName(BareName(path), product) ? product.Band : 0;
    int fileBand = 0;
    if (netcdf.ReadBandId(fileBand)) {
        if (band != 0 && fileBand != band)
            Fail(path, "its band_id is " + std::to_string(fileBand) + ", its name says band " + std::to_string(band));
        band = fileBand;
    }
    if (band < 7 || band > 16)
        Fail(path, band == 0 ? "neither the name nor band_id gives the band; enhancements are for bands 7 to 16"
                             : "band " + std::to_string(band) + " is not an infrared band (7 to 16)");
    if (!netcdf.SelectVariable("Rad") || netcdf.Width() <= 0 || netcdf.Height() <= 0)
        Fail(path, netcdf.LastError().empty() ? "no Rad image" : netcdf.LastError());
    const TFileCalibration calibration = ReadCalibration(path, netcdf.FileId(), band);
    CheckSamplesReadable(netcdf);
    const int width = netcdf.Width(), height = netcdf.Height();
    TSampleBuffer samples = ReserveSamples(width, height);
    ReadSamples(netcdf, samples.get());

    // One colour per count: the table is filled once, the pixels only look it up.
    std::vector<std::array<uint8_t, 3>> colours(65536, std::array<uint8_t, 3>{0, 0, 0});
    std::vector<uint8_t> holds(65536, 0);
    for (int count = 0; count < 65536; ++count) {
        double kelvin = 0;
        const auto stored = static_cast<uint16_t>(count);
        if (calibration.HoldsData(stored) && calibration.Temperature(calibration.Radiance(stored), kelvin)) {
            colours[count] = EnhancedColour(enhancement, kelvin);
            holds[count] = 1;
        }
    }
    if (valid != nullptr) valid->assign(static_cast<size_t>(width) * height, 0);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    const int16_t* counts = samples.get();
    SplitRowsOverThreads(height, [&](int first, int end) {
        for (int row = first; row < end; ++row) {
            uint8_t* pixel = bitmap.ScanLine(row);
            const int16_t* rowCounts = counts + static_cast<size_t>(row) * width;
            for (int column = 0; column < width; ++column, pixel += 3) {
                const std::array<uint8_t, 3>& colour = colours[static_cast<uint16_t>(rowCounts[column])];
                pixel[0] = colour[2];
                pixel[1] = colour[1];
                pixel[2] = colour[0];
                if (valid != nullptr)
                    (*valid)[static_cast<size_t>(row) * width + column] = holds[static_cast<uint16_t>(rowCounts[column])];
            }
        }
    });
}

std::string EnhancedJpegName(const std::string& path, TEnhancement enhancement) {
    return EnhancedName(path, NameOf(enhancement).ProductWord);
}
