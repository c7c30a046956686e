#pragma once

#include <cstdint>
#include <string>

// The chunks the direct reader leaves to the HDF5 library (other filters beside deflate, or other
// types) are inflated by the library into a buffer of one chunk, and a chunk that inflates short
// is copied out past its end. So before the library reads such a variable, every chunk of it is
// undone here, filter by filter as its filter mask says, and must come out at exactly one chunk.
enum class TChunkCheck {
    Sound,      // every chunk undoes to its size, or the variable is not chunked with filters
    Damaged,    // `damagedChunk` does not; its index counts chunks row by row from 0
    Unchecked,  // a filter whose output size cannot be told here
};
TChunkCheck CheckChunkSizes(const std::string& path, const std::string& variable, uint64_t& damagedChunk);
