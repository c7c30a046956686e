#pragma once

// The converter's map lines: --map, --map-colour and --map-data read and checked, and the lines of
// one picture built from its file's fixed grid and painted on its grey rows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "maps/MapOverlay.h"

// Takes --map, --map-colour or --map-data (with its value, given apart or after '=') at
// `arguments[at]`, moving `at` past the value; false when the argument is none of them.
bool ReadMapOption(const std::vector<std::string>& arguments, std::size_t& at, TConvertOptions& options);
// Raises std::invalid_argument for map options that ask nothing or that no output can carry.
void CheckMapOptions(const TConvertOptions& options);

// The lines of one picture and the colour they are painted in.
struct TPictureMap {
    TMapOverlay Overlay;
    TMapColour Colour;
    void PaintGrey(int row, uint8_t* greys) const { Overlay.PaintGrey(row, greys, Colour.Luminance()); }
};

// The map the options ask for over the picture of the open netCDF file `file` (width x height),
// or null when they ask for none. Raises std::runtime_error with the cause when the file has no
// fixed grid or the map data cannot be read.
std::unique_ptr<TPictureMap> PictureMapFor(int file, int width, int height, const TConvertOptions& options);

// Draws the map the options ask for (if any) on a finished colour picture (24 bits, blue, green,
// red), placed by the first of `files` whose fixed grid has the picture's size. Raises Exception
// with the cause when none has, or the map data cannot be read.
class TBitmap;
void DrawMapOnColourPicture(const std::vector<std::string>& files, TBitmap& bitmap, const TConvertOptions& options);
