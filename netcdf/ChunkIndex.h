#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/ReadAt.h"

// Our own reader of where a chunked HDF5 dataset keeps its chunks. HDF5 1.10's calls look every
// chunk up from the root of its index, one call at a time under the library's lock; this reads the
// dataset's object header and walks its index once, giving every chunk's place, stored size and
// filter mask in one pass. Only the version-1 B-tree (the index every netCDF-4 file of the GOES
// products uses) is walked; the newer index types are left to HDF5's calls.
//
// The file is untrusted: every field is checked before it is used, and a damaged index (a
// signature, a node type or level, a count, an address outside the file, a node reached twice,
// keys out of order, a chunk off the grid, outside the extent, stored twice or missing) is refused
// with what is wrong, before HDF5 reads any of it.

// Where the reader takes the file's bytes: a file read at offsets, or bytes in memory.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `length` bytes from `offset`; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const = 0;
};

class TMemoryBytes : public TByteSource {
public:
    TMemoryBytes(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const override;

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

class TFileBytes : public TByteSource {
public:
    explicit TFileBytes(const TReadAtFile& file) : file_(file) {}
    uint64_t Size() const override { return file_.Size(); }
    bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const override {
        return file_.ReadAt(offset, buffer, length);
    }

private:
    const TReadAtFile& file_;
};

// What went wrong with an index, one kind each; the probe reports the kind alone.
enum class TIndexFault : uint8_t {
    None = 0,
    Truncated,     // a structure runs past the end of the file
    Signature,     // a signature is not the one its structure starts with
    Version,       // a version no writer makes
    Checksum,      // a checksum does not match
    Header,        // the object header's messages do not fit together
    Layout,        // the layout, dataspace, datatype or filter messages are impossible
    NodeType,      // a B-tree node is not a node of chunks
    Level,         // a node's level is not one below its parent's
    EntryCount,    // a node holds more entries than a node may, or none
    Address,       // an address or a size lies outside the file
    Cycle,         // a node is reached twice
    KeyOrder,      // keys out of order, or a child's keys outside its parent's
    OffGrid,       // a chunk's offset is not on the chunk grid
    OutsideExtent, // a chunk lies beyond the dataset's extent
    Duplicate,     // a chunk is stored twice
    Missing,       // a chunk of the extent is not stored
    TooLarge,      // more chunks, dimensions or bytes than any picture has
    Count          // the number of kinds
};

// The words for a kind of fault, as a cause is given to the user.
const char* IndexFaultText(TIndexFault fault);

struct TChunkFilter {
    uint16_t id = 0;  // 1 deflate, 2 shuffle, 3 fletcher32, others by number
    uint16_t flags = 0;
    std::vector<uint32_t> values;
};

// The address of a chunk never stored.
constexpr uint64_t NoChunk = ~uint64_t{0};

struct TChunkPlace {
    uint64_t address = 0;  // from the file's base address (its start in every netCDF-4 file); NoChunk
    uint64_t size = 0;     // bytes stored
    uint32_t filterMask = 0;
};

// Every chunk of a dataset, in the order of the chunk grid (the last dimension fastest).
struct TChunkTable {
    int rank = 0;
    std::vector<uint64_t> extent;  // elements along each dimension
    std::vector<uint64_t> chunk;   // chunk size along each dimension
    std::vector<uint64_t> across;  // chunks along each dimension
    uint64_t elementSize = 0;      // bytes
    std::vector<TChunkFilter> filters;  // in the order they were applied on writing
    std::vector<TChunkPlace> chunks;

    // The bytes of one whole chunk of values, before any filter.
    uint64_t ChunkBytes() const;
    // The first element of chunk `index` along `dimension`.
    uint64_t Origin(uint64_t index, int dimension) const;
};

enum class TIndexRead {
    Read,        // `table` holds every chunk
    NotHandled,  // another layout or index type, or a structure this reader does not take: HDF5's calls
    Refused,     // the index is damaged: `fault` and `cause` say how
};

struct TIndexResult {
    TIndexRead read = TIndexRead::NotHandled;
    TIndexFault fault = TIndexFault::None;
    std::string cause;  // what is wrong, with where, for a refused index; why, for one not handled
};

// Reads the chunk table of the dataset whose object header lies at `objectHeader` (an address as
// HDF5 gives it, from the file's base address). With `everyChunk`, a chunk of the extent that is
// not stored refuses the index; without, its place says NoChunk. Limits: at most 2^24 chunks.
TIndexResult ReadChunkIndex(const TByteSource& file, uint64_t objectHeader, TChunkTable& table,
                            bool everyChunk = true);

// The index of the first chunk never stored, or the number of chunks when every one is.
uint64_t FirstMissingChunk(const TChunkTable& table);

// The file checksum HDF5 puts at the end of its newer structures (Bob Jenkins' lookup3).
uint32_t Lookup3Checksum(const unsigned char* bytes, std::size_t length, uint32_t initial = 0);

// HDF5's Fletcher-32 checksum of a chunk's bytes.
uint32_t Fletcher32Checksum(const unsigned char* bytes, std::size_t length);
