#include "netcdf/NetCDFclass.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <netcdf.h>

#include "netcdf/ChunkPipeline.h"
#include "netcdf/ClassicLayout.h"
#include "netcdf/DeflateChunkReader.h"
#include "netcdf/HDF5Storage.h"
#include "system/FileSystem.h"
#include "system/Paths.h"

const TNetCDF::TPlanckConstants TNetCDF::PlanckConstants = {
    // fk1
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 200774.0, 50361.4, 35494.0, 30092.5, 19373.3, 13438.2, 10736.4,
     8483.1, 6401.46, 5066.03},
    // fk2
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3689.09, 2326.57, 2070.47, 1959.61, 1692.07, 1497.84, 1389.86,
     1284.9, 1169.8, 1082.03},
    // bc1
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.50777, 2.12504, 0.33291, 0.06984, 0.17462, 0.10861, 0.13445,
     0.25361, 0.27049, 0.07574},
    // bc2
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.99929, 0.99541, 0.9992, 0.99983, 0.99951, 0.99966, 0.99955,
     0.9991, 0.99894, 0.99968},
};

namespace {

// Full-disk, scan-mode-3 product names carry the ABI channel in the two characters after this.
const std::string BandPrefix = "OR_ABI-L1B-RADF-M3C";
constexpr uint8_t FirstInfraredBand = 6;
constexpr uint8_t LastInfraredBand = 15;

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// An optional sign followed by decimal digits and nothing else; anything else counts as 0.
int IntegerOrZero(const std::string& text) {
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    if (position == text.size()) return 0;
    int value = 0;
    for (; position < text.size(); ++position) {
        if (text[position] < '0' || text[position] > '9') return 0;
        value = value * 10 + (text[position] - '0');
    }
    return negative ? -value : value;
}

// Only plain numeric attributes holding exactly one value are read: a longer one would not fit the
// single value we read into, so it counts as missing.
bool HasSingleNumber(int file, int variable, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR) return false;
    const bool numeric = type != NC_CHAR && type != NC_STRING && type >= NC_BYTE && type <= NC_UINT64;
    return numeric && length == 1;
}

// Reads the one value of the attribute through the library's reader for T; `value` is left as it
// was when the attribute is missing or holds anything but one number.
template <class T>
bool ReadSingle(int file, int variable, const char* name, int (*read)(int, int, const char*, T*), T& value) {
    T single{};
    if (!HasSingleNumber(file, variable, name)) return false;
    if (read(file, variable, name, &single) != NC_NOERR) return false;
    value = single;
    return true;
}

// One attribute value that is a finite number: NaN or an infinity counts as missing.
bool ReadFinite(int file, int variable, const char* name, float& value) {
    float read = 0.0f;
    if (!ReadSingle(file, variable, name, nc_get_att_float, read) || !std::isfinite(read)) return false;
    value = read;
    return true;
}

