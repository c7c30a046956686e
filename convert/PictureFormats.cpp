/*
 * Writes a converted file as a GeoTIFF or PNG instead of a JPEG. WritePictureFile reads the
 * samples as the JPEG road does, then takes one of two paths. With --values it turns each count
 * into a physical value through TPhysicalValues and writes 32-bit floats to a GeoTIFF. Otherwise
 * it renders grey levels as the JPEG would, paints any map lines, and writes them as a GeoTIFF or
 * PNG. Describe adds band, time and platform texts to a GeoTIFF's metadata. Each failure sets
 * outcome.Error and returns; Converted is set only after the write succeeds.
 */
#include "convert/PictureFormats.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <netcdf.h>

#include "bitmap/BMPExtImage.h"
#include "convert/MapOptions.h"
#include "formats/GeoTiffWriter.h"
#include "formats/PngWriter.h"
#include "platform/Errors.h"
#include "goes/Attributes.h"
#include "road/Conversion.h"
#include "road/DisplayTable.h"
#include "road/FailureCause.h"
#include "sequence/CommonStretch.h"
#include "goes/FileCalibration.h"
#include "goes/GeoReference.h"

namespace {

// Band, time and the platform, for a GIS's layer properties.
std::vector<std::pair<std::string, std::string>> Describe(TNetCDF& netcdf) {
    std::vector<std::pair<std::string, std::string>> items;
    int band = 0;
    // The file's band_id is preferred. Otherwise a BandIndex below 16 is shown one-based, so index
    // 12 gives "13", and any other index adds no band item.
    if (netcdf.ReadBandId(band))
        items.emplace_back("band", std::to_string(band));
    else if (netcdf.BandIndex() < 16)
        items.emplace_back("band", std::to_string(netcdf.BandIndex() + 1));
    const int file = netcdf.FileId();
    // An attribute that is missing or empty adds no item.
    for (const auto& [item, attribute] : {std::pair{"time", "time_coverage_start"},
                                          std::pair{"time_end", "time_coverage_end"},
                                          std::pair{"platform", "platform_ID"},
                                          std::pair{"product", "dataset_name"}}) {
        const std::string text = ReadText(file, NC_GLOBAL, attribute);
        if (!text.empty()) items.emplace_back(item, text);
    }
    return items;
}

// What a count means in the file's own terms: kelvin for an infrared band, the reflectance factor
// where the file has kappa0, the radiance otherwise; NaN where it holds no data.
struct TPhysicalValues {
    TFileCalibration calibration;
    bool infrared = false;

    // Gives NaN when the file is uncalibrated or the count holds no data. An infrared count goes
    // from radiance to kelvin, with NaN when Temperature fails. Other counts give kappa0 times
    // radiance, or the radiance itself.
    float Value(uint16_t count) const {
        constexpr float None = std::numeric_limits<float>::quiet_NaN();
        if (!calibration.Calibrated || !calibration.HoldsData(count)) return None;
        const double radiance = calibration.Radiance(count);
        if (infrared) {
            double kelvin = 0;
            return calibration.Temperature(radiance, kelvin) ? static_cast<float>(kelvin) : None;
        }
        return static_cast<float>(calibration.HasKappa0 ? calibration.Kappa0 * radiance : radiance);
    }
    std::string Units() const {
        if (infrared) return "K";
        return calibration.HasKappa0 ? "1" : calibration.Units;
    }
    std::string Quantity() const {
        if (infrared) return "brightness temperature";
        return calibration.HasKappa0 ? "reflectance factor" : "radiance";
    }
};

}  // namespace

// Jpeg, and any value not listed, gives ".jpg".
std::string FormatExtension(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::GeoTiff: return ".tif";
    case TOutputFormat::Png: return ".png";
    case TOutputFormat::Jpeg: break;
    }
    return ".jpg";
}

