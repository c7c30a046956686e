#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest picture the NetCDF targets read, in samples: 4 MB of samples and 2 MB of pixels, so that a
// declared size costs the fuzzer little and every block stays on the heap where AddressSanitizer
// watches its bounds. Real products are far larger; their size is no part of what is fuzzed here.
constexpr uint64_t FuzzLargestPicture = uint64_t{1} << 21;

// Writes the input to `name` in a temporary folder of this process (made on first use, removed at
// exit) and returns the path. The libraries under test read only files.
std::string WriteFuzzFile(const std::string& name, const uint8_t* data, std::size_t size);
