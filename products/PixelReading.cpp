/*
 * Reads single pixels of a converted picture back from its file. Open repeats the conversion's
 * probe: readability, band choice, selecting Rad and checking the size. It then keeps a TOpened
 * with the netCDF handle and the file's calibration, and for the six-dimension GOES layout the
 * fixed grid with its per-column and per-row scan angles. ReadCount takes a count from a short
 * most-recently-used list of inflated chunks, or one value at a time through the library when the
 * layout cannot be read by chunk. Read turns the count into its meaning and place, Nearest goes
 * from an Earth point to a pixel, and ReadingParts and Joined build the readout text.
 */
#include "products/PixelReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <utility>
#include <vector>

#include <netcdf.h>

#include "netcdf/DeflateChunkReader.h"
#include "netcdf/NetCDFclass.h"
#include "goes/Attributes.h"
#include "road/Conversion.h"
#include "road/DisplayTable.h"
#include "road/FailureCause.h"
#include "goes/BandChoice.h"
#include "goes/FileCalibration.h"
#include "goes/FixedGridFile.h"

namespace {

// A pointer wandering over a picture stays within a few chunks; each is about 100 KB.
constexpr std::size_t KeptChunks = 8;

// The index of the angle nearest `angle` in a monotonic run, or -1 when it lies more than half a
// pixel beyond either end.
int NearestIndex(const std::vector<double>& angles, double angle) {
    const std::size_t count = angles.size();
    // Direction comes from the two ends alone; a run of one angle counts as rising.
    const bool rising = count < 2 || angles.back() >= angles.front();
    // The mean spacing from the ends: five angles from 0.10 down to 0.06 give a step of 0.01, so
    // the tolerance beyond an end is 0.005.
    const double step = count < 2 ? 0.0 : std::fabs(angles.back() - angles.front()) / (count - 1);
    std::size_t low = 0;
    std::size_t high = count - 1;
    // Halves the span until low and high are neighbours; an angle inside the run ends up between
    // them, and one outside ends at the first or last pair.
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        // Comparing with `rising` lets one test serve both directions: in a falling run an angle
        // at or above the middle one lies at or before its index, so high moves instead of low.
        if ((angles[middle] <= angle) == rising)
            low = middle;
        else
            high = middle;
    }
    // Ties go to the lower index.
    const std::size_t nearest = std::fabs(angles[low] - angle) <= std::fabs(angles[high] - angle) ? low : high;
    // Only an end index is rejected for distance, so an angle between two inside angles always
    // gets one of them. The 1e-9 slack keeps an angle exactly half a step out, nudged by rounding,
    // from being refused: with 0 to 0.04 in steps of 0.01, 0.045 gives index 4 but 0.0451 gives
    // -1.
    if (std::fabs(angles[nearest] - angle) > step / 2 * (1 + 1e-9) && (nearest == 0 || nearest == count - 1))
        return -1;
    return static_cast<int>(nearest);
}

// The band the picture was drawn as: the one given, or the converter's choice from the name and,
// with --band-from-file, band_id. Set before the selection, which builds the infrared table for it.
void TakeBand(TNetCDF& netcdf, const TPictureSource& source) {
    if (source.BandIndex >= 0)
        netcdf.SetBandIndex(static_cast<uint8_t>(source.BandIndex));
    else
        ChooseBand(netcdf, source.Path, source.BandFromFile);
}

// Formats twice: first with a null buffer to learn the length, then into a string with room for
// the terminator, which pop_back removes; a failed format gives an empty text. Decimal(36.12104,
// 4) is "36.1210".
std::string Decimal(double value, int digits) {
    const int length = std::snprintf(nullptr, 0, "%.*f", digits, value);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", digits, value);
    text.pop_back();
    return text;
}

}  // namespace

// Everything an open file needs, built whole by Open and stored in opened_ only once every check
// has passed, so a failed Open leaves the reader closed.
struct TPixelReader::TOpened {
    TNetCDF netcdf;
    int file = 0;
    int rad = 0;
    bool infrared = false;
    bool goes = false;  // the GOES layout: the file's calibration applies
    TFileCalibration calibration;  // the file's own: valid counts, radiance, Planck, kappa0
    bool hasGrid = false;
    std::string gridFault;  // why a grid the file has cannot place its pixels
    TFixedGrid grid;
    std::vector<double> xs;  // scan angle of each column
    std::vector<double> ys;  // elevation angle of each row

