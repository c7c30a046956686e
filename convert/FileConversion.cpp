/*
 * Converts one netCDF radiance file into a JPEG, PNG or GeoTIFF and records the result in a
 * TConversionOutcome. ConvertFile times the work and turns any std::exception that escapes into an
 * error text. The inner Convert checks, in order, that the input is readable, that the output is
 * not the input, that the file opens and has a "Rad" variable with a non-empty picture, and that
 * the output can be written. It stops at the first failure with Error set. Non-JPEG formats go to
 * WritePictureFile; a JPEG tries the strip road first, then reads all samples into one grey
 * bitmap, paints any map lines and saves it.
 */
#include "convert/FileConversion.h"
#include "convert/PictureFormats.h"
#include "convert/MapOptions.h"
#include "formats/OutputNames.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "system/FileSystem.h"
#include "system/Paths.h"
#include "goes/BandChoice.h"
#include "goes/CalibrationNote.h"
#include "sequence/CommonStretch.h"
#include "road/Conversion.h"
#include "road/FailureCause.h"
#include "road/StripConversion.h"

namespace {

// Fields are filled as they become known. Width and Height are set before anything is reserved, so
// an out-of-memory failure caught in ConvertFile can still name the picture's size.
void Convert(const std::string& input, const TConvertOptions& options, TConversionOutcome& outcome) {
    outcome.Error = WhyUnreadable(input);
    if (!outcome.Error.empty()) return;
    outcome.Output = OutputNameFor(input, options.OutputFolder, options.Format);
    // Checked before the file is opened, so a conversion that would write over its own input stops
    // without reading anything.
    if (SameFile(outcome.Output, input)) {
        outcome.Error = ReplacesInputCause(outcome.Output);
        return;
    }

    // Held by pointer so the file can be closed with reset once the samples are rendered, before
    // the JPEG is saved.
    auto netcdf = std::make_unique<TNetCDF>();
    if (!OpenNetCDF(*netcdf, input)) {
        outcome.Error = netcdf->LastError();
        return;
    }
    outcome.NameGivesBand = TNetCDF::NameGivesBand(input);
    const TBandChoice band = ChooseBand(*netcdf, input, options.BandFromFile);
    outcome.BandFromFile = band.From == TBandFrom::BandId;
    outcome.Note = band.Note;
    if (!netcdf->SelectVariable("Rad")) {
        outcome.Error = netcdf->LastError();
        return;
    }
    const std::string calibration = CalibrationNote(*netcdf);
    // Notes are joined with "; ": a band note "A" and a calibration note "B" give "A; B", and an
    // empty band note gives just "B".
    if (!calibration.empty()) outcome.Note += (outcome.Note.empty() ? "" : "; ") + calibration;
    outcome.Width = netcdf->Width();
    outcome.Height = netcdf->Height();
    outcome.BandIndex = netcdf->BandIndex();
    // A zero width or height stops here, before any buffer is sized from it.
    if (outcome.Width == 0 || outcome.Height == 0) {
        outcome.Error = EmptyImageCause(outcome.Width, outcome.Height);
        return;
    }
    outcome.Error = WhyNotWritable(outcome.Output);
    if (!outcome.Error.empty()) {
        outcome.Error = "the output cannot be written: " + outcome.Error;
        return;
    }

    // A JPEG that could not be written is reported with the reason the system gives.
    auto writeFailed = [&](int error) {
        // A picture size no JPEG can hold explains the failure better than errno, so that check
        // comes first; the system error is used only when it finds nothing.
        outcome.Error = WhyNoJpegHolds(outcome.Width, outcome.Height);
        if (outcome.Error.empty()) outcome.Error = WriteFailureCause(outcome.Output, error);
    };

    // Nothing is reserved for a variable whose data cannot be read.
    if (!netcdf->CheckStoredData()) {
        outcome.Error = netcdf->LastError();
        return;
    }

    // Map lines are projected before any sample is read: a map that cannot be made writes nothing.
    const std::unique_ptr<TPictureMap> map = PictureMapFor(netcdf->FileId(), outcome.Width, outcome.Height, options);
    // Left empty when no map is asked for, so the strip road paints nothing. The lambda captures
    // `map` by reference, and `map` lives to the end of Convert.
    TGreyRowPainter paint;
    if (map) paint = [&map](uint32_t row, uint8_t* greys) { map->PaintGrey(static_cast<int>(row), greys); };

    // PNG and GeoTIFF take their own road, with the map pointer possibly null.
    if (options.Format != TOutputFormat::Jpeg) {
        WritePictureFile(*netcdf, options, outcome, map.get());
        return;
    }

    // The chunked full-disk layout goes strip by strip; everything else, and a strip that cannot be
    // read, takes the whole road below.
    errno = 0;
    // The strip road is tried only without a stretch maximum. When ConvertInStrips returns false,
    // control falls through to the whole-picture road. errno was cleared just before, so
    // writeFailed reports this write's error.
    try {
        if (options.StretchMaximum == 0 && ConvertInStrips(*netcdf, BuiltGreyTable(*netcdf), outcome.Output, input, outcome.Way, paint)) {
            outcome.Converted = true;
            return;
        }
    } catch (const EWriteError&) {
        writeFailed(errno);
        return;
    }

    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    {
        // The block scopes the sample buffer so it is freed at the latest here, before map
        // painting and saving need memory.
        TSampleBuffer samples = ReserveSamples(outcome.Width, outcome.Height);
        PrepareDisplayBitmap(bitmap, outcome.Width, outcome.Height);
        try {
            ReadSamples(*netcdf, samples.get());
        } catch (const EReadError&) {
            outcome.Error = netcdf->LastError().empty() ? "the data cannot be read" : netcdf->LastError();
            return;
        }
        // With a stretch maximum, a common display table maps counts to greys. The samples are
        // dropped right after filling the bitmap.
        if (options.StretchMaximum > 0) {
            TDisplayTable table;
            outcome.Way = BuildCommonDisplayTable(netcdf->BandIndex(), static_cast<uint16_t>(options.StretchMaximum),
                                                  BuiltGreyTable(*netcdf), table);
            FillDisplayBitmapReleasingSamples(samples.get(), outcome.Width, outcome.Height, table, bitmap);
            samples.reset();
        } else {
            // Without one, RenderAndFreeSamples chooses the grey mapping, frees the samples itself
            // and returns the way it took.
            outcome.Way = RenderAndFreeSamples(netcdf->BandIndex(), samples, outcome.Width, outcome.Height,
                                               BuiltGreyTable(*netcdf), bitmap);
        }
    }
    netcdf.reset();
    // Lines are painted on the finished grey rows, so the display table never alters them.
    if (map)
        for (int row = 0; row < outcome.Height; ++row) map->PaintGrey(row, static_cast<uint8_t*>(bitmap.ScanLine(row)));

    // Cleared so a failed save reports its own errno, not one left by reading.
    errno = 0;
    try {
        SaveJpeg(bitmap, outcome.Output, input);
    } catch (const EWriteError&) {
        writeFailed(errno);
        return;
    }
    outcome.Converted = true;
}

}  // namespace

// The picture name with the format's extension, placed into `folder` by PlaceOutput.
std::string OutputNameFor(const std::string& input, const std::string& folder, TOutputFormat format) {
    return PlaceOutput(PictureName(input, FormatExtension(format)), folder);
}

TConversionOutcome ConvertFile(const std::string& input, const TConvertOptions& options) {
    // The clock starts before any check, so failed conversions are timed too.
    const auto start = std::chrono::steady_clock::now();
    TConversionOutcome outcome;
    outcome.Input = input;
    try {
        Convert(input, options, outcome);
    } catch (const EOutOfMemory&) {
        outcome.Error = OutOfMemoryCause(outcome.Width, outcome.Height);
    } catch (const std::bad_alloc&) {
        outcome.Error = OutOfMemoryCause(outcome.Width, outcome.Height);
    } catch (const std::exception& error) {
        outcome.Error = error.what();
    }
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}
