/*
 * Turns the band files of one scan into an RGB composite bitmap. Recipes give, for each colour
 * channel, a band, an optional band to subtract, the quantity to compute and a stretch.
 * MakeComposite opens each band as a TBand and checks that every grid and start time agree and
 * that each finer grid refines the coarsest by 1, 2 or 4. It then reads all bands strip by strip
 * into two alternating buffers: the next strip is read while the current strip's rows become
 * pixels on other threads. Each band's strip pointer and factor are the state that links reading
 * to pixel making.
 */
#include "products/Composites.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <netcdf.h>

#include "goes/Attributes.h"
#include "goes/FileCalibration.h"
#include "goes/FixedGrid.h"
#include "goes/ProductName.h"
#include "goes/SolarPosition.h"
#include "netcdf/DeflateChunkReader.h"
#include "netcdf/NetCDFclass.h"
#include "products/TrueColour.h"
#include "road/Conversion.h"
#include "road/DisplayTable.h"
#include "system/Paths.h"
#include "system/RowSplit.h"

namespace {

using Q = TChannelQuantity;
constexpr double Pi = 3.14159265358979323846;
// Rows per strip when the coarsest band is not read chunk by chunk.
constexpr size_t PlainStripRows = 256;
// NaN marks a value with no data; it stays NaN through subtraction and the sun's correction, so a
// single isnan test per channel catches any missing band.
constexpr float None = std::numeric_limits<float>::quiet_NaN();

// The recipes, typed in from satpy 0.39 (Debian's python3-satpy 0.39.0-2). Each names its entry in
// composites/abi.yaml and in enhancements/generic.yaml; the numbers are min_stretch, max_stretch
// and gamma of that enhancement, channel by channel.
const std::vector<TCompositeRecipe>& Recipes() {
    // Built once, on the first call. Each channel reads Band, MinusBand, Quantity, Minimum,
    // Maximum, Gamma. Minimum may exceed Maximum, as in airmass blue (243 to 208), which inverts
    // the stretch so colder values come out brighter.
    static const std::vector<TCompositeRecipe> recipes = {
        // airmass: C08 - C10, C12 - C13, C08; airmass_default: [-25, -40, 243] to [0, 5, 208].
        {"airmass", "AirMass", "air mass", "airmass", "airmass_default",
         {{8, 10, Q::Temperature, -25, 0, 1}, {12, 13, Q::Temperature, -40, 5, 1}, {8, 0, Q::Temperature, 243, 208, 1}}},
        // dust: C15 - C13, C14 - C11, C13; dust_default: [-4, 0, 261] to [2, 15, 289], gamma [1, 2.5, 1].
        {"dust", "Dust", "dust", "dust", "dust_default",
         {{15, 13, Q::Temperature, -4, 2, 1}, {14, 11, Q::Temperature, 0, 15, 2.5}, {13, 0, Q::Temperature, 261, 289, 1}}},
        // night_microphysics_abi: C15 - C13, C13 - C07, C13; night_microphysics_default:
        // [-4, 0, 243] to [2, 10, 293].
        {"night-microphysics", "NightMicrophysics", "night microphysics", "night_microphysics_abi",
         "night_microphysics_default",
         {{15, 13, Q::Temperature, -4, 2, 1}, {13, 7, Q::Temperature, 0, 10, 1}, {13, 0, Q::Temperature, 243, 293, 1}}},
        // fire_temperature_awips: C07, C06, C05 (no sun correction); fire_temperature_awips:
        // [273, 0, 0] to [333, 100, 75], gamma [0.4, 1, 1].
        {"fire-temperature", "FireTemperature", "fire temperature", "fire_temperature_awips", "fire_temperature_awips",
         {{7, 0, Q::Temperature, 273, 333, 0.4}, {6, 0, Q::Reflectance, 0, 100, 1}, {5, 0, Q::Reflectance, 0, 75, 1}}},
        // cloud_phase_distinction: C13, C02 and C05 sun-corrected (satpy also corrects C02 for
        // Rayleigh scattering; this does not); cloud_phase_distinction_default: [280.67, 0, 1] to
        // [219.62, 78, 59].
        {"day-cloud-phase", "DayCloudPhase", "day cloud phase", "cloud_phase_distinction",
         "cloud_phase_distinction_default",
         {{13, 0, Q::Temperature, 280.67, 219.62, 1},
          {2, 0, Q::SunCorrectedReflectance, 0, 78, 1},
          {5, 0, Q::SunCorrectedReflectance, 1, 59, 1}}},
        // natural_color: C05, C03, C02 sun-corrected (satpy sharpens it with C02; this does not);
        // natural_color_default: 0 to 120, gamma 1.8.
        {"natural-colour", "NaturalColour", "natural colour", "natural_color", "natural_color_default",
         {{5, 0, Q::SunCorrectedReflectance, 0, 120, 1.8},
          {3, 0, Q::SunCorrectedReflectance, 0, 120, 1.8},
          {2, 0, Q::SunCorrectedReflectance, 0, 120, 1.8}}},
        // Not satpy's: true colour (products/TrueColour.h) by day, band 13's grey by night.
        {"day-night", "DayNight", "true colour by day, band 13 by night", "", "", {}, true},
    };
    return recipes;
}

// The found flag lets a caller tell a stored zero from a missing attribute; ReadGrid needs this
// because a longitude of zero is valid.
double ReadNumberOr(int file, int variable, const char* name, double fallback, bool* found = nullptr) {
    double value = 0;
    const bool there = ReadNumber(file, variable, name, value);
    if (found != nullptr) *found = there;
    return there ? value : fallback;
}

// Gives the count of days from the Unix epoch in the proleptic Gregorian calendar. Months are
// shifted so the year starts in March, which puts the leap day last, and years are grouped in
// 400-year eras of 146097 days.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    // Subtracting 399 before dividing makes the division round down for negative years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Accepts only the form year-month-dayThh:mm:ss, with optional fractional seconds, followed by Z
// and nothing after it. %n stores the characters consumed and is not counted in the return value
// of 7, so comparing it with the text's size rejects trailing text.
bool ReadIsoTime(const std::string& text, double& seconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
    double second = 0;
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%c%n", &year, &month, &day, &hour, &minute, &second, &zone,
                    &used) != 7 ||
        zone != 'Z' || static_cast<size_t>(used) != text.size() || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // Seconds since the epoch as a double, so fractional seconds survive.
    seconds = DaysFromCivil(year, month, day) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
    return true;
}