void WritePictureFile(TNetCDF& netcdf, const TConvertOptions& options, TConversionOutcome& outcome,
                      const TPictureMap* map) {
    const int width = outcome.Width, height = outcome.Height;
    const bool geotiff = options.Format == TOutputFormat::GeoTiff;
    TGeoTiffContent content;
    content.Width = width;
    content.Height = height;
    if (geotiff) {
        std::string why;
        // A GeoTIFF without a geographic reference is refused before any sample buffer is
        // reserved.
        if (!ReadGeoReference(netcdf.FileId(), width, height, content.Place, why)) {
            outcome.Error = "no GeoTIFF: " + why;
            return;
        }
        content.Metadata = Describe(netcdf);
    }

    TSampleBuffer samples = ReserveSamples(width, height);
    TExtBitmap bitmap;
    // The grey bitmap is prepared only for pictures; float values are written straight from the
    // samples.
    if (!options.Values) {
        bitmap.SetPixelFormat(pf8bit);
        PrepareDisplayBitmap(bitmap, width, height);
    }
    try {
        ReadSamples(netcdf, samples.get());
    } catch (const EReadError&) {
        // The reader's own error is used when it gave one.
        outcome.Error = netcdf.LastError().empty() ? "the data cannot be read" : netcdf.LastError();
        return;
    }

    bool written = false;
    // Cleared so a failed write reports only its own errno.
    errno = 0;
    if (options.Values) {
        int rad = 0;
        TPhysicalValues values;
        if (nc_inq_varid(netcdf.FileId(), "Rad", &rad) == NC_NOERR)
            values.calibration = ReadFileCalibration(netcdf.FileId(), rad, netcdf.BandIndex());
        // When both scale and offset faults are empty, the missing add_offset is named; otherwise
        // WhyUncalibrated gives the cause.
        if (!values.calibration.Calibrated) {
            const TFileCalibration& calibration = values.calibration;
            outcome.Error = "no values to write: " + (calibration.ScaleFault.empty() && calibration.OffsetFault.empty()
                                                          ? std::string("\"Rad\" has no usable add_offset")
                                                          : calibration.WhyUncalibrated());
            return;
        }
        // A band is written as brightness temperature when TakesStretch says the grey table takes
        // no stretch for it.
        values.infrared = !TakesStretch(netcdf.BandIndex(), BuiltGreyTable(netcdf));
        content.Float32 = true;
        content.Units = values.Units();
        content.Metadata.emplace_back("quantity", values.Quantity());
        // This gives, for example, "brightness temperature (K)".
        outcome.Values = values.Quantity() + " (" + content.Units + ")";
        content.Metadata.emplace_back("units", content.Units);
        if (values.infrared && values.calibration.BuiltInPlanck)
            content.Metadata.emplace_back("planck_coefficients", "built-in: the file has none");
        // Each of the 65536 counts once, rather than a logarithm per pixel.
        std::vector<float> byCount(65536);
        // The table holds one float per 16-bit count, 256 KiB. Samples are read as int16_t and
        // cast to uint16_t, so -1 indexes entry 65535.
        for (std::size_t count = 0; count < byCount.size(); ++count)
            byCount[count] = values.Value(static_cast<uint16_t>(count));
        const int16_t* counts = samples.get();
        // Captures the samples, the table and width by reference, so the callback is valid only
        // during WriteGeoTiff below.
        content.Row = [&](int index, void* row) {
            float* out = static_cast<float*>(row);
            const int16_t* in = counts + static_cast<std::size_t>(index) * width;
            for (int x = 0; x < width; ++x) out[x] = byCount[static_cast<uint16_t>(in[x])];
        };
        written = WriteGeoTiff(outcome.Output, content);
    } else {
        // Visible bands under the stretch maximum asked for, as the JPEG takes it.
        if (options.StretchMaximum > 0) {
            TDisplayTable table;
            outcome.Way = BuildCommonDisplayTable(netcdf.BandIndex(), static_cast<uint16_t>(options.StretchMaximum),
                                                  BuiltGreyTable(netcdf), table);
            // As on the JPEG road, the samples are dropped as soon as the bitmap is filled.
            FillDisplayBitmapReleasingSamples(samples.get(), width, height, table, bitmap);
            samples.reset();
        } else {
            outcome.Way =
                RenderAndFreeSamples(netcdf.BandIndex(), samples, width, height, BuiltGreyTable(netcdf), bitmap);
        }
        // Lines are painted after rendering, so they reach both the GeoTIFF and the PNG unchanged
        // by the grey mapping.
        if (map)
            for (int row = 0; row < height; ++row) map->PaintGrey(row, static_cast<uint8_t*>(bitmap.ScanLine(row)));
        if (geotiff) {
            // Grey 0 is declared as no-data in the GeoTIFF.
            content.NoDataGrey = 0;
            content.Metadata.emplace_back("quantity", "grey level, as the JPEG");
            // Each row is width bytes of 8-bit grey, copied as it is.
            content.Row = [&](int index, void* row) { std::memcpy(row, bitmap.ScanLine(index), width); };
            written = WriteGeoTiff(outcome.Output, content);
        } else {
            written = WriteGreyPng(outcome.Output, width, height, [&](int index) { return bitmap.ScanLine(index); });
        }
    }
    // errno from the writer lets WriteFailureCause give the system's reason.
    if (!written) {
        outcome.Error = WriteFailureCause(outcome.Output, errno);
        return;
    }
    outcome.Converted = true;
}
