#pragma once

// The converter's road for variables stored in deflated chunks, as the full-disk products are. An
// infrared band's grey levels are known before the first sample, so its chunks are inflated a
// strip at a time, turned into grey rows and encoded straight into the JPEG: neither the samples
// nor the bitmap of the whole picture is ever held, and strips are inflated on the conversion's
// threads (ThreadCount.h) while they encode. A stretched band needs its brightest sample first:
// the chunks are inflated into memory on those threads, searched as they land, and the grey rows
// made from there while the JPEG is encoded; the bitmap is never held. Every thread has ended before a call returns. The JPEG
// is byte for byte the one the whole road (ReadSamples, RenderSamples, SaveJpeg) writes.

#include <cstdint>
#include <functional>
#include <string>

#include "netcdf/NetCDFclass.h"
#include "road/DisplayTable.h"

// Converts the selected variable of `netcdf` into the JPEG `outputName` and gives the way its band
// took. Returns false, having written nothing, when the variable is not stored in chunks this road
// reads, or when a chunk cannot be read: the caller then takes the whole road, which reads through
// the library and reports what fails as it always does. A JPEG that cannot be written raises
// EWriteError as SaveJpeg does, and leaves no new file. `paint`, when given, draws on each grey row
// (its index, its pixels) before it is encoded; it may be called from several threads at once.
using TGreyRowPainter = std::function<void(uint32_t row, uint8_t* greys)>;
bool ConvertInStrips(TNetCDF& netcdf, const uint8_t* greyTable, const std::string& outputName,
                     const std::string& inputName, TDisplayWay& way, const TGreyRowPainter& paint = {});