// One band's file, open and checked, read a strip of rows at a time.
struct TBand {
    std::string path;
    int band = 0;
    TNetCDF netcdf;
    // The netCDF id of the open file and the id of its Rad variable.
    int file = 0, rad = 0;
    size_t width = 0, height = 0;
    TFileCalibration calibration;
    TFixedGrid grid;
    // Scan angles after scale_factor and add_offset, one per column and one per row.
    std::vector<double> xs, ys;
    // Coverage times in seconds since the epoch; end falls back to start.
    double start = 0, end = 0;
    TDeflateChunks chunks;
    // True when the Rad chunks can be inflated directly; otherwise strips come through ReadPlain.
    bool direct = false;
    // Two strips: one being made into the picture while the next is read.
    std::vector<uint16_t> strips[2];
    const uint16_t* strip = nullptr;  // the one being made
    // Set by MakeComposite once the grid check passes; 1 until then.
    int factor = 1;  // its pixels across one output pixel
    // The quantity of each count where the band lies on the output grid as it is.
    std::vector<float> byCount;

    // Prefixing the path means every message names the file at fault.
    [[noreturn]] void Fail(const std::string& why) const { throw ECompositeError(path + ": " + why); }

    // Throws at the first failing check, leaving the band partly filled. The band index is set
    // before Rad is selected. Planck coefficients are demanded only where a temperature needs the
    // file's own, and kappa0 wherever a reflectance is made.
    void Open(TCheckedFile checked, int expectedBand, bool needsPlanck, bool needsKappa) {
        path = checked.Path;
        band = expectedBand;
        if (!OpenChecked(netcdf, std::move(checked))) Fail(netcdf.LastError());
        // The band is the name's, checked against band_id below, whatever kind of name it is.
        netcdf.SetBandIndex(static_cast<uint8_t>(band - 1));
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
        calibration = ReadFileCalibration(file, rad, band - 1);
        double scale = 0;
        if (!calibration.Calibrated || !ReadSingle(file, rad, "scale_factor", scale))
            Fail("Rad has no scale_factor and add_offset");
        if (needsPlanck && (!calibration.HasPlanck || calibration.BuiltInPlanck))
            Fail("the file holds no usable planck_fk1, planck_fk2, planck_bc1 and planck_bc2");
        if (needsKappa && !calibration.HasKappa0)
            Fail("the file holds no kappa0, so its radiance cannot become a reflectance factor");
        if (!ReadIsoTime(ReadText(file, NC_GLOBAL, "time_coverage_start", 256), start))
            Fail("the file has no time_coverage_start");
        // A missing end time, or one earlier than the start, gives zero-length coverage, so the
        // sun is placed at the start time.
        if (!ReadIsoTime(ReadText(file, NC_GLOBAL, "time_coverage_end", 256), end) || end < start) end = start;
        if (!ReadGrid() || !ReadAngles("x", width, xs) || !ReadAngles("y", height, ys))
            Fail("the file has no GOES fixed grid (goes_imager_projection and the x and y scan angles)");
        // A false result with an empty error means the layout is simply not served, and strips
        // fall back to ReadPlain; a false result with an error is a failure.
        direct = netcdf.OpenDeflateChunks(chunks);
        if (!direct && !netcdf.LastError().empty()) Fail(netcdf.LastError());
    }

