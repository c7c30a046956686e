#include "products/TrueColour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <netcdf.h>

#include "netcdf/DeflateChunkReader.h"
#include "netcdf/NetCDFclass.h"
#include "goes/Attributes.h"
#include "road/Conversion.h"
#include "goes/FileCalibration.h"
#include "road/FailureCause.h"
#include "goes/FixedGrid.h"
#include "goes/FixedGridFile.h"
#include "formats/OutputNames.h"
#include "goes/SolarPosition.h"
#include "system/Paths.h"
#include "system/RowSplit.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Blue = 0, Red = 1, Veggie = 2;  // the slots of TrueColourBands
// Where the sun's correction begins to fade, and where it has faded to none.
constexpr double FadeStart = 80.0;
constexpr double FadeEnd = 90.0;
// Rows read at once when a file's Rad is not chunked.
constexpr size_t PlainStripRows = 256;

bool SameGrid(const TFixedGrid& one, const TFixedGrid& other) {
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); };
    return close(one.PerspectiveHeight, other.PerspectiveHeight) && close(one.SemiMajorAxis, other.SemiMajorAxis) &&
           close(one.SemiMinorAxis, other.SemiMinorAxis) && close(one.Longitude, other.Longitude);
}

// One band's file, open and checked, read a strip of rows at a time.
struct TBandFile {
    std::string path;
    int band = 0;
    TNetCDF netcdf;
    int file = 0;
    int rad = 0;
    size_t width = 0, height = 0;
    double scale = 1, offset = 0, kappa0 = 0;
    TFileCalibration calibration;
    TFixedGrid grid;
    std::vector<double> xs, ys;
    double start = 0, end = 0;
    size_t chunkRows = PlainStripRows;
    // The chunks read straight from the file where its layout allows, several at a time.
    TDeflateChunks chunks;
    bool direct = false;
    // Two strips: one being made into the picture while the next is read.
    std::vector<uint16_t> strips[2];
    int current = 0;

    [[noreturn]] void Fail(const std::string& why) const { throw ETrueColourError(path + ": " + why); }

    void Open(const std::string& name, int expectedBand, const TProductName& product) {
        path = name;
        band = expectedBand;
        if (!OpenNetCDF(netcdf, path)) Fail(netcdf.LastError());
        if (!netcdf.SelectVariable("Rad") || netcdf.Width() <= 0 || netcdf.Height() <= 0)
            Fail(netcdf.LastError().empty() ? "no Rad image" : netcdf.LastError());
        if (!netcdf.CheckStoredData()) Fail(netcdf.LastError());
        file = netcdf.FileId();
        width = static_cast<size_t>(netcdf.Width());
        height = static_cast<size_t>(netcdf.Height());
        int dimensions = 0;
        if (nc_inq_varid(file, "Rad", &rad) != NC_NOERR || nc_inq_varndims(file, rad, &dimensions) != NC_NOERR ||
            dimensions != 2)
            Fail("Rad is not an image of rows and columns");
        int fileBand = 0;
        if (!netcdf.ReadBandId(fileBand)) Fail("the file holds no band_id");
        if (fileBand != expectedBand)
            Fail("its band_id is " + std::to_string(fileBand) + ", its name says band " + std::to_string(expectedBand));
        ReadCalibration();
        ReadTimes(product);
        std::string fault;
        if (ReadProjection(file, grid, fault) != TGridRead::Read ||
            ReadScanAngles(file, "x", width, xs, fault) != TGridRead::Read ||
            ReadScanAngles(file, "y", height, ys, fault) != TGridRead::Read)
            Fail(fault.empty() ? "the file has no GOES fixed grid (goes_imager_projection and the x and y scan angles)"
                               : "its fixed grid cannot be used: " + fault);
        direct = netcdf.OpenDeflateChunks(chunks);
        if (!direct && !netcdf.LastError().empty()) Fail(netcdf.LastError());
        int storage = NC_CONTIGUOUS;
        size_t chunks[2] = {0, 0};
        if (nc_inq_var_chunking(file, rad, &storage, chunks) == NC_NOERR && storage == NC_CHUNKED && chunks[0] > 0)
            chunkRows = chunks[0];
    }

