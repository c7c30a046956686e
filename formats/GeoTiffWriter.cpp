/*
 * Writes a tiled, deflate-compressed GeoTIFF followed by successively halved reduced-resolution
 * directories, using libtiff opened on the replacement file's stdio stream through client
 * callbacks. A tag extender, registered once, makes the GeoTIFF and GDAL tags known to libtiff.
 * TTiffWriter sets each directory's tags, compresses each row of tiles with libdeflate across
 * threads, and hands libtiff the compressed bytes raw. WriteLevels pulls the picture through
 * content.Row one strip at a time, writing each strip and building the first half-size level on
 * the way. It then writes each further level from the one before, until a level fits in one tile.
 * The target is replaced only after libtiff has closed and the stream shows no error.
 */
#include "formats/GeoTiffWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <tiffio.h>
#include <libdeflate.h>

#include "system/ReplaceFile.h"
#include "system/RowSplit.h"

namespace {

// In ExtraFields, read and write counts of -1 mark variable-length values. A passcount of 1 makes
// TIFFSetField expect a count before the array, which is why Directory passes 3, 6 and vector
// sizes for those tags. The ASCII tags have passcount 0 and take a bare string.
constexpr ttag_t ModelPixelScaleTag = 33550;
constexpr ttag_t ModelTiepointTag = 33922;
constexpr ttag_t GeoKeyDirectoryTag = 34735;
constexpr ttag_t GeoDoubleParamsTag = 34736;
constexpr ttag_t GeoAsciiParamsTag = 34737;
constexpr ttag_t GdalMetadataTag = 42112;
constexpr ttag_t GdalNoDataTag = 42113;

// libtiff knows none of the GeoTIFF or GDAL tags: they are made known to each file it opens.
const TIFFFieldInfo ExtraFields[] = {
    {ModelPixelScaleTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
    {ModelTiepointTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
    {GeoKeyDirectoryTag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
    {GeoDoubleParamsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
    {GeoAsciiParamsTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoAsciiParams")},
    {GdalMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
    {GdalNoDataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
};

// The extender that was installed before ExtendTags. It is called after the merge so that its own
// tags still reach each file.
TIFFExtendProc previousExtender = nullptr;
void ExtendTags(TIFF* tiff) {
    TIFFMergeFieldInfo(tiff, ExtraFields, sizeof ExtraFields / sizeof ExtraFields[0]);
    if (previousExtender) previousExtender(tiff);
}

// libtiff on the replacement file's stream, so that the file appears only when complete.
tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    // The client callbacks return byte counts; a short count is how libtiff sees a read or write
    // failure.
    return static_cast<tmsize_t>(std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(handle)));
}
tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(handle)));
}
// Uses 64-bit seek and tell so that offsets beyond the 32-bit range work, which BigTIFF files
// need.
int Seek64(std::FILE* file, uint64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}
uint64_t Tell64(std::FILE* file) {
#ifdef _WIN32
    return static_cast<uint64_t>(_ftelli64(file));
#else
    return static_cast<uint64_t>(ftello(file));
#endif
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    std::FILE* file = static_cast<std::FILE*>(handle);
    // A failed seek is reported to libtiff as (toff_t)-1.
    if (Seek64(file, offset, whence) != 0) return static_cast<toff_t>(-1);
    return Tell64(file);
}
int CloseProc(thandle_t) { return 0; }  // the replacement file closes the stream
toff_t SizeProc(thandle_t handle) {
    std::FILE* file = static_cast<std::FILE*>(handle);
    // Finds the size by seeking to the end and then restoring the position, so the query does not
    // move the write point.
    const uint64_t at = Tell64(file);
    Seek64(file, 0, SEEK_END);
    const uint64_t size = Tell64(file);
    Seek64(file, at, SEEK_SET);
    return size;
}
// Returning 0 declines memory mapping, so libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// zlib streams, as TIFF's deflate compression holds them, at zlib's default level; libdeflate is
// the faster coder and the same on both platforms, so both write the same bytes.
constexpr int DeflateLevel = 6;
struct TCompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

struct TTiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The GeoTIFF keys of a user-defined projected system: the geographic system by its ellipsoid, the
// projection in PCSCitationGeoKey as ESRI WKT (which GDAL reads back whole, sweep included).
struct TGeoKeys {
    // Key directory header: version 1, revision 1, minor revision 0, and the key count in element
    // 3, which Add raises by one per key.
    std::vector<uint16_t> directory{1, 1, 0, 0};
    std::vector<double> doubles;
    std::string ascii;

    // A short value fits in the entry itself, which location 0 marks.
    void Short(uint16_t key, uint16_t value) { Add(key, 0, 1, value); }
    void Double(uint16_t key, double value) {
        // The entry points into GeoDoubleParams by index: the first Double gets 0 and the next
        // gets 1.
        Add(key, static_cast<uint16_t>(GeoDoubleParamsTag), 1, static_cast<uint16_t>(doubles.size()));
        doubles.push_back(value);
    }
    void Ascii(uint16_t key, const std::string& text) {
        // The count includes the '|' that ends each string in GeoAsciiParams, and the offset is
        // ascii's length so far. "GOES ABI fixed grid" (19 characters) gets count 20 at offset 0,
        // so the next string starts at 20.
        Add(key, static_cast<uint16_t>(GeoAsciiParamsTag), static_cast<uint16_t>(text.size() + 1),
            static_cast<uint16_t>(ascii.size()));
        ascii += text + "|";
    }

private:
    void Add(uint16_t key, uint16_t location, uint16_t count, uint16_t value) {
        // Each key takes four shorts: the key, the tag that holds its value (0 for inline), the
        // count, and the value or offset.
        directory.insert(directory.end(), {key, location, count, value});
        ++directory[3];
    }
};

// GeoTIFF's code for a user-defined system, ellipsoid or datum.
constexpr uint16_t UserDefined = 32767;

TGeoKeys FixedGridKeys(const TGeoReference& place) {
    TGeoKeys keys;  // in ascending key order
    // A model type of its own, as GDAL writes it: the projected keys would name a coordinate
    // transformation that GeoTIFF lacks, and GDAL then reads the citation's WKT instead.
    keys.Short(1024, UserDefined);  // GTModelTypeGeoKey
    keys.Short(1025, 1);  // GTRasterTypeGeoKey: pixel is area
    keys.Ascii(1026, "GOES ABI fixed grid");  // GTCitationGeoKey
    keys.Short(2048, UserDefined);  // GeographicTypeGeoKey
    keys.Ascii(2049, "GCS Name = GOES ABI|Datum = GOES ABI|Ellipsoid = GOES ABI|Primem = Greenwich");
    keys.Short(2050, UserDefined);  // GeogGeodeticDatumGeoKey
    keys.Short(2054, 9102);         // GeogAngularUnitsGeoKey: degree
    keys.Short(2056, UserDefined);  // GeogEllipsoidGeoKey
    keys.Double(2057, place.SemiMajorAxis);
    // Worked example: with a semi-major axis of 6378137 and a semi-minor axis of 6356752.31414,
    // the flattening is about 0.0033528, which gives an inverse of about 298.257.
    const double flattening = (place.SemiMajorAxis - place.SemiMinorAxis) / place.SemiMajorAxis;
    // A sphere has zero flattening and is written with an inverse flattening of 0.
    keys.Double(2059, flattening > 0 ? 1.0 / flattening : 0.0);  // GeogInvFlatteningGeoKey
    keys.Double(2061, 0.0);         // GeogPrimeMeridianLongGeoKey
    keys.Ascii(3073, "ESRI PE String = " + EsriWkt(place));  // PCSCitationGeoKey
    keys.Short(3076, 9001);         // ProjLinearUnitsGeoKey: metre
    return keys;
}

// Escapes the characters that could end an element or a double-quoted attribute; single quotes
// pass through unchanged.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string GdalMetadata(const TGeoTiffContent& content) {
    std::string xml = "<GDALMetadata>\n";
    for (const auto& [name, value] : content.Metadata)
        xml += "  <Item name=\"" + XmlEscaped(name) + "\">" + XmlEscaped(value) + "</Item>\n";
    // The units are attached to band 0 with the unittype role rather than at dataset level.
    if (!content.Units.empty())
        xml += "  <Item name=\"units\" sample=\"0\" role=\"unittype\">" + XmlEscaped(content.Units) + "</Item>\n";
    return xml + "</GDALMetadata>";
}

// One level of the picture, whole: the reduced copies are made of the level above.
template <class T>
struct TLevel {
    int width = 0, height = 0;
    std::vector<T> pixels;
};

// A colour pixel: red, green, blue and its alpha, 0 where it holds no data.
struct TRgba {
    uint8_t channels[4];
};

// The no-data test for each pixel type; only the grey overload uses noDataGrey.
bool IsNoData(uint8_t value, int noDataGrey) { return value == noDataGrey; }
bool IsNoData(const TRgba& value, int) { return value.channels[3] == 0; }
bool IsNoData(float value, int) { return std::isnan(value); }

// The mean of the values that hold data among up to four, as GDAL's average overviews are.
template <class T>
T Mean(const T* values, int count, int noDataGrey) {
    double sum = 0;
    int used = 0;
    // if constexpr keeps the summing path from being compiled for TRgba, which has no conversion
    // to double.
    if constexpr (!std::is_same_v<T, TRgba>)
        for (int at = 0; at < count; ++at)
            if (!IsNoData(values[at], noDataGrey)) {
                sum += values[at];
                ++used;
            }
    if constexpr (std::is_same_v<T, TRgba>) {
        TRgba mean{{0, 0, 0, 0}};
        int holding = 0;
        double sums[3] = {0, 0, 0};
        for (int at = 0; at < count; ++at)
            if (!IsNoData(values[at], noDataGrey)) {
                ++holding;
                for (int channel = 0; channel < 3; ++channel) sums[channel] += values[at].channels[channel];
            }
        // When none of the pixels holds data, the result is transparent black, which is itself
        // no-data.
        if (holding == 0) return mean;
        for (int channel = 0; channel < 3; ++channel)
            mean.channels[channel] = static_cast<uint8_t>(std::min(255.0, std::floor(sums[channel] / holding + 0.5)));
        mean.channels[3] = 255;
        (void)sum;
        (void)used;
        return mean;
    } else if constexpr (std::is_same_v<T, float>) {
        // Floats are averaged without rounding; when no value holds data the result is NaN.
        return used == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(sum / used);
    } else {
        // Example: greys 10, 11 and two no-data 0s (with noDataGrey 0) use two values, averaging
        // 10.5, which rounds to 11. No usable value gives the no-data grey.
        if (used == 0) return static_cast<T>(noDataGrey);
        return static_cast<T>(std::min(255.0, std::floor(sum / used + 0.5)));
    }
}

// Row `row` of the half-size level from rows `row * 2` and the next (if any) of the level above.
template <class T>
void HalveRows(const T* upper, const T* lower, int width, T* out, int noDataGrey) {
    // With an odd width, the last output pixel takes only one column: width 5 gives 3 outputs, and
    // x = 2 reads only column 4.
    const int halfWidth = (width + 1) / 2;
    for (int x = 0; x < halfWidth; ++x) {
        T values[4];
        int count = 0;
        for (const T* row : {upper, lower}) {
            // A null lower row, which happens on the last row of an odd height, leaves only the
            // upper pixels in the mean.
            if (!row) continue;
            values[count++] = row[2 * x];
            if (2 * x + 1 < width) values[count++] = row[2 * x + 1];
        }
        out[x] = Mean(values, count, noDataGrey);
    }
}

class TTiffWriter {
public:
    TTiffWriter(TIFF* tiff, const TGeoTiffContent& content) : tiff_(tiff), content_(content) {}

    bool Directory(int width, int height, bool reduced) {
        const int bits = content_.Float32 ? 32 : 8;
        // Float32 takes precedence over Rgba, matching the dispatch in WriteGeoTiff.
        const bool rgba = content_.Rgba && !content_.Float32;
        // The alpha is unassociated: the colours are as they are, alpha only says where data is.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        bool set = TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
                   TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
                   TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits)) &&
                   TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(rgba ? 4 : 1)) &&
                   TIFFSetField(tiff_, TIFFTAG_SAMPLEFORMAT,
                                static_cast<uint16_t>(content_.Float32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)) &&
                   TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
                                static_cast<uint16_t>(rgba ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
                   (!rgba || TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra)) &&
                   TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)) &&
                   TIFFSetField(tiff_, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_ADOBE_DEFLATE)) &&
                   TIFFSetField(tiff_, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(GeoTiffTileSize)) &&
                   TIFFSetField(tiff_, TIFFTAG_TILELENGTH, static_cast<uint32_t>(GeoTiffTileSize));
        // Reduced directories return here, so only the full-resolution directory carries the
        // georeferencing and GDAL tags.
        if (reduced) return set && TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(FILETYPE_REDUCEDIMAGE));
        const TGeoReference& place = content_.Place;
        // Ground size of one pixel along x and y; z is 0.
        const double scale[3] = {place.PixelWidth(width), place.PixelHeight(height), 0.0};
        // Ties raster point (0, 0), the top-left corner, to model point (Left, Top).
        const double tiepoint[6] = {0.0, 0.0, 0.0, place.Left, place.Top, 0.0};
        const TGeoKeys keys = FixedGridKeys(place);
        metadata_ = GdalMetadata(content_);
        // The grey no-data value is written as the decimal text of NoDataGrey.
        noData_ = content_.Float32 ? "nan" : std::to_string(content_.NoDataGrey);
        return set && TIFFSetField(tiff_, ModelPixelScaleTag, 3, scale) &&
               TIFFSetField(tiff_, ModelTiepointTag, 6, tiepoint) &&
               TIFFSetField(tiff_, GeoKeyDirectoryTag, static_cast<int>(keys.directory.size()), keys.directory.data()) &&
               TIFFSetField(tiff_, GeoDoubleParamsTag, static_cast<int>(keys.doubles.size()), keys.doubles.data()) &&
               TIFFSetField(tiff_, GeoAsciiParamsTag, keys.ascii.c_str()) &&
               TIFFSetField(tiff_, GdalMetadataTag, metadata_.c_str()) &&
               (rgba || TIFFSetField(tiff_, GdalNoDataTag, noData_.c_str()));
    }

    // Compresses the tiles of `rows` rows (one row of tiles) starting at row `top`, on two threads,
    // and writes them in order.
    template <class T>
    bool TileRow(const T* rows, int width, int rowCount, int top) {
        const int size = GeoTiffTileSize;
        // Example: width 600 makes 3 tiles, and the last one starts at column 512 with 88 columns
        // of picture.
        const int tiles = (width + size - 1) / size;
        packed_.resize(static_cast<std::size_t>(tiles));
        // failed uses char rather than vector<bool>, so threads writing different elements never
        // share a byte.
        std::vector<char> failed(static_cast<std::size_t>(tiles), 0);
        // Each range of tile indices gets its own compressor and tile buffer. Every index is
        // written only by its own range, so packed_ and failed need no lock.
        SplitRowsOverThreads(tiles, [&](int first, int end) {
            std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor(libdeflate_alloc_compressor(DeflateLevel));
            std::vector<T> tile(static_cast<std::size_t>(size) * size);
            for (int at = first; at < end; ++at) {
                const int left = at * size;
                // Padding fills the area past the right edge and below rowCount with a value that
                // IsNoData recognises.
                std::fill(tile.begin(), tile.end(), Padding<T>());
                const int columns = std::min(size, width - left);
                for (int y = 0; y < rowCount; ++y)
                    std::memcpy(&tile[static_cast<std::size_t>(y) * size],
                                rows + static_cast<std::size_t>(y) * width + left, columns * sizeof(T));
                std::vector<uint8_t>& packed = packed_[static_cast<std::size_t>(at)];
                const std::size_t bytes = tile.size() * sizeof(T);
                std::size_t packedSize = 0;
                // A null compressor or a libdeflate result of 0 both leave packedSize at 0, which
                // marks the tile as failed.
                if (compressor) {
                    packed.resize(libdeflate_zlib_compress_bound(compressor.get(), bytes));
                    packedSize = libdeflate_zlib_compress(compressor.get(), tile.data(), bytes, packed.data(), packed.size());
                }
                failed[static_cast<std::size_t>(at)] = packedSize == 0;
                packed.resize(packedSize);
            }
        });
        for (int at = 0; at < tiles; ++at) {
            std::vector<uint8_t>& packed = packed_[static_cast<std::size_t>(at)];
            // TIFFComputeTile turns pixel coordinates into a tile index. The raw write bypasses
            // libtiff's codec because the bytes are already the zlib stream that the deflate
            // compression tag declares.
            const ttile_t index = TIFFComputeTile(tiff_, static_cast<uint32_t>(at * size), static_cast<uint32_t>(top), 0, 0);
            if (failed[static_cast<std::size_t>(at)] ||
                TIFFWriteRawTile(tiff_, index, packed.data(), static_cast<tmsize_t>(packed.size())) < 0)
                return false;
        }
        return true;
    }

    // Writes this directory; any tags set afterwards belong to the next one.
    bool EndDirectory() { return TIFFWriteDirectory(tiff_) == 1; }