    // Requires an x sweep axis, all four attributes present and positive height and axes. The
    // longitude may be zero or negative, so its presence flag is checked rather than its value.
    bool ReadGrid() {
        int projection = 0;
        if (nc_inq_varid(file, "goes_imager_projection", &projection) != NC_NOERR) return false;
        if (ReadText(file, projection, "sweep_angle_axis", 256) != "x") return false;
        bool a = false, b = false, c = false, d = false;
        grid.PerspectiveHeight = ReadNumberOr(file, projection, "perspective_point_height", 0, &a);
        grid.SemiMajorAxis = ReadNumberOr(file, projection, "semi_major_axis", 0, &b);
        grid.SemiMinorAxis = ReadNumberOr(file, projection, "semi_minor_axis", 0, &c);
        grid.Longitude = ReadNumberOr(file, projection, "longitude_of_projection_origin", 0, &d);
        return a && b && c && d && grid.PerspectiveHeight > 0 && grid.SemiMajorAxis > 0 && grid.SemiMinorAxis > 0;
    }

    // The variable must be one-dimensional with exactly `length` values. The scale defaults to 1
    // and the offset to 0, and any non-finite scaled angle rejects the grid.
    bool ReadAngles(const char* name, size_t length, std::vector<double>& angles) {
        int variable = 0, dimensions = 0;
        if (nc_inq_varid(file, name, &variable) != NC_NOERR || nc_inq_varndims(file, variable, &dimensions) != NC_NOERR ||
            dimensions != 1)
            return false;
        int dimension = 0;
        size_t stored = 0;
        if (nc_inq_vardimid(file, variable, &dimension) != NC_NOERR || nc_inq_dimlen(file, dimension, &stored) != NC_NOERR ||
            stored != length)
            return false;
        angles.assign(length, 0.0);
        if (nc_get_var_double(file, variable, angles.data()) != NC_NOERR) return false;
        const double scale = ReadNumberOr(file, variable, "scale_factor", 1.0);
        const double offset = ReadNumberOr(file, variable, "add_offset", 0.0);
        for (double& angle : angles) {
            angle = angle * scale + offset;
            if (!std::isfinite(angle)) return false;
        }
        return true;
    }

