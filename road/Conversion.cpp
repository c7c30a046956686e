/*
 * Opens GOES NetCDF files in two steps, checking then opening, and gives the grey road its steps
 * from samples to a saved JPEG. CheckBeforeOpen pins the file and probes it, recording any
 * refusal; OpenChecked then opens that same pinned file, refusing it if it changed after the
 * probe; OpenNetCDF joins the two. The rest reserve zeroed samples, read them, turn them into a
 * grey display bitmap through a display table, and write a JPEG at one fixed quality.
 */
#include "road/Conversion.h"

#include "formats/OutputNames.h"

#include "bitmap/BMPExtImage.h"
#include "jpeg/JPEG_IO.h"
#include "platform/Errors.h"
#include "system/Paths.h"
#include "road/FailureCause.h"

namespace {

const char* const JpegComment = "https://skyvane.example/";
// The quality that all three JPEG savers below write with.
constexpr int JpegQuality = 99;

}  // namespace

// Refusals are recorded in Refusal rather than raised, so that OpenChecked can report them through
// the TNetCDF.
TCheckedFile CheckBeforeOpen(const std::string& path) {
    TCheckedFile checked;
    checked.Path = path;
    const TPinnedFile::TResult pinned = checked.File.Open(path);
    if (pinned != TPinnedFile::TResult::Opened) {
        // errno is read straight after the failed open, before another call can change it.
        checked.Refusal = WhyNotPinned(pinned, errno);
        return checked;
    }
    std::string whyNotOpened;
    // The probe reads through the pinned file; whyNotOpened receives its reason when it cannot
    // open it.
    checked.Probe = ProbeNetCDF(checked.File, TProbeLimits(), &whyNotOpened);
    // The libraries cannot open a file that has lost its name, the probe's open included.
    if (checked.File.Removed())
        checked.Refusal = "the file was replaced or removed while it was being checked";
    else if (!LibraryMayOpen(checked.Probe))
        checked.Refusal = WhyNotOpened(path, checked.Probe, whyNotOpened);
    return checked;
}

// Takes the check by value so that its pinned file can be moved into the TNetCDF; every refusal
// returns whatever OpenRefused returns.
bool OpenChecked(TNetCDF& netcdf, TCheckedFile checked) {
    if (!checked.Refusal.empty()) return netcdf.OpenRefused(checked.Path, checked.Refusal);
    // The probe read this very file; one rewritten in place since is not the file it read.
    if (!checked.File.Unchanged()) return netcdf.OpenRefused(checked.Path, "the file changed while it was being checked");
    if (netcdf.OpenPinned(checked.Path, std::move(checked.File))) return true;
    // A library that fails to open the file is reported as a probe that did not open, with the
    // library's own error as the reason.
    return netcdf.OpenRefused(checked.Path, WhyNotOpened(checked.Path, TProbeResult::NotOpened, netcdf.LastError()));
}

bool OpenNetCDF(TNetCDF& netcdf, const std::string& path, TProbeResult* probe) {
    TCheckedFile checked = CheckBeforeOpen(path);
    // The probe's result is handed out even when the open is then refused.
    if (probe != nullptr) *probe = checked.Probe;
    return OpenChecked(netcdf, std::move(checked));
}

const uint8_t* BuiltGreyTable(const TNetCDF& netcdf) {
    // Null unless the infrared table was built.
    return netcdf.InfraredTableBuilt() ? netcdf.GreyTable().data() : nullptr;
}

void CheckSamplesReadable(TNetCDF& netcdf) {
    // An empty image skips the check of its stored data.
    if (netcdf.Width() > 0 && netcdf.Height() > 0 && !netcdf.CheckStoredData())
        throw EReadError("Error reading image data");
}

TSampleBuffer ReserveSamples(int width, int height) {
    // A zero or negative size gives a null buffer; the product is taken in 64 bits, so 50000 x
    // 50000 (2.5e9) does not overflow int.
    if (width <= 0 || height <= 0) return nullptr;
    const auto count = static_cast<size_t>(static_cast<int64_t>(width) * height);
    TSampleBuffer memory = AllocateZeroed<int16_t>(count);
    if (memory == nullptr) throw EOutOfMemory();
    return memory;
}

void PrepareDisplayBitmap(TBitmap& bitmap, int width, int height) {
    ForceGreyPalette(&bitmap);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
}

void ReadSamples(TNetCDF& netcdf, int16_t* samples) {
    const bool read = netcdf.ReadData(samples);
    // A failed read raises only when a buffer was given; with null samples the result is ignored.
    if (!read && samples != nullptr) throw EReadError("Error reading image data");
}

TDisplayWay RenderSamples(uint8_t bandIndex, const int16_t* samples, int width, int height,
                          const uint8_t* greyTable, TBitmap& bitmap) {
    TDisplayTable table;
    const TDisplayWay way = BuildDisplayTable(bandIndex, samples, width, height, greyTable, table);
    FillDisplayBitmap(samples, width, height, table, bitmap);
    return way;
}

TDisplayWay RenderAndFreeSamples(uint8_t bandIndex, TSampleBuffer& samples, int width, int height,
                                 const uint8_t* greyTable, TBitmap& bitmap) {
    TDisplayTable table;
    const TDisplayWay way = BuildDisplayTable(bandIndex, samples.get(), width, height, greyTable, table);
    FillDisplayBitmapReleasingSamples(samples.get(), width, height, table, bitmap);
    // The caller's buffer is null after this call.
    samples.reset();
    return way;
}

std::string JpegFileName(const std::string& fileName) { return JpegName(fileName); }

void SaveJpeg(TBitmap& bitmap, const std::string& outputName, const std::string& inputName) {
    // An output named exactly as the input is refused as a write error, so the input is never
    // overwritten.
    if (outputName == inputName) throw EWriteError("Error writing JPEG to file");
    SaveBitmapAsJPEG(bitmap, outputName, JpegQuality, JpegComment, false);
}

void SaveGreyRowsJpeg(int width, int height, const IjlRowSource& rows, const std::string& outputName,
                      const std::string& inputName) {
    if (outputName == inputName) throw EWriteError("Error writing JPEG to file");
    SaveGreyRowsAsJPEG(width, height, rows, outputName, JpegQuality, JpegComment);
}

void SaveMadeGreyRowsJpeg(int width, int height, const IjlRowMaker& rows, const std::string& outputName,
                          const std::string& inputName) {
    if (outputName == inputName) throw EWriteError("Error writing JPEG to file");
    SaveMadeGreyRowsAsJPEG(width, height, rows, outputName, JpegQuality, JpegComment);
}