    // The file's calibration as every reader of values takes it; true colour needs all of it.
    void ReadCalibration() {
        calibration = ReadFileCalibration(file, rad, band - 1);
        if (!calibration.Calibrated || !calibration.HasScale)
            Fail(calibration.ScaleFault.empty() && calibration.OffsetFault.empty() ? "Rad has no scale_factor and add_offset"
                                                                                   : calibration.WhyUncalibrated());
        if (!calibration.HasKappa0) Fail(calibration.Kappa0Missing);
        scale = calibration.Scale;
        offset = calibration.Offset;
        kappa0 = calibration.Kappa0;
    }

    // The scan's times, which place the sun: the start the name gives, the end after it by less than
    // a scan of the sector takes.
    void ReadTimes(const TProductName& product) {
        const std::string startText = ReadText(file, NC_GLOBAL, "time_coverage_start", 256);
        if (!IsoTimeSeconds(startText, start)) Fail("the file has no time_coverage_start");
        if (std::fabs(start - ScanStartSeconds(product)) > 0.05)
            Fail("its time_coverage_start " + startText + " is not the scan start its name gives (" +
                 ScanStartText(product) + ")");
        const std::string endText = ReadText(file, NC_GLOBAL, "time_coverage_end", 256);
        if (!IsoTimeSeconds(endText, end)) Fail("the file has no time_coverage_end");
        if (!(end > start) || end - start >= LongestScanSeconds(product))
            Fail("its time_coverage_end " + endText + " is not after its time_coverage_start " + startText +
                 " by less than a scan of its sector takes (" +
                 std::to_string(static_cast<int>(LongestScanSeconds(product))) + " s)");
    }

    // Reads rows [first, first + rows) of Rad into strip `slot`.
    void ReadRows(size_t first, size_t rows, int slot) {
        std::vector<uint16_t>& strip = strips[slot];
        strip.resize(rows * width);
        if (direct && first % chunks.ChunkHeight() == 0 && (rows % chunks.ChunkHeight() == 0 || first + rows == height)) {
            ReadChunks(first, rows, strip);
            return;
        }
        const size_t begin[2] = {first, 0};
        const size_t size[2] = {rows, width};
        if (nc_get_vara_short(file, rad, begin, size, reinterpret_cast<short*>(strip.data())) != NC_NOERR)
            throw EReadError("Error reading image data");
    }

    // ReadRows for whole chunk rows, inflated on two threads where the library allows.
    void ReadChunks(size_t first, size_t rows, std::vector<uint16_t>& strip) {
        const uint64_t chunkHeight = chunks.ChunkHeight(), chunkWidth = chunks.ChunkWidth();
        const uint64_t firstChunk = first / chunkHeight, across = chunks.ChunkColumns();
        const uint64_t pieces = ((first + rows - 1) / chunkHeight - firstChunk + 1) * across;
        auto inflate = [&](int begin, int end) {
            TChunkInflater inflater(chunks);
            for (uint64_t piece = static_cast<uint64_t>(begin); piece < static_cast<uint64_t>(end); ++piece) {
                const uint64_t row = firstChunk + piece / across, column = piece % across;
                // A damaged chunk is a read error: nothing else may read the variable.
                if (!inflater.Inflate(row, column)) throw EReadError("Error reading image data");
                const int16_t* samples = inflater.Samples();
                for (uint64_t line = 0; line < inflater.Rows(); ++line)
                    std::memcpy(strip.data() + (row * chunkHeight + line - first) * width + column * chunkWidth,
                                samples + line * chunkWidth, inflater.Columns() * sizeof(int16_t));
            }
        };
        if (chunks.ManyThreadsMayRead())
            SplitRowsOverThreads(static_cast<int>(pieces), inflate);
        else
            inflate(0, static_cast<int>(pieces));
    }

    bool Valid(uint16_t count) const { return calibration.HoldsData(count); }
    // Row `row` of the current strip.
    const uint16_t* Row(size_t row) const { return strips[current].data() + row * width; }
};