    bool Valid(uint16_t count) const { return calibration.HoldsData(count); }

    // The inflaters of a strip's chunks, kept from strip to strip.
    std::vector<std::unique_ptr<TChunkInflater>> inflaters;
    // The chunk row of the first fetched piece; Unpack uses it to place each piece in the strip.
    uint64_t fetchedFirstChunk = 0;

    // Rows are read through the chunks only when the strip starts on a chunk boundary and spans
    // whole chunk rows. The last strip may end at the image's bottom instead. For example, with a
    // chunk height of 250, rows 500 to 749 are aligned.
    bool Aligned(size_t first, size_t rows) const {
        return direct && first % chunks.ChunkHeight() == 0 && (rows % chunks.ChunkHeight() == 0 || first + rows == height);
    }

    // The first half of reading rows [first, first + rows) of whole chunk rows: each chunk's stored
    // bytes through the library, on this thread. Gives the chunks fetched.
    size_t Fetch(size_t first, size_t rows) {
        const uint64_t chunkHeight = chunks.ChunkHeight(), across = chunks.ChunkColumns();
        fetchedFirstChunk = first / chunkHeight;
        // Chunk rows spanned times chunk columns. With a chunk height of 250, first 500 and rows
        // 250, that is one chunk row times `across` pieces.
        const uint64_t pieces = ((first + rows - 1) / chunkHeight - fetchedFirstChunk + 1) * across;
        while (inflaters.size() < pieces) inflaters.push_back(std::make_unique<TChunkInflater>(chunks));
        // Pieces run row-major: piece / across is the chunk row and piece % across the chunk
        // column.
        for (uint64_t piece = 0; piece < pieces; ++piece)
            if (!inflaters[piece]->Fetch(fetchedFirstChunk + piece / across, piece % across))
                throw EReadError("Error reading image data");
        return static_cast<size_t>(pieces);
    }

    // The second half, for chunk `piece` of those fetched, on any thread: inflated into the strip.
    void Unpack(size_t piece, size_t first, int slot) {
        TChunkInflater& inflater = *inflaters[piece];
        if (!inflater.Unpack()) throw EReadError("Error reading image data");
        const uint64_t chunkHeight = chunks.ChunkHeight(), chunkWidth = chunks.ChunkWidth(), across = chunks.ChunkColumns();
        const uint64_t row = fetchedFirstChunk + piece / across, column = piece % across;
        const int16_t* samples = inflater.Samples();
        // Copies only the inflater's own rows and columns, so shorter or narrower edge chunks
        // write no more than they hold. The signed samples are copied into the unsigned strip bit
        // for bit.
        for (uint64_t line = 0; line < inflater.Rows(); ++line)
            std::memcpy(strips[slot].data() + (row * chunkHeight + line - first) * width + column * chunkWidth,
                        samples + line * chunkWidth, inflater.Columns() * sizeof(int16_t));
    }

    // Rows [first, first + rows) of Rad through netCDF-C, for layouts the chunks do not serve.
    void ReadPlain(size_t first, size_t rows, int slot) {
        const size_t begin[2] = {first, 0};
        const size_t size[2] = {rows, width};
        // netCDF reads signed shorts; the cast stores their bits as they are, so a stored -1 reads
        // back as count 65535.
        if (nc_get_vara_short(file, rad, begin, size, reinterpret_cast<short*>(strips[slot].data())) != NC_NOERR)
            throw EReadError("Error reading image data");
    }

    // The quantity of a radiance.
    float Quantity(TChannelQuantity quantity, double radiance) const {
        if (quantity == Q::Temperature) {
            double kelvin = 0;
            // NaN where the calibration gives no temperature for this radiance.
            return calibration.Temperature(radiance, kelvin) ? static_cast<float>(kelvin) : None;
        }
        // Reflectance in percent: radiance times kappa0 times 100.
        return static_cast<float>(radiance * calibration.Kappa0 * 100.0);
    }

