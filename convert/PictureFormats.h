#pragma once

// The converter's outputs beside the JPEG: a GeoTIFF of the picture's greys or, with --values, of
// the file's physical values, placed on the fixed grid; and a lossless PNG of the greys.

#include <string>

#include "convert/ConvertOptions.h"
#include "convert/FileConversion.h"
#include "netcdf/NetCDFclass.h"

// Reads the selected image of `netcdf` (its size in `outcome`) and writes outcome.Output in the
// options' format, with the map's lines on its greys when `map` is given; on failure outcome.Error
// says why.
struct TPictureMap;
void WritePictureFile(TNetCDF& netcdf, const TConvertOptions& options, TConversionOutcome& outcome,
                      const TPictureMap* map = nullptr);

// The output's extension for the format: ".jpg", ".tif" or ".png".
std::string FormatExtension(TOutputFormat format);
