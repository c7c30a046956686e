#pragma once

#include <cstdint>
#include <vector>

#include "netcdf/ChunkIndex.h"

struct libdeflate_decompressor;

// Undoes the filters of a chunk as HDF5 wrote it (deflate, shuffle, Fletcher-32, in any order and
// any of them skipped by the chunk's filter mask), with no call into HDF5: any thread at once.
enum class TUndone {
    Whole,    // `bytes` holds exactly one chunk of values
    Damaged,  // a filter's output is not the size it must be, or a checksum does not match
    Unknown,  // a filter this cannot undo, or whose output size cannot be told
};

// Whether every filter of `table` is one UndoChunkFilters undoes.
bool FiltersKnown(const TChunkTable& table);

// `bytes` holds the stored chunk on entry and the chunk's values on Whole; `scratch` is working room.
TUndone UndoChunkFilters(const TChunkTable& table, uint32_t filterMask, libdeflate_decompressor& decompressor,
                         std::vector<unsigned char>& bytes, std::vector<unsigned char>& scratch);