    // The band's quantity at output pixel `column` of output row `local` of the strip (before the
    // sun's correction): the mean radiance of its factor x factor block; NaN where any count holds
    // no data.
    float At(TChannelQuantity quantity, size_t local, size_t column) const {
        // The per-count table is filled only for bands with a factor of 1, which is the only case
        // that reaches this line.
        if (factor == 1) return byCount[strip[local * width + column]];
        // A 32-bit sum holds up to 16 counts of 65535 without overflow.
        uint32_t sum = 0;
        for (int dy = 0; dy < factor; ++dy) {
            const uint16_t* counts = strip + (local * factor + dy) * width + column * factor;
            for (int dx = 0; dx < factor; ++dx) {
                if (!Valid(counts[dx])) return None;
                sum += counts[dx];
            }
        }
        // Because the calibration is linear, the mean count's radiance equals the mean radiance.
        // With a factor of 2 and counts 100, 102, 104 and 106, the mean is 103.
        return Quantity(quantity, static_cast<double>(sum) / (factor * factor) * calibration.Scale + calibration.Offset);
    }
};

bool SameGrid(const TFixedGrid& one, const TFixedGrid& other) {
    // Relative tolerance of 1e-6, but never tighter than 1e-6 absolute, so values near zero such
    // as a longitude of 0 still compare.
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); };
    return close(one.PerspectiveHeight, other.PerspectiveHeight) && close(one.SemiMajorAxis, other.SemiMajorAxis) &&
           close(one.SemiMinorAxis, other.SemiMinorAxis) && close(one.Longitude, other.Longitude);
}

// The finer angles, `factor` to one coarser angle: each run's mean is that angle.
bool Refines(const std::vector<double>& coarse, const std::vector<double>& fine, int factor) {
    if (fine.size() != coarse.size() * factor) return false;
    // The coarse spacing, or for a single coarse angle the fine spacing times the factor.
    const double step = coarse.size() > 1 ? std::fabs(coarse[1] - coarse[0]) : std::fabs(fine[1] - fine[0]) * factor;
    for (size_t at = 0; at < coarse.size(); ++at) {
        double sum = 0;
        for (int part = 0; part < factor; ++part) sum += fine[at * factor + part];
        // Each run of fine angles must average within a quarter of a coarse step of its coarse
        // angle.
        if (std::fabs(sum / factor - coarse[at]) > step / 4) return false;
    }
    return true;
}

// Clamps to 0 to 255, then nearbyint rounds in the current rounding mode; in the default mode
// halves go to even, so 2.5 becomes 2.
uint8_t Round(double value) { return static_cast<uint8_t>(std::nearbyint(std::clamp(value, 0.0, 255.0))); }

}  // namespace

const std::vector<TCompositeRecipe>& CompositeRecipes() { return Recipes(); }

const TCompositeRecipe* FindComposite(const std::string& name) {
    std::string lower = name;
    // Lowers the requested name so that it can match the recipes' names.
    for (char& character : lower) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    for (const TCompositeRecipe& recipe : Recipes())
        if (recipe.Name == lower) return &recipe;
    return nullptr;
}

std::vector<int> CompositeBands(const TCompositeRecipe& recipe) {
    // Day-night always reads bands 1, 2, 3 and 13, in that order.
    if (recipe.DayNight) return {1, 2, 3, 13};
    std::vector<int> bands;
    for (const TCompositeChannel& channel : recipe.Channels) {
        bands.push_back(channel.Band);
        if (channel.MinusBand != 0) bands.push_back(channel.MinusBand);
    }
    // Sorted without duplicates: airmass's 8, 10, 12, 13, 8 becomes 8, 10, 12, 13. MakeComposite
    // expects the scan's files in this order.
    std::sort(bands.begin(), bands.end());
    bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
    return bands;
}

// Worked example, dust green (0 to 15, gamma 2.5): 7.5 stretches to 0.5, and 0.5^0.4 ≈ 0.758,
// giving level 193.
uint8_t ChannelLevel(const TCompositeChannel& channel, double value) {
    double stretched = (value - channel.Minimum) / (channel.Maximum - channel.Minimum);
    // Negative stretches become 0 first, so pow never sees a negative base and returns NaN.
    if (channel.Gamma != 1.0) stretched = std::pow(std::max(stretched, 0.0), 1.0 / channel.Gamma);
    return Round(std::clamp(stretched, 0.0, 1.0) * 255.0);
}