// Scan angles of the finer grid, two to one coarser angle: each pair's mean is that angle.
bool Halves(const std::vector<double>& coarse, const std::vector<double>& fine) {
    if (fine.size() != 2 * coarse.size()) return false;
    const double step = coarse.size() > 1 ? std::fabs(coarse[1] - coarse[0]) : std::fabs(fine[1] - fine[0]) * 2;
    for (size_t at = 0; at < coarse.size(); ++at)
        if (std::fabs((fine[2 * at] + fine[2 * at + 1]) / 2 - coarse[at]) > step / 4) return false;
    return true;
}

bool Equal(const std::vector<double>& one, const std::vector<double>& other) {
    if (one.size() != other.size()) return false;
    const double step = one.size() > 1 ? std::fabs(one[1] - one[0]) : 1e-6;
    for (size_t at = 0; at < one.size(); ++at)
        if (std::fabs(one[at] - other[at]) > step / 4) return false;
    return true;
}

void CheckOneScan(const TBandFile (&bands)[3]) {
    const TBandFile& blue = bands[Blue];
    for (const TBandFile& band : bands)
        if (!SameGrid(band.grid, blue.grid)) band.Fail("its projection is not that of " + BareName(blue.path));
    const TBandFile& veggie = bands[Veggie];
    if (veggie.width != blue.width || veggie.height != blue.height || !Equal(veggie.xs, blue.xs) ||
        !Equal(veggie.ys, blue.ys))
        veggie.Fail("its grid is not the grid of " + BareName(blue.path));
    const TBandFile& red = bands[Red];
    if (red.width != 2 * blue.width || red.height != 2 * blue.height || !Halves(blue.xs, red.xs) ||
        !Halves(blue.ys, red.ys))
        red.Fail("its grid is not twice as fine as the grid of " + BareName(blue.path));
}

// What every pixel's sun needs, worked once for the scan.
struct TSunGeometry {
    double sinDeclination = 0, cosDeclination = 0;
    double cosShift = 0, sinShift = 0;  // of the projection's longitude plus the hour angle's offset
};

TSunGeometry SunGeometry(const TSunPosition& sun, const TFixedGrid& grid) {
    // The hour angle at longitude L is L + (UTC minutes + equation of time) / 4 - 180 degrees.
    const double shift = (grid.Longitude + (sun.UtcMinutes + sun.EquationOfTime) / 4.0 - 180.0) * Pi / 180.0;
    return {std::sin(sun.Declination), std::cos(sun.Declination), std::cos(shift), std::sin(shift)};
}

// The navigation of FixedGrid's ScanAnglesToEarth with the scan angles' sines and cosines given,
// and the cosine of the solar zenith angle (CosSolarZenith) at the point it finds, written with
// the latitude's and the longitude's tangents so that no pixel needs a trigonometric function.
// False in space.
struct TNavigation {
    double distance, flattening, c;
    TSunGeometry sun;

    bool CosZenith(double sinX, double cosX, double sinY, double cosY, double& cosZenith) const {
        const double a = sinX * sinX + cosX * cosX * (cosY * cosY + flattening * sinY * sinY);
        const double b = -2.0 * distance * cosX * cosY;
        const double discriminant = b * b - 4.0 * a * c;
        if (!(discriminant >= 0.0) || a <= 0.0) return false;
        const double range = (-b - std::sqrt(discriminant)) / (2.0 * a);
        const double sx = range * cosX * cosY;
        const double sy = -range * sinX;
        const double sz = range * cosX * sinY;
        const double across = distance - sx;
        // tan(latitude) and the latitude's sine and cosine.
        const double tanLatitude = flattening * sz / std::sqrt(across * across + sy * sy);
        const double secLatitude = std::sqrt(1.0 + tanLatitude * tanLatitude);
        const double sinLatitude = tanLatitude / secLatitude, cosLatitude = 1.0 / secLatitude;
        // longitude = origin - atan(q): the hour angle's cosine is cos(shift - atan(q)).
        const double q = sy / across;
        const double secQ = std::sqrt(1.0 + q * q);
        const double cosHourAngle = sun.cosShift / secQ + sun.sinShift * q / secQ;
        cosZenith = sinLatitude * sun.sinDeclination + cosLatitude * sun.cosDeclination * cosHourAngle;
        return true;
    }
};

