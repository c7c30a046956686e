/*
 * Reverses HDF5's chunk filter pipeline in memory, using libdeflate for deflate. A forward pass
 * over the filters works out the size each one was given on writing. A backward pass then undoes
 * them from last to first, checking every size and checksum it can. A bit set in the chunk's
 * filter mask skips the filter at that position in both passes. The result tells whether `bytes`
 * ends holding exactly one chunk's values, was found damaged, or could not be undone.
 */
#include "netcdf/ChunkFilters.h"

#include <cstring>

#include <libdeflate.h>

namespace {

constexpr uint16_t Deflate = 1;
constexpr uint16_t Shuffle = 2;
constexpr uint16_t Fletcher32 = 3;
// Marks a size that cannot be told, from the first unskipped deflate onward in writing order.
constexpr uint64_t Unknown = ~uint64_t{0};

// Shuffle wrote every value's first byte, then every value's second byte, and so on; bytes past the
// last whole value stay where they are.
void Unshuffle(const std::vector<unsigned char>& from, std::vector<unsigned char>& to, std::size_t width) {
    to.resize(from.size());
    // The shuffled bytes form `width` planes of `values` bytes each, and plane `byte` scatters
    // back to every width-th byte from `byte`. With width 2, a stored a0 b0 a1 b1 becomes a0 a1 b0
    // b1.
    const std::size_t values = from.size() / width;
    for (std::size_t byte = 0; byte < width; ++byte) {
        const unsigned char* source = from.data() + byte * values;
        unsigned char* target = to.data() + byte;
        for (std::size_t value = 0; value < values; ++value) target[value * width] = source[value];
    }
    const std::size_t whole = values * width;
    std::memcpy(to.data() + whole, from.data() + whole, from.size() - whole);
}

}  // namespace

bool FiltersKnown(const TChunkTable& table) {
    for (const TChunkFilter& filter : table.filters)
        if (filter.id != Deflate && filter.id != Shuffle && filter.id != Fletcher32) return false;
    return true;
}

TUndone UndoChunkFilters(const TChunkTable& table, uint32_t filterMask, libdeflate_decompressor& decompressor,
                         std::vector<unsigned char>& bytes, std::vector<unsigned char>& scratch) {
    const std::size_t count = table.filters.size();
    if (!FiltersKnown(table) || count > 32) return TUndone::Unknown;
    const uint64_t chunkBytes = table.ChunkBytes();
    // What each filter was given on writing, as far as it can be told: deflate's output cannot.
    uint64_t input[32];
    // Starts from the chunk's plain size: Fletcher-32 adds its four checksum bytes, shuffle keeps
    // the size, and deflate makes every later size Unknown.
    uint64_t size = chunkBytes;
    for (std::size_t at = 0; at < count; ++at) {
        input[at] = size;
        if ((filterMask >> at & 1u) != 0) continue;
        if (table.filters[at].id == Deflate) size = Unknown;
        else if (table.filters[at].id == Fletcher32 && size != Unknown) size += 4;
    }
    // When no deflate ran, the stored size is fully predicted and must match before anything is
    // undone.
    if (size != Unknown && bytes.size() != size) return TUndone::Damaged;
    // Undone from the last filter written to the first, each skipped one left as it stands.
    for (std::size_t at = count; at-- > 0;) {
        if ((filterMask >> at & 1u) != 0) continue;
        const TChunkFilter& filter = table.filters[at];
        if (filter.id == Fletcher32) {
            if (bytes.size() < 4 || (input[at] != Unknown && bytes.size() != input[at] + 4)) return TUndone::Damaged;
            // The last four bytes are the stored checksum, little-endian, over the bytes before
            // them.
            const std::size_t data = bytes.size() - 4;
            const unsigned char* stored = bytes.data() + data;
            const uint32_t written = uint32_t{stored[0]} | uint32_t{stored[1]} << 8 | uint32_t{stored[2]} << 16 |
                                     uint32_t{stored[3]} << 24;
            const uint32_t sum = Fletcher32Checksum(bytes.data(), data);
            // Old writers stored the sum's bytes the other way round; HDF5 takes both.
            const uint32_t reversed = __builtin_bswap32(sum);
            if (written != sum && written != reversed) return TUndone::Damaged;
            bytes.resize(data);
        } else if (filter.id == Deflate) {
            // Deflate's expected output is Unknown only when another deflate came earlier in
            // writing order. Sizes above 2^31 bytes are refused before scratch is allocated.
            if (input[at] == Unknown || input[at] > (uint64_t{1} << 31)) return TUndone::Unknown;
            scratch.resize(static_cast<std::size_t>(input[at]));
            std::size_t out = 0;
            // The inflated stream must fill exactly the size the filter was given; a shorter
            // output counts as Damaged.
            if (libdeflate_zlib_decompress(&decompressor, bytes.data(), bytes.size(), scratch.data(), scratch.size(),
                                           &out) != LIBDEFLATE_SUCCESS ||
                out != input[at])
                return TUndone::Damaged;
            bytes.swap(scratch);
        } else {
            if (input[at] != Unknown && bytes.size() != input[at]) return TUndone::Damaged;
            // The element width is the filter's first client value when it has one, otherwise the
            // dataset's element size. A width of 1, or a chunk shorter than one element, is left
            // unchanged.
            const std::size_t width = !filter.values.empty() ? filter.values[0] : table.elementSize;
            if (width > 1 && bytes.size() >= width) {
                Unshuffle(bytes, scratch, width);
                bytes.swap(scratch);
            }
        }
    }
    // Even with every filter undone, the bytes must come to exactly one chunk.
    return bytes.size() == chunkBytes ? TUndone::Whole : TUndone::Damaged;
}