// Looks up a dimension's length. A length beyond 32 bits cannot be an image size we can hold.
bool ReadDimension(int file, const char* name, int32_t& length) {
    int dimension = 0;
    if (nc_inq_dimid(file, name, &dimension) != NC_NOERR) return false;
    std::size_t read = 0;
    if (nc_inq_dimlen(file, dimension, &read) != NC_NOERR) return false;
    if (read > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
    length = static_cast<int32_t>(read);
    return true;
}

// The number of elements of a variable, false when it cannot be known or counted in 64 bits.
bool ElementCount(int file, int variable, uint64_t& count) {
    int dimensionCount = 0;
    if (nc_inq_varndims(file, variable, &dimensionCount) != NC_NOERR || dimensionCount < 0) return false;
    std::vector<int> dimensions(static_cast<std::size_t>(dimensionCount));
    if (dimensionCount > 0 && nc_inq_vardimid(file, variable, dimensions.data()) != NC_NOERR) return false;
    uint64_t product = 1;
    for (int dimension : dimensions) {
        std::size_t length = 0;
        if (nc_inq_dimlen(file, dimension, &length) != NC_NOERR) return false;
        if (__builtin_mul_overflow(product, static_cast<uint64_t>(length), &product)) return false;
    }
    count = product;
    return true;
}

// The two image dimensions, rows first, of the layout the file has: six dimensions for the GOES ABI
// layout, two for the plain one.
struct TImageDimensions {
    const char* rows;
    const char* columns;
    bool goes;  // the GOES ABI layout, whose "Rad" carries the attributes
};

TImageDimensions ImageDimensionsFor(int dimensionCount) {
    if (dimensionCount == 6) return {"y", "x", true};
    return {"rows", "columns", false};
}

// Whether the variable is dimensioned by exactly the two image dimensions, rows then columns: any
// other shape, even one of the same element count, would give a scrambled picture.
bool IsImageShaped(int file, int variable) {
    int dimensionCount = 0;
    if (nc_inq_ndims(file, &dimensionCount) != NC_NOERR) return false;
    const TImageDimensions image = ImageDimensionsFor(dimensionCount);
    int rows = 0;
    int columns = 0;
    if (nc_inq_dimid(file, image.rows, &rows) != NC_NOERR || nc_inq_dimid(file, image.columns, &columns) != NC_NOERR)
        return false;
    int variableDimensions = 0;
    if (nc_inq_varndims(file, variable, &variableDimensions) != NC_NOERR || variableDimensions != 2) return false;
    int dimensions[2] = {-1, -1};
    if (nc_inq_vardimid(file, variable, dimensions) != NC_NOERR) return false;
    return dimensions[0] == rows && dimensions[1] == columns;
}

// The reason a variable's stored values cannot be read into a picture, or empty when they can. A
// variable whose values the file does not store reads as fill values or zeros: a tiny file can
// declare an image of billions of samples that way. netCDF-4 files tell through HDF5 where the
// values lie, and they must lie in the file itself; a classic file stores a variable's values in
// place, so one too short to hold them all has lost them.
std::string WhyDataUnreadable(int file, int variable, const std::string& path) {
    int format = 0;
    if (nc_inq_format(file, &format) != NC_NOERR) return {};
    if (format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC) {
        char name[NC_MAX_NAME + 1] = {};
        if (nc_inq_varname(file, variable, name) != NC_NOERR) return {};
        const TStorage storage = InspectStorage(path, name);
        switch (storage.kind) {
        case TStorage::Outside: return "the image data is stored outside the file";
        case TStorage::NotAllocated: return "the file does not hold the image's data";
        case TStorage::ChunksMissing:
            return "the file is incomplete: " + std::to_string(storage.chunksExpected - storage.chunksStored) +
                   " of " + std::to_string(storage.chunksExpected) + " chunks are missing";
        // A variable HDF5 cannot place may as well lie elsewhere: only one known to be inside is read.
        case TStorage::Unknown: return "where the image data is stored cannot be told";
        case TStorage::InFile: return {};
        }
    }
    uint64_t count = 0;
    nc_type type = NC_NAT;
    std::size_t size = 0;
    if (!ElementCount(file, variable, count) || nc_inq_vartype(file, variable, &type) != NC_NOERR ||
        nc_inq_type(file, type, nullptr, &size) != NC_NOERR)
        return {};
    TFileStatus status;
    if (!ReadFileStatus(path, status)) return {};
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, static_cast<uint64_t>(size), &bytes) ||
        status.bytes < bytes)
        return "the file does not hold the image's data";
    // The header says where the values begin: all of them must lie before the end of the file.
    char name[NC_MAX_NAME + 1] = {};
    uint64_t end = 0;
    if (nc_inq_varname(file, variable, name) == NC_NOERR && ClassicDataEnd(path, name, end) &&
        end > status.bytes)
        return "the file does not hold the image's data";
    return {};
}