    // The chunk layout; inflater is set only when the chunks can be read directly, and ReadCount
    // picks its path by it.
    TDeflateChunks chunks;
    std::unique_ptr<TChunkInflater> inflater;
    struct TChunk {
        uint64_t row, column;
        std::vector<int16_t> samples;  // ChunkWidth() apart
    };
    // Never more than KeptChunks entries; each use moves its chunk to the front, so the back is
    // the one to evict.
    std::list<TChunk> kept;  // the most recently read first
};

TPixelReader::TPixelReader(TPictureSource source) : source_(std::move(source)) {}
TPixelReader::~TPixelReader() = default;

// Drops the kept chunks, calibration and grid together; the next Read or Nearest goes through Open
// again.
void TPixelReader::Close() { opened_.reset(); }
bool TPixelReader::IsOpen() const { return opened_ != nullptr; }

// Stores the reason and returns false, so a caller can end with `return Fail(...)`.
bool TPixelReader::Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
}

bool TPixelReader::Open() {
    const std::string& path = source_.Path;
    std::string why = WhyUnreadable(path);
    if (!why.empty()) return Fail(why);
    auto opened = std::make_unique<TOpened>();
    TNetCDF& netcdf = opened->netcdf;
    if (!OpenNetCDF(netcdf, path)) return Fail(netcdf.LastError());
    TakeBand(netcdf, source_);
    if (!netcdf.SelectVariable("Rad")) return Fail(netcdf.LastError());
    // An unknown size is learnt from the file once; from then on source_ holds it, so a later
    // reopen is checked against the size first seen.
    if (source_.Width == 0 && source_.Height == 0) {
        source_.Width = netcdf.Width();
        source_.Height = netcdf.Height();
    }
    // A file replaced by one of another size is refused, not read at the wrong places.
    if (netcdf.Width() != source_.Width || netcdf.Height() != source_.Height)
        return Fail("it no longer holds the picture that was converted: " + std::to_string(netcdf.Width()) + " x " +
                    std::to_string(netcdf.Height()) + ", not " + std::to_string(source_.Width) + " x " +
                    std::to_string(source_.Height));
    // The same checks as the conversion's read; a layout the chunks cannot be read in directly is
    // read a value at a time through the library.
    if (netcdf.OpenDeflateChunks(opened->chunks)) {
        opened->inflater = std::make_unique<TChunkInflater>(opened->chunks);
    } else if (!netcdf.LastError().empty()) {
        return Fail(netcdf.LastError());
    }

    const int file = opened->file = netcdf.FileId();
    // The variable id the one-value fallback reads through.
    if (nc_inq_varid(file, "Rad", &opened->rad) != NC_NOERR) return Fail("no \"Rad\" variable");
    // A band whose grey table takes no stretch counts as infrared, and only such a band is given a
    // temperature in Read.
    opened->infrared = !TakesStretch(netcdf.BandIndex(), BuiltGreyTable(netcdf));
    int dimensionCount = 0;
    // Six dimensions in the file are taken as the GOES layout, the only one whose calibration and
    // grid are used.
    const bool goes = opened->goes = nc_inq_ndims(file, &dimensionCount) == NC_NOERR && dimensionCount == 6;
    // Which counts hold data is the file's say in any layout; what they mean only in the GOES one.
    opened->calibration = ReadFileCalibration(file, opened->rad, netcdf.BandIndex());
    if (goes) {
        std::string& fault = opened->gridFault;
        // The && chain stops at the first read that fails, leaving that read's fault in gridFault;
        // a read that fails with no fault leaves it empty, so Nearest reports no grid rather than
        // a broken one.
        opened->hasGrid =
            ReadProjection(file, opened->grid, fault) == TGridRead::Read &&
            ReadScanAngles(file, "x", static_cast<std::size_t>(source_.Width), opened->xs, fault) == TGridRead::Read &&
            ReadScanAngles(file, "y", static_cast<std::size_t>(source_.Height), opened->ys, fault) == TGridRead::Read;
        // A grid read whole may still be unusable; any fault, from a read or from this check,
        // clears hasGrid.
        if (opened->hasGrid) fault = WhyGridUnusable(opened->grid, opened->xs, opened->ys);
        if (!fault.empty()) opened->hasGrid = false;
    }
    opened_ = std::move(opened);
    return true;
}

