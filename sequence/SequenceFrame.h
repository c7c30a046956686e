#pragma once

// One file of a sequence read for a loop or an animation: the road's open (probe first), the
// selection of "Rad" and the samples, without any picture or JPEG.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "netcdf/NetCDFclass.h"
#include "road/Conversion.h"

// For a name that gives no band, takes the band from the file's band_id (1 to 16) before the
// selection; false, changing nothing, when the name gives one or band_id holds none.
bool TakeBandFromFile(TNetCDF& netcdf, const std::string& path);

struct TSequenceFrame {
    std::string Path;
    int Width = 0;
    int Height = 0;
    uint8_t BandIndex = 255;
    float Longitude = 0.0f;  // of the projection origin, degrees
    bool GreyTableBuilt = false;
    TNetCDF::TGreyTable GreyTable{};
    TSampleBuffer Samples;
    // The file read, as it was when it was opened: another read of an unchanged file has the same.
    TPinnedFile::TStamp Stamp;

    // The grey table to render with, null when the band takes the stretch.
    const uint8_t* BuiltGreyTable() const { return GreyTableBuilt ? GreyTable.data() : nullptr; }
    const uint16_t* Counts() const { return reinterpret_cast<const uint16_t*>(Samples.get()); }
};

// Reads the picture of `path`. A file that cannot be opened, holds no picture or cannot be read
// raises std::runtime_error whose text is the cause, in the converter's words, without the path.
// `withSamples` false opens and selects only: the frame's size and band without its samples.
// `beforeSamples`, when given, sees the frame once its size and band are known and before anything
// is reserved for its samples, and may refuse it by throwing.
TSequenceFrame ReadSequenceFrame(const std::string& path, bool bandFromFile, bool withSamples = true,
                                 const std::function<void(const TSequenceFrame&)>& beforeSamples = {});
