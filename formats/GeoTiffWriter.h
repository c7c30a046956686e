#pragma once

// A tiled, deflated GeoTIFF with reduced-resolution copies after the full image, as GIS programs
// open large pictures at once: libtiff writes the file, this unit the GeoTIFF keys (the fixed
// grid as a user-defined projection whose ESRI WKT carries the PROJ string, as GDAL keeps one) and
// GDAL's own no-data and metadata tags.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "goes/GeoReference.h"

struct TGeoTiffContent {
    int Width = 0;
    int Height = 0;
    bool Float32 = false;  // 32-bit floats; else 8-bit greys
    // Red, green, blue and alpha bytes (alpha 0: no data, 255: data) instead of greys or floats.
    bool Rgba = false;
    // Fills `row` with picture row `index`: Width bytes, Width floats or 4 x Width bytes (Rgba).
    // Rows are asked for in order.
    std::function<void(int index, void* row)> Row;
    TGeoReference Place;
    // Greys: this level means no data; floats: NaN does.
    int NoDataGrey = 0;
    // The dataset's metadata items (name, value), shown by gdalinfo, and the band's unit.
    std::vector<std::pair<std::string, std::string>> Metadata;
    std::string Units;
};

// Writes `content` to `target`, which it replaces only once complete. False, with errno set where
// the system gave a reason, when it cannot be written.
bool WriteGeoTiff(const std::string& target, const TGeoTiffContent& content);

// The side of the square tiles, and the size below which no further reduced copy is made.
constexpr int GeoTiffTileSize = 256;
