#pragma once

#include <string>
#include <vector>

// What the converter was asked to do, read from its command line.
struct TConvertOptions {
    std::vector<std::string> Inputs;
    std::string OutputFolder;  // empty: each JPEG beside its input
    bool BandFromFile = false;
    bool Quiet = false;
    // --value-at LAT,LON: tell the pixel nearest that point of each file instead of converting.
    bool ValueAt = false;
    double Latitude = 0;
    double Longitude = 0;
    // --true-colour: one colour JPEG per scan of bands 1, 2 and 3 among the inputs;
    // --full-resolution puts it on band 2's grid.
    bool TrueColour = false;
    bool FullResolution = false;
    // --enhance NAME: each infrared file as a colour JPEG through that enhancement.
    std::string Enhancement;
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// Reads the arguments after the program name. A wrong call raises std::invalid_argument with the
// reason; "--" ends the options, so a file whose name begins with '-' can still be named.
TConvertOptions ParseConvertOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string ConvertUsage();
