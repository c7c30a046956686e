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
    // --threads N: the threads of one file's conversion (0: the processors' count, or SKYVANE_THREADS).
    int Threads = 0;
    // --jobs N: files converted at once (0: what the processors and the memory allow).
    int Jobs = 0;
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// Reads the arguments after the program name. A wrong call raises std::invalid_argument with the
// reason; "--" ends the options, so a file whose name begins with '-' can still be named.
TConvertOptions ParseConvertOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string ConvertUsage();
