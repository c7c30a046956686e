#include "netcdf/ChunkPipeline.h"

#include <memory>
#include <vector>

#include <hdf5.h>
#include <libdeflate.h>

#include "netcdf/HDF5Storage.h"

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Real chunks are about 100 KB; a stored chunk beyond this is no chunk of a picture.
constexpr hsize_t LargestStored = hsize_t{1} << 30;

// One chunk at `offset`, undone filter by filter; a chunk never written is read as fill values.
TChunkCheck CheckChunk(hid_t dataset, const hsize_t* offset, const std::vector<H5Z_filter_t>& filters,
                       std::size_t chunkBytes, libdeflate_decompressor& decompressor, std::vector<unsigned char>& bytes,
                       std::vector<unsigned char>& inflated) {
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t storedSize = 0;
    if (H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &storedSize) < 0) return TChunkCheck::Damaged;
    if (address == HADDR_UNDEF) return TChunkCheck::Sound;
    if (storedSize > LargestStored) return TChunkCheck::Damaged;
    bytes.resize(static_cast<std::size_t>(storedSize));
    if (storedSize > 0 && H5Dread_chunk(dataset, H5P_DEFAULT, offset, &mask, bytes.data()) < 0)
        return TChunkCheck::Damaged;
    // What each filter the chunk went through took on writing, from one chunk of values on.
    std::vector<std::size_t> input(filters.size());
    std::size_t size = chunkBytes;
    for (std::size_t at = 0; at < filters.size(); ++at) {
        input[at] = size;
        if ((mask >> at & 1u) == 0 && filters[at] == H5Z_FILTER_FLETCHER32) size += 4;
    }
    // Undone from the last filter written to the first, each skipped one left as it stands.
    for (std::size_t at = filters.size(); at-- > 0;) {
        if ((mask >> at & 1u) != 0) continue;
        if (filters[at] == H5Z_FILTER_DEFLATE) {
            inflated.resize(input[at]);
            std::size_t out = 0;
            if (libdeflate_zlib_decompress(&decompressor, bytes.data(), bytes.size(), inflated.data(),
                                           inflated.size(), &out) != LIBDEFLATE_SUCCESS ||
                out != input[at])
                return TChunkCheck::Damaged;
            bytes.swap(inflated);
        } else if (filters[at] == H5Z_FILTER_FLETCHER32) {
            if (bytes.size() != input[at] + 4) return TChunkCheck::Damaged;
            bytes.resize(input[at]);
        } else if (bytes.size() != input[at]) {
            return TChunkCheck::Damaged;
        }
    }
    return bytes.size() == chunkBytes ? TChunkCheck::Sound : TChunkCheck::Damaged;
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

    // Only these three filters are known, and what size each gives back.
    std::vector<H5Z_filter_t> filters;
    for (int index = 0; index < filterCount; ++index) {
        unsigned flags = 0;
        std::size_t valueCount = 0;
        unsigned configuration = 0;
        const H5Z_filter_t id = H5Pget_filter2(creation, static_cast<unsigned>(index), &flags, &valueCount, nullptr,
                                               0, nullptr, &configuration);
        if (id != H5Z_FILTER_DEFLATE && id != H5Z_FILTER_SHUFFLE && id != H5Z_FILTER_FLETCHER32)
            return TChunkCheck::Unchecked;
        filters.push_back(id);
    }

    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return TChunkCheck::Unchecked;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> inflated;
    TChunkCheck result = TChunkCheck::Sound;
    uint64_t position = 0;
    // Each chunk looked up where it lies, as the library's read does, rather than by its rank in the
    // index, which takes a walk of the index for each.
    EveryChunkOrigin(rank, extent, chunk, [&](const hsize_t* offset) {
        const uint64_t at = position++;
        if (result != TChunkCheck::Sound) return;
        result = CheckChunk(dataset, offset, filters, static_cast<std::size_t>(chunkBytes), *decompressor, bytes,
                            inflated);
        if (result == TChunkCheck::Damaged) damagedChunk = at;
    });
    return result;
}

