#pragma once

#include <string>
#include <vector>

#include "convert/ArchiveOptions.h"

// The kind of picture file written: the JPEG, a GeoTIFF placed on the fixed grid, a lossless PNG.
enum class TOutputFormat { Jpeg, GeoTiff, Png };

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
    TOutputFormat Format = TOutputFormat::Jpeg;  // --format
    bool Values = false;  // --values: a GeoTIFF of the file's physical values instead of greys
    // --animate OUT.mp4: one H.264 animation of all the inputs instead of a JPEG each.
    std::string AnimationOutput;
    int FramesPerSecond = 10;  // --fps N
    int ZoomOut = 1;           // --zoom 1:N, the mean of N x N pixels
    int Quality = 80;          // --quality 1..100
    // --stretch-maximum N: visible bands stretched to this count as the frames of an animation
    // are, so that a JPEG matches its frame; 0: each picture its own maximum.
    int StretchMaximum = 0;
    // --true-colour: one colour JPEG per scan of bands 1, 2 and 3 among the inputs;
    // --full-resolution puts it on band 2's grid.
    bool TrueColour = false;
    bool FullResolution = false;
    // --enhance NAME: each infrared file as a colour JPEG through that enhancement.
    std::string Enhancement;
    // --product NAME: a composite (products/ProductCatalogue.h) per scan; "grey", true colour and
    // the enhancements set the options above instead, as their own options do.
    std::string Product;
    // --legend: a colour bar per channel with its values under a product's JPEG or PNG.
    bool Legend = false;
    // --threads N: the threads of one file's conversion (0: the processors' count, or SKYVANE_THREADS).
    int Threads = 0;
    // --jobs N: files converted at once (0: what the processors and the memory allow).
    int Jobs = 0;
    // --map LAYERS, --map-colour COLOUR, --map-data DIR: map lines drawn on the pictures (the
    // texts as given, checked when read; empty Map: none).
    std::string Map;
    std::string MapColour;
    std::string MapData;
    // --from-archive and the options of the public archive; s3:// and https:// inputs.
    TArchiveRequest Archive;
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// What one run of the converter does, decided once from its options.
enum class TConvertMode {
    Batch,       // a picture file per input (JPEG, GeoTIFF or PNG), jobs at once
    Animation,   // --animate: one MP4 of all the inputs
    ProductAnimation,  // --animate with --product, --true-colour or --enhance: one MP4 of that product
    ValueAt,     // --value-at: a line per input, no picture
    Enhance,     // --enhance: an enhanced JPEG per infrared input
    TrueColour,  // --true-colour: a JPEG per complete scan
    Product,     // --product (or true colour or an enhancement as PNG, GeoTIFF or with a legend)
};
TConvertMode ModeOf(const TConvertOptions& options);

// Reads the arguments after the program name. A wrong call raises std::invalid_argument with the
// reason; "--" ends the options, so a file whose name begins with '-' can still be named.
TConvertOptions ParseConvertOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string ConvertUsage();