private:
    template <class T>
    T Padding() const {
        if constexpr (std::is_same_v<T, float>) return std::numeric_limits<float>::quiet_NaN();
        else if constexpr (std::is_same_v<T, TRgba>) return TRgba{{0, 0, 0, 0}};
        else return static_cast<T>(content_.NoDataGrey);
    }

    TIFF* tiff_;
    const TGeoTiffContent& content_;
    std::vector<std::vector<uint8_t>> packed_;  // one row of tiles
    std::string metadata_;
    std::string noData_;
};

// The full picture row by row, each row of tiles written as it fills, the first reduced copy made
// on the way; then each further copy from the one before, down to one tile.
template <class T>
bool WriteLevels(TTiffWriter& writer, const TGeoTiffContent& content) {
    const int size = GeoTiffTileSize;
    const int width = content.Width, height = content.Height;
    if (!writer.Directory(width, height, false)) return false;
    // Reduced copies are made only when the picture is larger than one tile on some side.
    const bool reduce = std::max(width, height) > size;
    TLevel<T> half;
    if (reduce) {
        half.width = (width + 1) / 2;
        half.height = (height + 1) / 2;
        half.pixels.resize(static_cast<std::size_t>(half.width) * half.height);
    }
    // Holds one row of tiles at full width; it is reused for each strip.
    std::vector<T> strip(static_cast<std::size_t>(width) * size);
    for (int top = 0; top < height; top += size) {
        const int rows = std::min(size, height - top);
        for (int y = 0; y < rows; ++y) content.Row(top + y, &strip[static_cast<std::size_t>(y) * width]);
        if (!writer.TileRow(strip.data(), width, rows, top)) return false;
        if (reduce)
            for (int y = 0; y < rows; y += 2) {
                const T* upper = &strip[static_cast<std::size_t>(y) * width];
                const T* lower = y + 1 < rows ? upper + width : nullptr;
                HalveRows(upper, lower, width, &half.pixels[static_cast<std::size_t>((top + y) / 2) * half.width],
                          content.NoDataGrey);
            }
    }
    if (!writer.EndDirectory()) return false;

    // Example: a 3000 x 2000 picture gets levels of 1500 x 1000, 750 x 500, 375 x 250 and 188 x
    // 125, stopping once a level fits in one tile.
    while (reduce) {
        if (!writer.Directory(half.width, half.height, true)) return false;
        for (int top = 0; top < half.height; top += size)
            if (!writer.TileRow(&half.pixels[static_cast<std::size_t>(top) * half.width], half.width,
                                std::min(size, half.height - top), top))
                return false;
        if (!writer.EndDirectory()) return false;
        if (std::max(half.width, half.height) <= size) break;
        TLevel<T> next;
        next.width = (half.width + 1) / 2;
        next.height = (half.height + 1) / 2;
        next.pixels.resize(static_cast<std::size_t>(next.width) * next.height);
        for (int y = 0; y < half.height; y += 2) {
            const T* upper = &half.pixels[static_cast<std::size_t>(y) * half.width];
            const T* lower = y + 1 < half.height ? upper + half.width : nullptr;
            HalveRows(upper, lower, half.width, &next.pixels[static_cast<std::size_t>(y / 2) * next.width],
                      content.NoDataGrey);
        }
        // Only the previous level is kept, so memory is at most the first half-size level.
        half = std::move(next);
    }
    return true;
}

}  // namespace