// Round to nearest, ties to the even neighbour, whatever the floating-point rounding mode.
double RoundHalfEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5) return lower + 1.0;
    if (fraction < 0.5) return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace

TNetCDF::~TNetCDF() {
    if (FFileId != 0) nc_close(FFileId);
}

bool TNetCDF::Fail(std::string reason) {
    FLastError = std::move(reason);
    return false;
}

bool TNetCDF::NameGivesBand(const std::string& path) {
    return UpperAscii(BareName(path)).compare(0, BandPrefix.size(), BandPrefix) == 0;
}

bool TNetCDF::ReadBandId(int& band) const {
    if (FFileId == 0) return false;
    int variable = 0;
    uint64_t count = 0;
    if (nc_inq_varid(FFileId, "band_id", &variable) != NC_NOERR) return false;
    if (!ElementCount(FFileId, variable, count) || count != 1) return false;
    int value = 0;
    if (nc_get_var_int(FFileId, variable, &value) != NC_NOERR) return false;
    band = value;
    return true;
}

bool TNetCDF::Open(const std::string& path) { return OpenThrough(path, path); }

bool TNetCDF::OpenPinned(const std::string& path, TPinnedFile file) {
    const std::string libraryPath = file.LibraryPath();
    const bool opened = OpenThrough(path, libraryPath);
    FPinnedFile = std::move(file);
    return opened;
}

bool TNetCDF::OpenThrough(const std::string& path, const std::string& libraryPath) {
    CloseFile();
    int file = 0;
    const int status = nc_open(libraryPath.c_str(), NC_NOWRITE, &file);
    if (status == NC_NOERR) {
        FFileId = file;
        FLibraryPath = libraryPath;
    } else {
        FLastError = nc_strerror(status);
    }
    TakeName(path);
    return status == NC_NOERR;
}

bool TNetCDF::OpenRefused(const std::string& path, const std::string& reason) {
    CloseFile();
    FLastError = reason;
    TakeName(path);
    return false;
}

void TNetCDF::CloseFile() {
    if (FFileId != 0) {
        nc_close(FFileId);
        FFileId = 0;
    }
    FPinnedFile = TPinnedFile();
    FLibraryPath.clear();
    FLastError.clear();
}

// What Open takes from the path, whether or not the file opened.
void TNetCDF::TakeName(const std::string& path) {
    FValid = false;
    FStoredDataChecked = false;
    const std::string name = UpperAscii(BareName(path));
    if (NameGivesBand(path)) {
        const std::string channel = name.substr(BandPrefix.size(), 2);
        FBandIndex = static_cast<uint8_t>(IntegerOrZero(channel) - 1);
    }
    FFileName = path;
}

bool TNetCDF::SelectVariable(const std::string& name) {
    FValid = false;
    FStoredDataChecked = false;
    FLastError.clear();
    if (FFileId == 0) return Fail("no file is open");
    if (nc_inq_varid(FFileId, name.c_str(), &FVarId) != NC_NOERR)
        return Fail("no \"" + name + "\" variable");
    int dimensionCount = 0;
    if (nc_inq_ndims(FFileId, &dimensionCount) != NC_NOERR) return Fail("its dimensions cannot be read");

    const TImageDimensions image = ImageDimensionsFor(dimensionCount);
    const char* rows = image.rows;
    const char* columns = image.columns;
    if (dimensionCount != 6 && dimensionCount != 2)
        return Fail("a layout it does not understand: the file defines " + std::to_string(dimensionCount) +
                    " dimensions, not the six of the GOES layout or the two of a plain one");
    if (!ReadDimension(FFileId, rows, FHeight) || !ReadDimension(FFileId, columns, FWidth))
        return Fail(std::string("a layout it does not understand: no usable dimension \"") + rows +
                    "\" and \"" + columns + "\"");
    FValid = true;
    if (image.goes) {
        ReadRadAttributes();
        ReadLongitude();
    }
    return FValid;
}

