// Our reader of HDF5 chunk indexes on hostile bytes: it must refuse or decline what it cannot take,
// never read outside its input, loop or crash; what it reads must hold what it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <libdeflate.h>

#include "fuzz/ChunkIndexBytes.h"
#include "netcdf/ChunkFilters.h"
#include "netcdf/ChunkIndex.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

void ReadAndCheck(const TIndexInput& input, bool everyChunk, libdeflate_decompressor& decompressor) {
    TChunkTable table;
    const TIndexResult result = ReadChunkIndex(input, input.Address(), table, everyChunk);
    if (result.read == TIndexRead::Refused) {
        Check(result.fault != TIndexFault::None && !result.cause.empty());
        Check(table.chunks.empty());
        return;
    }
    if (result.read != TIndexRead::Read) return;
    uint64_t count = 1;
    for (int dimension = 0; dimension < table.rank; ++dimension) count *= table.across[static_cast<std::size_t>(dimension)];
    Check(count == table.chunks.size());
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> scratch;
    int undone = 0;
    for (const TChunkPlace& place : table.chunks) {
        if (place.address == NoChunk) {
            Check(!everyChunk);
            continue;
        }
        Check(place.size > 0 && place.address <= input.Size() && place.size <= input.Size() - place.address);
        // The filters undone on a few chunks, within a bound on the work.
        if (undone < 16 && place.size <= (1u << 20) && table.ChunkBytes() <= (1u << 22)) {
            ++undone;
            bytes.resize(static_cast<std::size_t>(place.size));
            Check(input.ReadAt(place.address, bytes.data(), bytes.size()));
            if (UndoChunkFilters(table, place.filterMask, decompressor, bytes, scratch) == TUndone::Whole)
                Check(bytes.size() == table.ChunkBytes());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const TIndexInput input(data, size);
    if (!input.Valid()) return 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return 0;
    ReadAndCheck(input, true, *decompressor);
    ReadAndCheck(input, false, *decompressor);
    libdeflate_free_decompressor(decompressor);
    return 0;
}