struct TTrig {
    std::vector<double> sines, cosines;
    explicit TTrig(const std::vector<double>& angles) {
        for (double angle : angles) {
            sines.push_back(std::sin(angle));
            cosines.push_back(std::cos(angle));
        }
    }
};

}  // namespace

const std::vector<int>& TrueColourBands() {
    static const std::vector<int> bands = {1, 2, 3};
    return bands;
}

double SunCorrection(double cosZenith) {
    if (!(cosZenith > 0.0)) return 0.0;
    static const double fadeStart = std::cos(FadeStart * Pi / 180.0);
    if (cosZenith >= fadeStart) return 1.0 / cosZenith;
    const double zenith = std::acos(cosZenith) * 180.0 / Pi;
    const double weight = (FadeEnd - zenith) / (FadeEnd - FadeStart);
    return weight / cosZenith + (1.0 - weight);
}

uint8_t CiraLevel(double reflectance) {
    static const double logRoot = std::log10(0.0223);
    static const double denominator = (1.0 - logRoot) * 0.75;
    const double value = (std::log10(std::max(reflectance, 1e-9)) - logRoot) / denominator;
    return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
}

namespace {

// CiraLevel without a logarithm per pixel: the stretch rises with the reflectance, so a level is
// the number of the reflectances at which it steps up that lie at or below the pixel's.
class TCiraSteps {
public:
    TCiraSteps() {
        static const double logRoot = std::log10(0.0223);
        static const double denominator = (1.0 - logRoot) * 0.75;
        for (int level = 1; level < 256; ++level)
            steps_[level - 1] = std::pow(10.0, logRoot + (level - 0.5) / 255.0 * denominator);
    }
    uint8_t Level(double reflectance) const {
        int low = 0, high = 255;  // the level lies in [low, high]
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (reflectance >= steps_[middle - 1])
                low = middle;
            else
                high = middle - 1;
        }
        return static_cast<uint8_t>(low);
    }

private:
    double steps_[255];
};

}  // namespace

