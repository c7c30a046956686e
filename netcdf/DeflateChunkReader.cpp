#include "netcdf/DeflateChunkReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <hdf5.h>
#include <libdeflate.h>

#include "netcdf/ChunkFilters.h"
#include "netcdf/ChunkIndex.h"
#include "netcdf/HDF5Storage.h"
#include "system/ReadAt.h"
#include "system/RowSplit.h"
#include "system/ThreadCount.h"

namespace {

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

// A library built thread-safe serialises its calls, so other threads may read chunks while one
// inflates; any other build is called from one thread only.
bool LibraryIsThreadSafe() {
    hbool_t safe = false;
    return H5is_library_threadsafe(&safe) >= 0 && safe;
}

}  // namespace

// The variable's geometry: its size, its chunks' size and how many chunks lie across it.
struct TDeflateChunks::TOpened {
    Hid file;
    Hid dataset;
    uint64_t height = 0;
    uint64_t width = 0;
    hsize_t chunk[2] = {0, 0};
    hsize_t chunkRows = 0;
    hsize_t chunkColumns = 0;
    std::size_t chunkBytes = 0;
    bool threadSafe = false;
    // With the file's own chunk table, every chunk is read at its place and undone here, on any
    // thread, without HDF5; without, each is asked of HDF5.
    bool fromTable = false;
    bool deflateOnly = false;
    TReadAtFile bytes;
    TChunkTable table;
};

namespace {

// The chunk table of the dataset when our reader takes its index and every filter it went through.
// A damaged index refuses the variable: nothing may read it.
enum class TTable { Taken, NotHandled, Refused };
TTable ReadTable(const std::string& path, hid_t dataset, TDeflateChunks::TOpened& opened) {
    if (!opened.bytes.Open(path)) return TTable::NotHandled;
    const TFileBytes source(opened.bytes);
    const TIndexResult result = ReadChunkTable(source, dataset, opened.table, true);
    if (result.read == TIndexRead::Refused) return TTable::Refused;
    if (result.read != TIndexRead::Read || !FiltersKnown(opened.table) || opened.table.rank != 2 ||
        opened.table.elementSize != sizeof(int16_t))
        return TTable::NotHandled;
    return TTable::Taken;
}

}  // namespace

TDeflateChunks::TDeflateChunks() = default;
TDeflateChunks::~TDeflateChunks() = default;

bool TDeflateChunks::Open(const std::string& path, const std::string& variable, uint64_t height,
                          uint64_t width) {
    opened_.reset();
    // The chunks hold little-endian values that are copied as they stand.
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return false;
    if (height == 0 || width == 0) return false;

    QuietErrors quiet;
    auto opened = std::make_unique<TOpened>();
    opened->file.Take(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!opened->file.Valid()) return false;
    opened->dataset.Take(OpenDatasetInPlace(opened->file, variable), H5Dclose);
    if (!opened->dataset.Valid()) return false;
    const hid_t dataset = opened->dataset;

    Hid type;
    type.Take(H5Dget_type(dataset), H5Tclose);
    if (!type.Valid() || !IsLittleEndianShort(type)) return false;

    Hid space;
    space.Take(H5Dget_space(dataset), H5Sclose);
    if (!space.Valid() || H5Sget_simple_extent_ndims(space) != 2) return false;
    hsize_t extent[2] = {0, 0};
    if (H5Sget_simple_extent_dims(space, extent, nullptr) != 2) return false;
    if (extent[0] != height || extent[1] != width) return false;

    Hid creation;
    creation.Take(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.Valid() || H5Pget_layout(creation) != H5D_CHUNKED) return false;
    opened->height = height;
    opened->width = width;
    hsize_t* chunk = opened->chunk;
    if (H5Pget_chunk(creation, 2, chunk) != 2 || chunk[0] == 0 || chunk[1] == 0) return false;
    opened->chunkRows = (height + chunk[0] - 1) / chunk[0];
    opened->chunkColumns = (width + chunk[1] - 1) / chunk[1];

    // A chunk never written reads as fill values, which only the library's own path supplies: the
    // table holds every chunk or is not taken.
    const TTable table = ReadTable(path, dataset, *opened);
    if (table == TTable::Refused) return false;
    if (table == TTable::Taken) {
        const TChunkTable& chunks = opened->table;
        if (chunks.chunk[0] != chunk[0] || chunks.chunk[1] != chunk[1] || chunks.extent[0] != height ||
            chunks.extent[1] != width || chunks.filters.empty())
            return false;
        opened->fromTable = true;
        opened->deflateOnly = chunks.filters.size() == 1 && chunks.filters[0].id == H5Z_FILTER_DEFLATE;
    } else {
        if (!IsDeflateOnly(creation)) return false;
        hsize_t stored = 0;
        if (H5Dget_num_chunks(dataset, space, &stored) < 0 || stored != opened->chunkRows * opened->chunkColumns)
            return false;
    }

    // Real chunks are about 100 KB: a huge one is left to the library rather than reserved here.
    constexpr hsize_t LargestChunk = hsize_t{64} << 20;
    if (chunk[0] > LargestChunk / chunk[1] / sizeof(int16_t)) return false;
    opened->chunkBytes = static_cast<std::size_t>(chunk[0] * chunk[1] * sizeof(int16_t));
    opened->threadSafe = opened->fromTable || LibraryIsThreadSafe();
    opened_ = std::move(opened);
    return true;
}

