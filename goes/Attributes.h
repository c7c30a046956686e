#pragma once

#include <cstddef>
#include <string>

// The attributes the road reads beside the picture, through netCDF-C. An attribute counts only
// when it holds exactly what is asked for; anything else (another length, text for a number, a
// number that is not finite) counts as missing. `variable` may be NC_GLOBAL.

// Exactly `count` finite numbers of a numeric attribute.
bool ReadNumbers(int file, int variable, const char* name, std::size_t count, double* values);

// One finite number.
bool ReadNumber(int file, int variable, const char* name, double& value);

// One number as single precision, as the picture's own calibration is read, finite there too.
bool ReadSingle(int file, int variable, const char* name, double& value);

// A text attribute of at most `longest` characters, without the trailing zeros some writers add;
// empty when there is none.
std::string ReadText(int file, int variable, const char* name, std::size_t longest = 1024);
