#include "netcdf/ChunkPipeline.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <hdf5.h>
#include <libdeflate.h>

#include "netcdf/ChunkFilters.h"
#include "netcdf/ChunkIndex.h"
#include "netcdf/HDF5Storage.h"
#include "system/ReadAt.h"

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Real chunks are about 100 KB; a stored chunk beyond this is no chunk of a picture.
constexpr hsize_t LargestStored = hsize_t{1} << 30;

// One chunk at `offset`, undone filter by filter as HDF5 lists it; a chunk never written is read as
// fill values.
TChunkCheck CheckChunk(hid_t dataset, const hsize_t* offset, const TChunkTable& table,
                       libdeflate_decompressor& decompressor, std::vector<unsigned char>& bytes,
                       std::vector<unsigned char>& scratch) {
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t storedSize = 0;
    if (H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &storedSize) < 0) return TChunkCheck::Damaged;
    if (address == HADDR_UNDEF) return TChunkCheck::Sound;
    if (storedSize > LargestStored) return TChunkCheck::Damaged;
    bytes.resize(static_cast<std::size_t>(storedSize));
    if (storedSize > 0 && H5Dread_chunk(dataset, H5P_DEFAULT, offset, &mask, bytes.data()) < 0)
        return TChunkCheck::Damaged;
    switch (UndoChunkFilters(table, mask, decompressor, bytes, scratch)) {
    case TUndone::Whole: return TChunkCheck::Sound;
    case TUndone::Damaged: return TChunkCheck::Damaged;
    case TUndone::Unknown: break;
    }
    return TChunkCheck::Unchecked;
}

// Every chunk read at its place in the file, from our own chunk table.
TChunkCheck CheckFromTable(const TReadAtFile& file, const TChunkTable& table, libdeflate_decompressor& decompressor,
                           uint64_t& damagedChunk) {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> scratch;
    for (std::size_t index = 0; index < table.chunks.size(); ++index) {
        const TChunkPlace& place = table.chunks[index];
        if (place.address == NoChunk) continue;
        TUndone undone = TUndone::Damaged;
        if (place.size <= LargestStored) {
            bytes.resize(static_cast<std::size_t>(place.size));
            if (file.ReadAt(place.address, bytes.data(), bytes.size()))
                undone = UndoChunkFilters(table, place.filterMask, decompressor, bytes, scratch);
        }
        if (undone == TUndone::Unknown) return TChunkCheck::Unchecked;
        if (undone == TUndone::Damaged) {
            damagedChunk = index;
            return TChunkCheck::Damaged;
        }
    }
    return TChunkCheck::Sound;
}

}  // namespace

TChunkCheck CheckChunkSizes(const std::string& path, const std::string& variable, uint64_t& damagedChunk) {
    QuietErrors quiet;
    Hid file;
    file.Take(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return TChunkCheck::Unchecked;
    Hid dataset;
    dataset.Take(OpenDatasetInPlace(file, variable), H5Dclose);
    if (!dataset.Valid()) return TChunkCheck::Unchecked;
    Hid creation;
    creation.Take(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.Valid()) return TChunkCheck::Unchecked;
    const int filterCount = H5Pget_nfilters(creation);
    if (H5Pget_layout(creation) != H5D_CHUNKED || filterCount == 0) return TChunkCheck::Sound;
    if (filterCount < 0 || filterCount > 32) return TChunkCheck::Unchecked;

    Hid space;
    space.Take(H5Dget_space(dataset), H5Sclose);
    Hid type;
    type.Take(H5Dget_type(dataset), H5Tclose);
    const int rank = space.Valid() ? H5Sget_simple_extent_ndims(space) : -1;
    if (rank <= 0 || rank > H5S_MAX_RANK || !type.Valid()) return TChunkCheck::Unchecked;
    hsize_t extent[H5S_MAX_RANK];
    hsize_t chunk[H5S_MAX_RANK];
    if (H5Sget_simple_extent_dims(space, extent, nullptr) != rank || H5Pget_chunk(creation, rank, chunk) != rank)
        return TChunkCheck::Unchecked;
    uint64_t chunkBytes = H5Tget_size(type);
    uint64_t chunks = 1;
    for (int dimension = 0; dimension < rank; ++dimension) {
        if (chunk[dimension] == 0 || __builtin_mul_overflow(chunkBytes, chunk[dimension], &chunkBytes) ||
            __builtin_mul_overflow(chunks, (extent[dimension] + chunk[dimension] - 1) / chunk[dimension], &chunks))
            return TChunkCheck::Unchecked;
    }
    // EveryChunkOrigin goes through no more chunks than this.
    if (chunkBytes == 0 || chunkBytes > LargestStored || chunks > (uint64_t{1} << 24)) return TChunkCheck::Unchecked;

    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return TChunkCheck::Unchecked;

    // Our own table where it reads the index: one walk, each chunk read where it lies. A damaged
    // index is damage; chunks never written read as fill values.
    TReadAtFile bytes;
    if (bytes.Open(path)) {
        TChunkTable table;
        const TIndexResult index = ReadChunkTable(TFileBytes(bytes), dataset, table, false);
        if (index.read == TIndexRead::Refused) {
            damagedChunk = 0;
            return TChunkCheck::Damaged;
        }
        if (index.read == TIndexRead::Read) {
            if (!FiltersKnown(table)) return TChunkCheck::Unchecked;
            return CheckFromTable(bytes, table, *decompressor, damagedChunk);
        }
    }

    // Otherwise HDF5 finds each chunk; only these three filters are known.
    TChunkTable table;
    table.rank = rank;
    table.elementSize = H5Tget_size(type);
    table.chunk.assign(chunk, chunk + rank);
    for (int index = 0; index < filterCount; ++index) {
        unsigned flags = 0;
        unsigned values[8] = {};
        std::size_t valueCount = 8;
        unsigned configuration = 0;
        const H5Z_filter_t id = H5Pget_filter2(creation, static_cast<unsigned>(index), &flags, &valueCount, values,
                                               0, nullptr, &configuration);
        if (id != H5Z_FILTER_DEFLATE && id != H5Z_FILTER_SHUFFLE && id != H5Z_FILTER_FLETCHER32)
            return TChunkCheck::Unchecked;
        TChunkFilter filter;
        filter.id = static_cast<uint16_t>(id);
        filter.values.assign(values, values + std::min<std::size_t>(valueCount, 8));
        table.filters.push_back(filter);
    }

    std::vector<unsigned char> stored;
    std::vector<unsigned char> scratch;
    TChunkCheck result = TChunkCheck::Sound;
    uint64_t position = 0;
    // Each chunk looked up where it lies, as the library's read does, rather than by its rank in the
    // index, which takes a walk of the index for each.
    EveryChunkOrigin(rank, extent, chunk, [&](const hsize_t* offset) {
        const uint64_t at = position++;
        if (result != TChunkCheck::Sound) return;
        result = CheckChunk(dataset, offset, table, *decompressor, stored, scratch);
        if (result == TChunkCheck::Damaged) damagedChunk = at;
    });
    return result;
}