uint64_t TDeflateChunks::Height() const { return opened_ ? opened_->height : 0; }
uint64_t TDeflateChunks::Width() const { return opened_ ? opened_->width : 0; }
uint64_t TDeflateChunks::ChunkHeight() const { return opened_ ? opened_->chunk[0] : 0; }
uint64_t TDeflateChunks::ChunkWidth() const { return opened_ ? opened_->chunk[1] : 0; }
uint64_t TDeflateChunks::ChunkRows() const { return opened_ ? opened_->chunkRows : 0; }
uint64_t TDeflateChunks::ChunkColumns() const { return opened_ ? opened_->chunkColumns : 0; }
bool TDeflateChunks::ManyThreadsMayRead() const { return opened_ && opened_->threadSafe; }

struct TChunkInflater::TState {
    explicit TState(const TDeflateChunks::TOpened* opened)
        : opened(opened), decompressor(libdeflate_alloc_decompressor()),
          samples(opened != nullptr ? opened->chunkBytes / sizeof(int16_t) : 0) {}

    const TDeflateChunks::TOpened* opened;
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor;
    std::vector<int16_t> samples;
    std::vector<unsigned char> compressed;
    std::vector<unsigned char> scratch;
    uint64_t rows = 0;
    uint64_t columns = 0;
    // What Fetch left for Unpack.
    bool fetched = false;
    uint32_t skippedFilters = 0;
    hsize_t offset[2] = {0, 0};
    uint64_t index = 0;  // the chunk's place in the table, when the table is read
};

TChunkInflater::TChunkInflater(const TDeflateChunks& chunks) : state_(std::make_unique<TState>(chunks.opened_.get())) {}
TChunkInflater::~TChunkInflater() = default;

namespace {

// One chunk's stored bytes read at its place in the file, with no library call.
bool ReadFromTable(const TDeflateChunks::TOpened& opened, uint64_t index, std::vector<unsigned char>& compressed) {
    const TChunkPlace& place = opened.table.chunks[static_cast<std::size_t>(index)];
    // Deflate adds a few bytes per block at most, even to data it cannot shrink; checksums 4 each.
    if (place.size > opened.chunkBytes + opened.chunkBytes / 8 + 64 + 4 * opened.table.filters.size()) return false;
    compressed.resize(static_cast<std::size_t>(place.size));
    return opened.bytes.ReadAt(place.address + 0, compressed.data(), compressed.size());
}

// The bytes ReadFromTable read, undone by the chunk's filters into `samples`.
bool UndoFromTable(const TDeflateChunks::TOpened& opened, uint64_t index, libdeflate_decompressor& decompressor,
                   std::vector<unsigned char>& compressed, std::vector<unsigned char>& scratch,
                   std::vector<int16_t>& samples) {
    const TChunkPlace& place = opened.table.chunks[static_cast<std::size_t>(index)];
    if (opened.deflateOnly && place.filterMask == 0) {
        std::size_t inflated = 0;
        return libdeflate_zlib_decompress(&decompressor, compressed.data(), compressed.size(), samples.data(),
                                          opened.chunkBytes, &inflated) == LIBDEFLATE_SUCCESS &&
               inflated == opened.chunkBytes;
    }
    if (UndoChunkFilters(opened.table, place.filterMask, decompressor, compressed, scratch) != TUndone::Whole)
        return false;
    std::memcpy(samples.data(), compressed.data(), opened.chunkBytes);
    return true;
}

}  // namespace

bool TChunkInflater::Inflate(uint64_t row, uint64_t column) { return Fetch(row, column) && Unpack(); }

bool TChunkInflater::Fetch(uint64_t row, uint64_t column) {
    TState& state = *state_;
    state.rows = state.columns = 0;
    state.fetched = false;
    const TDeflateChunks::TOpened* opened = state.opened;
    if (opened == nullptr || !state.decompressor || row >= opened->chunkRows || column >= opened->chunkColumns)
        return false;
    const hsize_t offset[2] = {row * opened->chunk[0], column * opened->chunk[1]};
    if (opened->fromTable) {
        if (!ReadFromTable(*opened, row * opened->chunkColumns + column, state.compressed)) return false;
        state.index = row * opened->chunkColumns + column;
        state.offset[0] = offset[0];
        state.offset[1] = offset[1];
        state.fetched = true;
        return true;
    }
    // The library's error reporting is set for each thread, and an inflater may serve several.
    QuietErrors quiet;
    hsize_t size = 0;
    if (H5Dget_chunk_storage_size(opened->dataset, offset, &size) < 0 || size == 0) return false;
    // Deflate adds a few bytes per block at most, even to data it cannot shrink.
    if (size > opened->chunkBytes + opened->chunkBytes / 8 + 64) return false;
    state.compressed.resize(static_cast<std::size_t>(size));
    uint32_t skippedFilters = 0;
    if (H5Dread_chunk(opened->dataset, H5P_DEFAULT, offset, &skippedFilters, state.compressed.data()) < 0)
        return false;
    state.skippedFilters = skippedFilters;
    state.offset[0] = offset[0];
    state.offset[1] = offset[1];
    state.fetched = true;
    return true;
}

