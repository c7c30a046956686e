#pragma once

#include <string>

#include "convert/ConvertOptions.h"
#include "road/DisplayTable.h"

// What became of one input file.
struct TConversionOutcome {
    bool Converted = false;
    std::string Input;
    std::string Output;
    int Width = 0;
    int Height = 0;
    int BandIndex = 0;          // as the rendering took it: ABI band - 1, 255 for no valid band
    bool NameGivesBand = false;
    bool BandFromFile = false;  // the band came from the file's band_id
    TDisplayWay Way;
    std::string Values;  // a GeoTIFF of values: what they are, "brightness temperature (K)"
    double Seconds = 0.0;
    std::string Error;  // why it failed, in words a user can act on
    std::string Note;   // something the user should know about a conversion that went through
    bool Stopped = false;  // a stop signal ended it (known to the converter only, never sent by a child)
};

// Where the JPEG (or the picture of another format) of `input` goes: beside it, or into `folder`
// under its bare name.
std::string OutputNameFor(const std::string& input, const std::string& folder,
                          TOutputFormat format = TOutputFormat::Jpeg);

// Converts one file the way the window does: the same samples, the same grey levels, the same
// JPEG bytes. Never throws: every failure is told in the outcome.
TConversionOutcome ConvertFile(const std::string& input, const TConvertOptions& options);
