#pragma once

#include <cstdint>
#include <string>

// Reads a whole two-dimensional variable of a netCDF-4 file straight from its HDF5 chunks, inflating
// each chunk with libdeflate instead of going through netCDF-C's and HDF5's own read path, which is
// several times slower on full-disk images. The chunks are inflated on two threads where the HDF5
// library is built thread-safe; the second thread has ended before the call returns.
//
// Only the layout of the GOES radiance products is taken: 16-bit little-endian signed integers, rank 2
// with exactly `height` x `width` elements, chunked, deflate as the one filter, every chunk written.
// For anything else, and on any failure, it returns false and the caller reads through netCDF-C; the
// buffer may then hold part of the image. On true, `buffer` holds exactly what nc_get_var_short
// delivers: `height` rows of `width` values, row 0 first.
bool ReadDeflateChunks(const std::string& path, const std::string& variable, int16_t* buffer,
                       uint64_t height, uint64_t width);

// Whether HDF5 says that no storage of the variable was ever written (no chunk at all, or contiguous
// storage never allocated). False whenever it cannot tell.
bool HoldsNoStoredData(const std::string& path, const std::string& variable);