bool WriteGeoTiff(const std::string& target, const TGeoTiffContent& content) {
    // The static initialiser runs once, registering the extender before the first TIFFClientOpen.
    static const bool extended = [] {
        previousExtender = TIFFSetTagExtender(ExtendTags);
        return true;
    }();
    (void)extended;
    // libtiff's own words would go to standard error beside our cause, which the caller tells with
    // the system's reason.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);

    TReplacementFile output;
    if (!output.Create(target)) return false;
    // BigTIFF where the pictures' bytes alone might pass what 32-bit offsets reach.
    const double bytes =
        static_cast<double>(content.Width) * content.Height * (content.Float32 || content.Rgba ? 4 : 1) * 4.0 / 3.0;
    const char* mode = bytes > 3.5e9 ? "w8" : "w";
    std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFClientOpen(target.c_str(), mode, output.File(), ReadProc, WriteProc,
                                                           SeekProc, CloseProc, SizeProc, MapProc, UnmapProc));
    if (!tiff) return false;
    TTiffWriter writer(tiff.get(), content);
    // errno is cleared so that any value it holds on failure comes from this write.
    errno = 0;
    const bool written = content.Float32 ? WriteLevels<float>(writer, content)
                         : content.Rgba  ? WriteLevels<TRgba>(writer, content)
                                         : WriteLevels<uint8_t>(writer, content);
    if (!written) return false;
    // Closing libtiff writes out what it still holds. CloseProc leaves the stream open, so ferror
    // can still check it afterwards.
    tiff.reset();
    if (std::ferror(output.File())) return false;
    return output.Commit(target);
}