// The attributes always come from "Rad", whichever variable was selected.
void TNetCDF::ReadRadAttributes() {
    int rad = 0;
    if (nc_inq_varid(FFileId, "Rad", &rad) != NC_NOERR) {
        FBitDepth = 0;
        return;
    }
    short bitDepth = 0;
    FBitDepth = ReadSingle(FFileId, rad, "sensor_band_bit_depth", nc_get_att_short, bitDepth) ? bitDepth : 0;

    float scale = 1.0f;  // a missing scale leaves the counts unscaled
    ReadFinite(FFileId, rad, "scale_factor", scale);
    float offset = 0.0f;
    if (ReadFinite(FFileId, rad, "add_offset", offset) && FBandIndex >= FirstInfraredBand &&
        FBandIndex <= LastInfraredBand) {
        BuildInfraredTable(FBandIndex, FTemperatures, FGreyTable, offset, scale);
        FInfraredTableBuilt = true;
    }
}

void TNetCDF::ReadLongitude() {
    int projection = 0;
    if (nc_inq_varid(FFileId, "goes_imager_projection", &projection) != NC_NOERR) return;
    ReadSingle(FFileId, projection, "longitude_of_projection_origin", nc_get_att_float, FLongitude);
}

int32_t TNetCDF::Width() const { return FFileId != 0 && FValid ? FWidth : 0; }

int32_t TNetCDF::Height() const { return FFileId != 0 && FValid ? FHeight : 0; }

bool TNetCDF::ReadData(int16_t* buffer) {
    FLastError.clear();
    if (!CheckImageVariable()) return false;
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
    if (HasDirectLayout(name, rows, columns)) {
        uint64_t damaged = 0;
        switch (ReadDeflateChunks(FLibraryPath, name, buffer, rows, columns, damaged)) {
        case TDirectRead::Read: return true;
        case TDirectRead::Damaged:
            return Fail("the data cannot be read: chunk " + std::to_string(damaged) + " is damaged");
        case TDirectRead::NotThisLayout: break;
        }
    }
    return ReadThroughLibrary(buffer);
}

// The library's own read, for every layout the direct read does not take; never for one it found
// damaged, which the library would read past.
bool TNetCDF::ReadThroughLibrary(int16_t* buffer) {
    const int status = nc_get_var_short(FFileId, FVarId, buffer);
    if (status != NC_NOERR) return Fail(std::string("the data cannot be read: ") + nc_strerror(status));
    return true;
}

bool TNetCDF::OpenDeflateChunks(TDeflateChunks& chunks) {
    FLastError.clear();
    if (!CheckImageVariable()) return false;
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
    return HasDirectLayout(name, rows, columns) && chunks.Open(FLibraryPath, name, rows, columns);
}

bool TNetCDF::CheckImageVariable() {
    // Where the values lie comes first: a variable in another file may show any shape at all.
    if (!CheckStoredData()) return false;
    // The buffer holds Width x Height values in rows: only a variable of exactly the image's two
    // dimensions fills it, and only one with stored data is worth reading into it.
    uint64_t count = 0;
    if (!ElementCount(FFileId, FVarId, count)) return Fail("the size of the image variable cannot be read");
    if (count != static_cast<uint64_t>(FWidth) * static_cast<uint64_t>(FHeight))
        return Fail("the image variable holds " + std::to_string(count) + " values, not " +
                    std::to_string(FWidth) + " x " + std::to_string(FHeight));
    if (!IsImageShaped(FFileId, FVarId))
        return Fail("the image variable is not dimensioned by the image's rows and columns, in that order");
    return true;
}

bool TNetCDF::CheckStoredData() {
    FLastError.clear();
    if (FFileId == 0 || !FValid) return Fail("no image variable is selected");
    if (FStoredDataChecked) return true;
    const std::string unreadable = WhyDataUnreadable(FFileId, FVarId, FLibraryPath);
    if (!unreadable.empty()) return Fail(unreadable);
    if (!CheckChunksForLibrary()) return false;
    FStoredDataChecked = true;
    return true;
}

