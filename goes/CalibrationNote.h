#pragma once

#include <string>

#include "netcdf/NetCDFclass.h"

// What the user should know of a GOES file whose calibration the picture could not use as it
// stands: a "scale_factor" or "add_offset" that is there but holds no finite single-precision
// number (it counts as missing, so the counts go unscaled, or an infrared band is stretched), or a
// calibration that gives some counts no finite temperature. Empty when there is nothing to tell.
// The picture is drawn as it always was; only the words are added.
std::string CalibrationNote(const TNetCDF& netcdf);
