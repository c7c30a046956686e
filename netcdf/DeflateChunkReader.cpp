#include "netcdf/DeflateChunkReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <hdf5.h>
#include <libdeflate.h>

namespace {

// One HDF5 object id, released by the matching close call.
class Hid {
public:
    Hid(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Hid() {
        if (id_ >= 0) close_(id_);
    }
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    bool Valid() const { return id_ >= 0; }
    operator hid_t() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// A layout we do not take is not an error worth printing: HDF5's error stack stays quiet meanwhile.
class QuietErrors {
public:
    QuietErrors() {
        H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Exactly the standard type: a 16-bit type with fewer significant bits or other padding is
// converted by the library on reading, which a copy of the chunks would not do.
bool IsLittleEndianShort(hid_t type) { return H5Tequal(type, H5T_STD_I16LE) > 0; }

bool IsDeflateOnly(hid_t creation) {
    if (H5Pget_nfilters(creation) != 1) return false;
    unsigned flags = 0;
    std::size_t valueCount = 0;
    unsigned configuration = 0;
    return H5Pget_filter2(creation, 0, &flags, &valueCount, nullptr, 0, nullptr, &configuration) ==
           H5Z_FILTER_DEFLATE;
}

// The variable's geometry: its size, its chunks' size and how many chunks lie across it.
struct ChunkGrid {
    uint64_t height = 0;
    uint64_t width = 0;
    hsize_t chunk[2] = {0, 0};
    hsize_t chunkRows = 0;
    hsize_t chunkColumns = 0;
    std::size_t chunkBytes = 0;
};

// Reads, inflates and places chunks; each thread has one of its own.
class ChunkDecoder {
public:
    ChunkDecoder(hid_t dataset, const ChunkGrid& grid, int16_t* buffer)
        : dataset_(dataset), grid_(grid), buffer_(buffer), decompressor_(libdeflate_alloc_decompressor()),
          samples_(grid.chunkBytes / sizeof(int16_t)) {}

    bool Decode(hsize_t index) {
        if (!decompressor_) return false;
        const hsize_t offset[2] = {index / grid_.chunkColumns * grid_.chunk[0],
                                   index % grid_.chunkColumns * grid_.chunk[1]};
        hsize_t size = 0;
        if (H5Dget_chunk_storage_size(dataset_, offset, &size) < 0 || size == 0) return false;
        // Deflate adds a few bytes per block at most, even to data it cannot shrink.
        if (size > grid_.chunkBytes + grid_.chunkBytes / 8 + 64) return false;
        compressed_.resize(static_cast<std::size_t>(size));
        uint32_t skippedFilters = 0;
        if (H5Dread_chunk(dataset_, H5P_DEFAULT, offset, &skippedFilters, compressed_.data()) < 0) return false;

        // A chunk stored with its filter skipped is rare enough to leave to the library.
        if (skippedFilters != 0) return false;
        std::size_t inflated = 0;
        if (libdeflate_zlib_decompress(decompressor_.get(), compressed_.data(), compressed_.size(), samples_.data(),
                                       grid_.chunkBytes, &inflated) != LIBDEFLATE_SUCCESS ||
            inflated != grid_.chunkBytes)
            return false;

        // Edge chunks are stored at full size; only their part inside the image is copied.
        const hsize_t rows = std::min<hsize_t>(grid_.chunk[0], grid_.height - offset[0]);
        const hsize_t columns = std::min<hsize_t>(grid_.chunk[1], grid_.width - offset[1]);
        for (hsize_t row = 0; row < rows; ++row)
            std::memcpy(buffer_ + (offset[0] + row) * grid_.width + offset[1], samples_.data() + row * grid_.chunk[1],
                        static_cast<std::size_t>(columns * sizeof(int16_t)));
        return true;
    }

private:
    hid_t dataset_;
    const ChunkGrid& grid_;
    int16_t* buffer_;
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
    std::vector<int16_t> samples_;
    std::vector<unsigned char> compressed_;
};

// A library built thread-safe serialises its calls, so a second thread may read chunks while the
// first inflates; any other build is called from one thread only.
bool LibraryIsThreadSafe() {
    hbool_t safe = false;
    return H5is_library_threadsafe(&safe) >= 0 && safe;
}

// Decodes every chunk on this thread and, where the library allows, one more that takes chunks from
// the same queue; the second thread has ended before this returns.
bool DecodeChunks(hid_t dataset, const ChunkGrid& grid, int16_t* buffer) {
    const hsize_t count = grid.chunkRows * grid.chunkColumns;
    std::atomic<hsize_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            // The library's error reporting is set for each thread.
            QuietErrors quiet;
            ChunkDecoder decoder(dataset, grid, buffer);
            for (hsize_t index = next++; index < count && !failed; index = next++)
                if (!decoder.Decode(index)) failed = true;
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    std::thread helper;
    if (count > 1 && LibraryIsThreadSafe()) {
        try {
            helper = std::thread(work);
        } catch (const std::system_error&) {
            // Without a second thread this one decodes them all.
        }
    }
    work();
    if (helper.joinable()) helper.join();
    return !failed;
}

bool ReadChunks(const std::string& path, const std::string& variable, int16_t* buffer, uint64_t height,
                uint64_t width) {
    // The chunks hold little-endian values that are copied as they stand.
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return false;
    if (height == 0 || width == 0) return false;

    QuietErrors quiet;
    Hid file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return false;
    Hid dataset(H5Dopen2(file, variable.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.Valid()) return false;

    Hid type(H5Dget_type(dataset), H5Tclose);
    if (!type.Valid() || !IsLittleEndianShort(type)) return false;

    Hid space(H5Dget_space(dataset), H5Sclose);
    if (!space.Valid() || H5Sget_simple_extent_ndims(space) != 2) return false;
    hsize_t extent[2] = {0, 0};
    if (H5Sget_simple_extent_dims(space, extent, nullptr) != 2) return false;
    if (extent[0] != height || extent[1] != width) return false;

    Hid creation(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.Valid() || H5Pget_layout(creation) != H5D_CHUNKED || !IsDeflateOnly(creation)) return false;
    ChunkGrid grid;
    grid.height = height;
    grid.width = width;
    if (H5Pget_chunk(creation, 2, grid.chunk) != 2 || grid.chunk[0] == 0 || grid.chunk[1] == 0) return false;

    // A chunk never written reads as fill values, which only the library's own path supplies.
    grid.chunkRows = (height + grid.chunk[0] - 1) / grid.chunk[0];
    grid.chunkColumns = (width + grid.chunk[1] - 1) / grid.chunk[1];
    hsize_t stored = 0;
    if (H5Dget_num_chunks(dataset, space, &stored) < 0 || stored != grid.chunkRows * grid.chunkColumns) return false;

    // Real chunks are about 100 KB: a huge one is left to the library rather than reserved here.
    constexpr hsize_t LargestChunk = hsize_t{64} << 20;
    if (grid.chunk[0] > LargestChunk / grid.chunk[1] / sizeof(int16_t)) return false;
    grid.chunkBytes = static_cast<std::size_t>(grid.chunk[0] * grid.chunk[1] * sizeof(int16_t));
    return DecodeChunks(dataset, grid, buffer);
}

}  // namespace

bool ReadDeflateChunks(const std::string& path, const std::string& variable, int16_t* buffer,
                       uint64_t height, uint64_t width) {
    try {
        return ReadChunks(path, variable, buffer, height, width);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool HoldsNoStoredData(const std::string& path, const std::string& variable) {
    QuietErrors quiet;
    Hid file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return false;
    Hid dataset(H5Dopen2(file, variable.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.Valid()) return false;
    H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
    return H5Dget_space_status(dataset, &status) >= 0 && status == H5D_SPACE_STATUS_NOT_ALLOCATED;
}