// The direct reader checks each chunk as it inflates it; the library does not, so a variable it
// would read is checked chunk by chunk first.
bool TNetCDF::CheckChunksForLibrary() {
    std::string name;
    std::size_t rows = 0;
    std::size_t columns = 0;
    int format = 0;
    if (nc_inq_format(FFileId, &format) != NC_NOERR ||
        (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC))
        return true;
    char text[NC_MAX_NAME + 1] = {};
    if (nc_inq_varname(FFileId, FVarId, text) != NC_NOERR) return Fail("the image variable cannot be named");
    if (HasDirectLayout(name, rows, columns)) {
        TDeflateChunks direct;
        if (direct.Open(FLibraryPath, name, rows, columns)) return true;
    }
    uint64_t damaged = 0;
    switch (CheckChunkSizes(FLibraryPath, text, damaged)) {
    case TChunkCheck::Sound: return true;
    case TChunkCheck::Damaged: return Fail("the data cannot be read: chunk " + std::to_string(damaged) + " is damaged");
    case TChunkCheck::Unchecked: break;
    }
    return Fail("the image data is stored through a filter whose output cannot be checked");
}

// A two-dimensional short variable of a netCDF-4 file, the one layout the chunks may be read in
// directly; gives its name and its two dimensions.
bool TNetCDF::HasDirectLayout(std::string& name, std::size_t& rows, std::size_t& columns) const {
    int format = 0;
    if (nc_inq_format(FFileId, &format) != NC_NOERR) return false;
    if (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC) return false;
    nc_type type = NC_NAT;
    int dimensionCount = 0;
    if (nc_inq_vartype(FFileId, FVarId, &type) != NC_NOERR || type != NC_SHORT) return false;
    if (nc_inq_varndims(FFileId, FVarId, &dimensionCount) != NC_NOERR || dimensionCount != 2) return false;
    int dimensions[2] = {0, 0};
    if (nc_inq_vardimid(FFileId, FVarId, dimensions) != NC_NOERR ||
        nc_inq_dimlen(FFileId, dimensions[0], &rows) != NC_NOERR ||
        nc_inq_dimlen(FFileId, dimensions[1], &columns) != NC_NOERR)
        return false;
    char text[NC_MAX_NAME + 1] = {};
    if (nc_inq_varname(FFileId, FVarId, text) != NC_NOERR) return false;
    name = text;
    return true;
}

void TNetCDF::BuildInfraredTable(uint8_t bandIndex, TTemperatureTable& temperatures,
                                 TGreyTable& greyTable, double offset, double scale) {
    if (bandIndex < FirstInfraredBand || bandIndex > LastInfraredBand) return;
    const double fk1 = PlanckConstants.fk1[bandIndex];
    const double fk2 = PlanckConstants.fk2[bandIndex];
    const double bc1 = PlanckConstants.bc1[bandIndex];
    const double bc2 = PlanckConstants.bc2[bandIndex];
    for (int count = 0; count < TableSize; ++count) {
        const double radiance = count * scale + offset;
        double temperature = 0.0;
        if (radiance > 0.0) temperature = (fk2 / std::log(fk1 / radiance + 1.0) - bc1) / bc2;
        temperatures[count] = temperature;
        greyTable[count] = TemperatureToGrey(temperature);
    }
}

uint8_t TNetCDF::TemperatureToGrey(double temperature) {
    double grey = 255.0;
    if (temperature >= 163.0 && temperature <= 242.0)
        grey = RoundHalfEven(418.0 - temperature);
    else if (temperature > 242.0 && temperature <= 330.0)
        grey = RoundHalfEven(660.0 - 2.0 * temperature);
    else if (temperature > 330.0)
        grey = 0.0;
    return static_cast<uint8_t>(grey);
}