bool TPixelReader::ReadCount(int column, int row, uint16_t& count) {
    TOpened& opened = *opened_;
    if (opened.inflater) {
        const TDeflateChunks& chunks = opened.chunks;
        // The chunk holding the pixel: with 226 x 226 chunks, row 500 and column 250 fall in chunk
        // row 2, chunk column 1.
        const uint64_t chunkRow = static_cast<uint64_t>(row) / chunks.ChunkHeight();
        const uint64_t chunkColumn = static_cast<uint64_t>(column) / chunks.ChunkWidth();
        auto found = std::find_if(opened.kept.begin(), opened.kept.end(), [&](const TOpened::TChunk& chunk) {
            return chunk.row == chunkRow && chunk.column == chunkColumn;
        });
        // Inflates only a chunk not already kept; when the list is full the least recently used
        // one at the back makes room.
        if (found == opened.kept.end() && opened.inflater->Inflate(chunkRow, chunkColumn)) {
            if (opened.kept.size() == KeptChunks) opened.kept.pop_back();
            const int16_t* samples = opened.inflater->Samples();
            opened.kept.push_front({chunkRow, chunkColumn,
                                    std::vector<int16_t>(samples, samples + chunks.ChunkHeight() * chunks.ChunkWidth())});
            found = opened.kept.begin();
        }
        // The library would read past a chunk that does not inflate: it is a read error here too.
        if (found == opened.kept.end())
            return Fail("the data cannot be read: chunk " + std::to_string(chunkRow * chunks.ChunkColumns() + chunkColumn) +
                        " is damaged");
        // splice moves the entry to the front without copying its samples; for a chunk just pushed
        // it is already there.
        opened.kept.splice(opened.kept.begin(), opened.kept, found);
        // The offset inside the chunk, row by row: row 500, column 250 in 226-wide chunks gives
        // (500 - 452) * 226 + (250 - 226) = 10872.
        const uint64_t inside = (row - chunkRow * chunks.ChunkHeight()) * chunks.ChunkWidth() +
                                (column - chunkColumn * chunks.ChunkWidth());
        // The sample is stored as int16_t and reinterpreted as unsigned, so -1 reads as 65535.
        count = static_cast<uint16_t>(opened.kept.front().samples[inside]);
        return true;
    }
    const std::size_t start[2] = {static_cast<std::size_t>(row), static_cast<std::size_t>(column)};
    const std::size_t size[2] = {1, 1};
    short value = 0;
    // The fallback reads the single value at (row, column).
    const int status = nc_get_vara_short(opened.file, opened.rad, start, size, &value);
    if (status != NC_NOERR) return Fail(std::string("the data cannot be read: ") + nc_strerror(status));
    count = static_cast<uint16_t>(value);
    return true;
}

bool TPixelReader::Read(int column, int row, TPixelReading& reading) {
    // Cleared first so Error() speaks only of this call.
    error_.clear();
    if (column < 0 || row < 0 || column >= source_.Width || row >= source_.Height)
        return Fail("the pixel " + std::to_string(column) + ", " + std::to_string(row) + " lies outside the " +
                    std::to_string(source_.Width) + " x " + std::to_string(source_.Height) + " picture");
    // The file is opened lazily, on the first read or after Close.
    if (!opened_ && !Open()) return false;
    uint16_t count = 0;
    if (!ReadCount(column, row, count)) return false;
    const TOpened& opened = *opened_;

    // Reset so that nothing from an earlier reading lingers in fields this one does not set.
    reading = TPixelReading();
    reading.Column = column;
    reading.Row = row;
    reading.Count = count;
    const TFileCalibration& calibration = opened.calibration;
    // Which counts hold data comes from the file in any layout, even where the counts carry no
    // meaning.
    reading.NoData = !calibration.HoldsData(count);
    const bool calibrated = opened.goes && calibration.Calibrated;
    // The scale fault is told before the offset fault; with neither, Uncalibrated stays empty.
    if (!reading.NoData && opened.goes) reading.Uncalibrated = calibration.ScaleFault.empty() ? calibration.OffsetFault
                                                                                              : calibration.ScaleFault;
    // A radiance of 0 or below, drawn white, has no temperature to tell.
    double temperature = 0;
    // An infrared count whose radiance gives no temperature, such as one at 0 or below, falls to
    // the next branch and shows its radiance instead.
    if (!reading.NoData && opened.infrared && calibrated &&
        calibration.Temperature(calibration.Radiance(count), temperature)) {
        reading.HasTemperature = true;
        reading.Temperature = temperature;
        reading.BuiltInPlanck = calibration.BuiltInPlanck;
    } else if (!reading.NoData && calibrated) {
        reading.HasRadiance = true;
        reading.Radiance = calibration.Radiance(count);
        reading.Units = calibration.Units;
        if (calibration.HasKappa0) {
            reading.HasReflectance = true;
            // The reflectance factor is kappa0 times the radiance.
            reading.Reflectance = calibration.Kappa0 * reading.Radiance;
        }
    }
    // Without a usable grid the place stays Unknown and Point stays as reset.
    if (opened.hasGrid) {
        const bool seen = ScanAnglesToEarth(opened.grid, opened.xs[column], opened.ys[row], reading.Point);
        reading.Place = seen ? TPixelPlace::OnTheEarth : TPixelPlace::OffTheEarth;
    }
    return true;
}