void MakeComposite(const TCompositeRecipe& recipe, const TScanBands& scan, TBitmap& bitmap, std::vector<uint8_t>* valid,
                   std::string* gridFile) {
    const std::vector<int> bandNumbers = CompositeBands(recipe);
    // Only the number of files is checked here; each file's band is checked against its band_id in
    // Open.
    if (scan.Files.size() != bandNumbers.size()) throw ECompositeError("the scan does not hold the composite's bands");
    // What each band must be able to give.
    auto quantityOf = [&](int band) {
        // A band used by more than one channel takes the quantity of the first channel that names
        // it.
        if (recipe.DayNight) return band == 13 ? Q::Temperature : Q::SunCorrectedReflectance;
        for (const TCompositeChannel& channel : recipe.Channels)
            if (channel.Band == band || channel.MinusBand == band) return channel.Quantity;
        return Q::Temperature;
    };
    // The files' checks and probes at once, each in its own child; then the library's opens.
    std::vector<TCheckedFile> checked(bandNumbers.size());
    // Each file is checked on its own thread; the opens below run one after another on this
    // thread.
    SplitRowsOverThreads(static_cast<int>(checked.size()), [&](int begin, int end) {
        for (int at = begin; at < end; ++at) checked[at] = CheckBeforeOpen(scan.Files.at(at));
    }, static_cast<int>(checked.size()));
    std::vector<std::unique_ptr<TBand>> bands;
    for (size_t at = 0; at < bandNumbers.size(); ++at) {
        bands.push_back(std::make_unique<TBand>());
        const Q quantity = quantityOf(bandNumbers[at]);
        // Day/night's band 13 takes the grey road's table, which needs no coefficients of the file.
        bands.back()->Open(std::move(checked[at]), bandNumbers[at], quantity == Q::Temperature && !recipe.DayNight,
                           quantity != Q::Temperature);
    }
    // The coarsest band's grid is the picture's; the others must refine it by 1, 2 or 4.
    const TBand* coarse = bands.front().get();
    // The narrowest band is the coarsest; on a tie the first one found stays.
    for (const auto& band : bands)
        if (band->width < coarse->width) coarse = band.get();
    for (const auto& band : bands) {
        if (!SameGrid(band->grid, coarse->grid)) band->Fail("its projection is not that of " + BareName(coarse->path));
        // Start times must agree within 0.05 seconds.
        if (std::fabs(band->start - coarse->start) > 0.05)
            band->Fail("its time_coverage_start is not that of " + BareName(coarse->path));
        // For example, a 2000-column band over a 1000-column coarsest band gives a factor of 2.
        const size_t factor = band->width / coarse->width;
        if ((factor != 1 && factor != 2 && factor != 4) || band->width != factor * coarse->width ||
            band->height != factor * coarse->height || !Refines(coarse->xs, band->xs, static_cast<int>(factor)) ||
            !Refines(coarse->ys, band->ys, static_cast<int>(factor)))
            band->Fail("its grid is not the grid of " + BareName(coarse->path) + " nor 2 or 4 times as fine");
        band->factor = static_cast<int>(factor);
        if (factor == 1) {
            // A 65536-entry table of quantities for full-resolution bands, NaN where a count holds
            // no data. Day-night's band 13 keeps all NaN, because its pixels use the night table
            // instead.
            band->byCount.assign(65536, None);
            const Q quantity = quantityOf(band->band);
            if (!(recipe.DayNight && band->band == 13))
                for (int count = 0; count < 65536; ++count)
                    if (band->Valid(static_cast<uint16_t>(count)))
                        band->byCount[count] = band->Quantity(quantity, band->calibration.Radiance(static_cast<uint16_t>(count)));
        }
    }
    // bands and bandNumbers share one order, so a band's index in one is its index in the other.
    auto slotOf = [&](int band) {
        return static_cast<size_t>(std::find(bandNumbers.begin(), bandNumbers.end(), band) - bandNumbers.begin());
    };

    if (gridFile != nullptr) *gridFile = coarse->path;
    const int width = static_cast<int>(coarse->width), height = static_cast<int>(coarse->height);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    if (valid != nullptr) valid->assign(static_cast<size_t>(width) * height, 0);

    bool needsSun = recipe.DayNight;
    for (const TCompositeChannel& channel : recipe.Channels) needsSun = needsSun || channel.Quantity == Q::SunCorrectedReflectance;
    // The sun is placed at the midpoint of the coarsest band's coverage.
    const TSunPosition sun = SunAt((coarse->start + coarse->end) / 2);

    // Day/night: the grey picture's levels of band 13, and the true colour's stretch.
    TDisplayTable night{};
    if (recipe.DayNight) {
        TBand& infrared = *bands[slotOf(13)];
        // Invalid counts get -1, which the blend below reads as no grey.
        BuildDisplayTableForMaximum(12, 0, BuiltGreyTable(infrared.netcdf), night);
        for (int count = 0; count < 65536; ++count)
            if (!infrared.Valid(static_cast<uint16_t>(count))) night[count] = -1;
    }

    // In chunk mode a strip is one chunk row of the coarsest band, with at least one row;
    // otherwise it is 256 rows. Either way it is capped at the image's height.
    const size_t stripRows = std::min<size_t>(coarse->direct ? std::max<uint64_t>(1, coarse->chunks.ChunkHeight()) : PlainStripRows,
                                              coarse->height);
    // A strip of every band: the stored chunks fetched one after another (the library is called
    // by one thread at a time), then all of them inflated at once on the threads.
    auto readStrip = [&](size_t first, int slot) {
        const size_t count = std::min(stripRows, coarse->height - first);
        std::vector<std::pair<TBand*, size_t>> pieces;
        for (const auto& band : bands) {
            // A finer band reads `factor` times as many rows, starting `factor` times as far down.
            const size_t bandFirst = first * band->factor, bandRows = count * band->factor;
            band->strips[slot].resize(bandRows * band->width);
            if (!band->Aligned(bandFirst, bandRows)) {
                // A plain read runs on the calling thread, because the library is called by one
                // thread at a time.
                band->ReadPlain(bandFirst, bandRows, slot);
                continue;
            }
            const size_t fetched = band->Fetch(bandFirst, bandRows);
            for (size_t piece = 0; piece < fetched; ++piece) pieces.emplace_back(band.get(), piece);
        }
        // Each piece writes its own rows and columns of its band's strip, so the inflations can
        // run together.
        SplitRowsOverThreads(static_cast<int>(pieces.size()), [&](int begin, int end) {
            for (int at = begin; at < end; ++at)
                pieces[at].first->Unpack(pieces[at].second, first * pieces[at].first->factor, slot);
        });
    };
    // The first strip is read in advance into slot 0; each later strip is read during the previous
    // loop pass.
    readStrip(0, 0);
    int slot = 0;
    // The slot flips each pass, so the strip being made is always the one read during the pass
    // before.
    for (size_t first = 0; first < coarse->height; first += stripRows, slot ^= 1) {
        const size_t count = std::min(stripRows, coarse->height - first);
        for (const auto& band : bands) band->strip = band->strips[slot].data();
        // The next strip is read on a second thread while this one is made on the others; the
        // library is only ever called by one thread at a time.
        const std::function<void(int, int)> makeRows = [&](int begin, int end) {
            for (int local = begin; local < end; ++local) {
                const int row = static_cast<int>(first) + local;
                uint8_t* pixels = bitmap.ScanLine(row);
                uint8_t* rowValid = valid != nullptr ? valid->data() + static_cast<size_t>(row) * width : nullptr;
                for (int column = 0; column < width; ++column) {
                    uint8_t* pixel = pixels + 3 * column;
                    double correction = 1.0, zenith = 0.0;
                    if (needsSun) {
                        TEarthPoint point;
                        // A pixel off the Earth is left untouched, and its valid byte stays 0.
                        if (!ScanAnglesToEarth(coarse->grid, coarse->xs[column], coarse->ys[row], point)) continue;
                        const double cosZenith = CosSolarZenith(sun, point.Latitude, point.Longitude);
                        correction = SunCorrection(cosZenith);
                        zenith = std::acos(std::clamp(cosZenith, -1.0, 1.0)) * 180.0 / Pi;
                    }
                    if (recipe.DayNight) {
                        // The day weight is 1 at a zenith of 80° or less and 0 at 90° or more; 85°
                        // gives 0.5.
                        const double day = std::clamp((90.0 - zenith) / 10.0, 0.0, 1.0);
                        const int grey = night[bands[slotOf(13)]->strip[static_cast<size_t>(local) * width + column]];
                        double colour[3] = {0, 0, 0};
                        if (day > 0) {
                            const float b = bands[slotOf(1)]->At(Q::SunCorrectedReflectance, local, column);
                            const float r = bands[slotOf(2)]->At(Q::SunCorrectedReflectance, local, column);
                            const float n = bands[slotOf(3)]->At(Q::SunCorrectedReflectance, local, column);
                            // Where the daytime part counts at all, any missing visible band drops
                            // the whole pixel.
                            if (std::isnan(b) || std::isnan(r) || std::isnan(n)) continue;
                            // Percent back to factors, for true colour's formulas.
                            const double rb = b * correction / 100, rr = r * correction / 100, rn = n * correction / 100;
                            colour[0] = CiraLevel(rr);
                            // Green is made from red, blue and band 3 in the weights shown.
                            colour[1] = CiraLevel(0.45 * rr + 0.10 * rn + 0.45 * rb);
                            colour[2] = CiraLevel(rb);
                        }
                        // Where the night side contributes, it needs a valid grey value.
                        if (day < 1 && grey < 0) continue;
                        for (int channel = 0; channel < 3; ++channel)
                            pixel[2 - channel] = Round(day * colour[channel] + (1 - day) * (day < 1 ? grey : 0));
                        if (rowValid != nullptr) rowValid[column] = 1;
                        continue;
                    }
                    uint8_t levels[3];
                    bool complete = true;
                    for (int channel = 0; channel < 3 && complete; ++channel) {
                        const TCompositeChannel& recipeChannel = recipe.Channels[channel];
                        double value = bands[slotOf(recipeChannel.Band)]->At(recipeChannel.Quantity, local, column);
                        if (recipeChannel.MinusBand != 0)
                            value -= bands[slotOf(recipeChannel.MinusBand)]->At(recipeChannel.Quantity, local, column);
                        // The sun's correction is applied after the difference; no recipe
                        // subtracts from a sun-corrected band.
                        if (recipeChannel.Quantity == Q::SunCorrectedReflectance) value *= correction;
                        if (std::isnan(value)) complete = false;
                        else levels[channel] = ChannelLevel(recipeChannel, value);
                    }
                    if (!complete) continue;
                    // Stored blue, green, red, matching the bitmap's byte order.
                    pixel[0] = levels[2];
                    pixel[1] = levels[1];
                    pixel[2] = levels[0];
                    if (rowValid != nullptr) rowValid[column] = 1;
                }
            }
        };
        // Two pieces run on two threads. Piece 0 reads the next strip into the other slot, and
        // piece 1 splits the current strip's rows over the threads. The two slots' buffers are
        // separate, so the two pieces never touch the same memory. The last strip reads nothing
        // ahead.
        SplitRowsOverThreads(2, [&](int begin, int end) {
            for (int piece = begin; piece < end; ++piece) {
                if (piece == 0 && first + stripRows < coarse->height) readStrip(first + stripRows, slot ^ 1);
                if (piece == 1) SplitRowsOverThreads(static_cast<int>(count), makeRows);
            }
        }, 2);
    }
}