void MakeTrueColour(const TScanBands& scan, const TTrueColourOptions& options, TBitmap& bitmap,
                    std::vector<uint8_t>* valid) {
    TBandFile bands[3];
    for (int slot = 0; slot < 3; ++slot) {
        TProductName product;
        ParseProductName(BareName(scan.Files.at(slot)), product);
        bands[slot].Open(scan.Files.at(slot), TrueColourBands()[slot], product);
    }
    CheckOneScan(bands);
    TBandFile& blue = bands[Blue];
    TBandFile& red = bands[Red];
    TBandFile& veggie = bands[Veggie];

    const bool full = options.FullResolution;
    const TBandFile& fine = full ? red : blue;  // the output's grid
    const int width = static_cast<int>(fine.width);
    const int height = static_cast<int>(fine.height);
    // Refused before the picture is made, as the grey road refuses it.
    if (const std::string why = WhyNoJpegHolds(width, height); !why.empty()) throw ETrueColourError(why);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    if (valid != nullptr) valid->assign(static_cast<size_t>(width) * height, 0);

    const TFixedGrid& grid = blue.grid;
    const TSunPosition sun = SunAt((red.start + red.end) / 2);
    const TNavigation navigation{grid.PerspectiveHeight + grid.SemiMajorAxis,
                                 (grid.SemiMajorAxis * grid.SemiMajorAxis) / (grid.SemiMinorAxis * grid.SemiMinorAxis),
                                 (grid.PerspectiveHeight + grid.SemiMajorAxis) * (grid.PerspectiveHeight + grid.SemiMajorAxis) -
                                     grid.SemiMajorAxis * grid.SemiMajorAxis,
                                 SunGeometry(sun, grid)};
    const TTrig columns(fine.xs), rows(fine.ys);
    const TCiraSteps stretch;

    // Strips of whole chunk rows of the 1 km bands, and twice as many rows of band 2.
    const size_t stripRows = std::max<size_t>(1, std::min(blue.chunkRows, blue.height));
    // Output rows [begin, end) of the current strip, which starts at output row outputFirst.
    int outputFirst = 0;
    const std::function<void(int, int)> makeRows = [&](int begin, int end) {
        for (int local = begin; local < end; ++local) {
            const int row = outputFirst + local;
            uint8_t* pixels = bitmap.ScanLine(row);
            const size_t coarseRow = full ? static_cast<size_t>(local) / 2 : static_cast<size_t>(local);
            const uint16_t* blueRow = blue.Row(coarseRow);
            const uint16_t* veggieRow = veggie.Row(coarseRow);
            const uint16_t* redRow = red.Row(full ? static_cast<size_t>(local) : 2 * coarseRow);
            const uint16_t* redNext = red.Row(full ? static_cast<size_t>(local) : 2 * coarseRow + 1);
            const double sinY = rows.sines[row], cosY = rows.cosines[row];
            for (int column = 0; column < width; ++column) {
                uint8_t* pixel = pixels + 3 * column;
                const int coarse = full ? column / 2 : column;
                const uint16_t blueCount = blueRow[coarse], veggieCount = veggieRow[coarse];
                if (!blue.Valid(blueCount) || !veggie.Valid(veggieCount)) continue;
                double redRadiance = 0;
                if (full) {
                    if (!red.Valid(redRow[column])) continue;
                    redRadiance = redRow[column] * red.scale + red.offset;
                } else {
                    const uint16_t block[4] = {redRow[2 * column], redRow[2 * column + 1], redNext[2 * column],
                                               redNext[2 * column + 1]};
                    if (!red.Valid(block[0]) || !red.Valid(block[1]) || !red.Valid(block[2]) || !red.Valid(block[3]))
                        continue;
                    const int sum = block[0] + block[1] + block[2] + block[3];
                    redRadiance = sum / 4.0 * red.scale + red.offset;
                }
                double cosZenith = 0;
                if (!navigation.CosZenith(columns.sines[column], columns.cosines[column], sinY, cosY, cosZenith))
                    continue;
                const double correction = SunCorrection(cosZenith);
                if (correction == 0.0) continue;
                const double b = (blueCount * blue.scale + blue.offset) * blue.kappa0 * correction;
                const double r = redRadiance * red.kappa0 * correction;
                const double n = (veggieCount * veggie.scale + veggie.offset) * veggie.kappa0 * correction;
                const double g = 0.45 * r + 0.10 * n + 0.45 * b;
                pixel[0] = stretch.Level(b);
                pixel[1] = stretch.Level(g);
                pixel[2] = stretch.Level(r);
                if (valid != nullptr) (*valid)[static_cast<size_t>(row) * width + column] = 1;
            }
        }
    };
    auto readStrip = [&](size_t first, int slot) {
        const size_t count = std::min(stripRows, blue.height - first);
        blue.ReadRows(first, count, slot);
        veggie.ReadRows(first, count, slot);
        red.ReadRows(2 * first, 2 * count, slot);
    };
    readStrip(0, 0);
    int slot = 0;
    for (size_t first = 0; first < blue.height; first += stripRows, slot ^= 1) {
        const size_t count = std::min(stripRows, blue.height - first);
        for (TBandFile& band : bands) band.current = slot;
        outputFirst = static_cast<int>(full ? 2 * first : first);
        const int outputRows = static_cast<int>(full ? 2 * count : count);
        // The next strip is read on a second thread while this one is made here; the library is
        // only ever called by one thread at a time.
        // Two pieces of work: 0 reads, 1 makes, however the splitter hands them out.
        SplitRowsOverThreads(2, [&](int begin, int end) {
            for (int piece = begin; piece < end; ++piece) {
                if (piece == 0 && first + stripRows < blue.height) readStrip(first + stripRows, slot ^ 1);
                if (piece == 1) SplitRowsOverThreads(outputRows, makeRows);
            }
        }, 2);
    }
}

std::string TrueColourJpegName(const TScanBands& scan) {
    return TrueColourName(BareName(scan.Files.at(Red).empty() ? scan.Files.at(Blue) : scan.Files.at(Red)));
}