bool TPixelReader::Nearest(const TEarthPoint& point, int& column, int& row) {
    error_.clear();
    if (!opened_ && !Open()) return false;
    const TOpened& opened = *opened_;
    // The point as the messages name it, such as "36.1210,-120.5530".
    const std::string where = Decimal(point.Latitude, 4) + "," + Decimal(point.Longitude, 4);
    // A grid that is there but cannot be used is explained before the plain "no fixed grid".
    if (!opened.gridFault.empty()) return Fail("the file's fixed grid cannot find " + where + ": " + opened.gridFault);
    if (!opened.hasGrid) return Fail("the file has no fixed grid to find " + where + " on");
    double x = 0;
    double y = 0;
    if (!EarthToScanAngles(opened.grid, point, x, y))
        return Fail(where + " is off the Earth as this satellite sees it (longitude " +
                    Decimal(opened.grid.Longitude, 2) + ")");
    column = NearestIndex(opened.xs, x);
    row = NearestIndex(opened.ys, y);
    if (column < 0 || row < 0) return Fail(where + " lies outside the picture");
    // A cross-check that the chosen pixel maps back to the point, so a grid whose angles disagree
    // with its projection gives no wrong pixel.
    if (!PixelLiesAt(opened.grid, opened.xs, opened.ys, column, row, point))
        return Fail("the file's fixed grid cannot find " + where + ": the pixel it gives, column " +
                    std::to_string(column) + ", row " + std::to_string(row) + ", lies elsewhere");
    return true;
}

namespace {

// One part of the readout's text, and when it goes as the room shrinks: 1 first, then 2, ...; 0
// never (what the count means).
struct TReadingPart {
    std::string Text;
    int Drop;
};
// The highest Drop rank: with 4 dropped only the rank-0 parts, what the count means, remain.
constexpr int LastDrop = 4;

// Ranks: place 4, column and row 3, count 2, radiance, Planck note and the calibration fault 1,
// the count's meaning 0.
std::vector<TReadingPart> ReadingParts(const TPixelReading& reading) {
    std::vector<TReadingPart> parts;
    parts.push_back({"column " + std::to_string(reading.Column) + ", row " + std::to_string(reading.Row), 3});
    parts.push_back({"count " + std::to_string(reading.Count), 2});
    if (reading.NoData) parts.push_back({"no data", 0});
    if (reading.HasTemperature) parts.push_back({Decimal(reading.Temperature, 2) + " K", 0});
    if (reading.HasTemperature && reading.BuiltInPlanck) parts.push_back({"by the built-in Planck constants", 1});
    if (reading.HasRadiance)
        parts.push_back({"radiance " + Decimal(reading.Radiance, 4) + (reading.Units.empty() ? "" : " " + reading.Units), 1});
    if (reading.HasReflectance) parts.push_back({"reflectance factor " + Decimal(reading.Reflectance, 4), 0});
    if (!reading.Uncalibrated.empty()) parts.push_back({"no radiance: " + reading.Uncalibrated, 1});
    // An Unknown place adds no part at all.
    if (reading.Place == TPixelPlace::OffTheEarth) parts.push_back({"off the Earth", 4});
    if (reading.Place == TPixelPlace::OnTheEarth)
        parts.push_back({"latitude " + Decimal(reading.Point.Latitude, 4) + ", longitude " +
                             Decimal(reading.Point.Longitude, 4),
                         4});
    return parts;
}

// The parts that stay once those up to `dropped` have gone.
std::string Joined(const std::vector<TReadingPart>& parts, int dropped) {
    std::string text;
    for (const TReadingPart& part : parts)
        if (part.Drop == 0 || part.Drop > dropped) text += (text.empty() ? "" : ", ") + part.Text;
    return text;
}

}  // namespace

std::string ReadingText(const TPixelReading& reading) { return Joined(ReadingParts(reading), 0); }

std::string ReadingTextWithin(const TPixelReading& reading, int width,
                              const std::function<int(const std::string&)>& measure) {
    const std::vector<TReadingPart> parts = ReadingParts(reading);
    // Each round drops one more rank and the first text that fits wins; if even the rank-0 parts
    // are too wide, the result is empty.
    for (int dropped = 0; dropped <= LastDrop; ++dropped) {
        const std::string text = Joined(parts, dropped);
        if (measure(text) <= width) return text;
    }
    return {};
}