bool TChunkInflater::Unpack() {
    TState& state = *state_;
    const TDeflateChunks::TOpened* opened = state.opened;
    if (!state.fetched || opened == nullptr) return false;
    state.fetched = false;
    const hsize_t* offset = state.offset;
    if (opened->fromTable) {
        if (!UndoFromTable(*opened, state.index, *state.decompressor, state.compressed, state.scratch, state.samples))
            return false;
        state.rows = std::min<uint64_t>(opened->chunk[0], opened->height - offset[0]);
        state.columns = std::min<uint64_t>(opened->chunk[1], opened->width - offset[1]);
        return true;
    }
    // A chunk stored with deflate skipped holds its values as they are; one of any other size than
    // a whole chunk is damaged, and the library would read past it.
    if (state.skippedFilters != 0) {
        if (state.skippedFilters != 1 || state.compressed.size() != opened->chunkBytes) return false;
        std::memcpy(state.samples.data(), state.compressed.data(), opened->chunkBytes);
        state.rows = std::min<uint64_t>(opened->chunk[0], opened->height - offset[0]);
        state.columns = std::min<uint64_t>(opened->chunk[1], opened->width - offset[1]);
        return true;
    }
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(state.decompressor.get(), state.compressed.data(), state.compressed.size(),
                                   state.samples.data(), opened->chunkBytes, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != opened->chunkBytes)
        return false;
    state.rows = std::min<uint64_t>(opened->chunk[0], opened->height - offset[0]);
    state.columns = std::min<uint64_t>(opened->chunk[1], opened->width - offset[1]);
    return true;
}

const int16_t* TChunkInflater::Samples() const { return state_->samples.data(); }
uint64_t TChunkInflater::Rows() const { return state_->rows; }
uint64_t TChunkInflater::Columns() const { return state_->columns; }

namespace {

// Decodes every chunk on this thread and, where the library allows, on more that take chunks from
// the same queue, up to the thread count; every helper has ended before this returns.
bool DecodeChunks(const TDeflateChunks& chunks, int16_t* buffer, const TChunkObserver& observer,
                  uint64_t* damagedChunk) {
    const uint64_t count = chunks.ChunkRows() * chunks.ChunkColumns();
    const uint64_t width = chunks.Width();
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> firstDamaged{count};
    auto work = [&] {
        try {
            TChunkInflater inflater(chunks);
            for (uint64_t index = next++; index < count && !failed; index = next++) {
                const uint64_t row = index / chunks.ChunkColumns();
                const uint64_t column = index % chunks.ChunkColumns();
                if (!inflater.Inflate(row, column)) {
                    uint64_t known = firstDamaged;
                    while (index < known && !firstDamaged.compare_exchange_weak(known, index)) {
                    }
                    failed = true;
                    break;
                }
                // Only the part of the chunk inside the image is copied.
                int16_t* target = buffer + row * chunks.ChunkHeight() * width + column * chunks.ChunkWidth();
                for (uint64_t line = 0; line < inflater.Rows(); ++line)
                    std::memcpy(target + line * width, inflater.Samples() + line * chunks.ChunkWidth(),
                                static_cast<std::size_t>(inflater.Columns() * sizeof(int16_t)));
                if (observer) observer(inflater.Samples(), inflater.Rows(), inflater.Columns(), chunks.ChunkWidth());
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    const uint64_t threads = chunks.ManyThreadsMayRead() ? std::min<uint64_t>(ThreadCount(), count) : 1;
    RunOnThreads(work, static_cast<int>(threads));
    if (damagedChunk != nullptr) *damagedChunk = firstDamaged;
    return !failed;
}

}  // namespace

bool ReadDeflateChunks(const TDeflateChunks& chunks, int16_t* buffer, const TChunkObserver& observer) {
    try {
        return chunks.Height() > 0 && DecodeChunks(chunks, buffer, observer, nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

TDirectRead ReadDeflateChunks(const std::string& path, const std::string& variable, int16_t* buffer,
                              uint64_t height, uint64_t width, uint64_t& damagedChunk) {
    try {
        TDeflateChunks chunks;
        if (!chunks.Open(path, variable, height, width)) return TDirectRead::NotThisLayout;
        return DecodeChunks(chunks, buffer, nullptr, &damagedChunk) ? TDirectRead::Read : TDirectRead::Damaged;
    } catch (const std::bad_alloc&) {
        return TDirectRead::NotThisLayout;
    }
}
