#pragma once

// Where a GOES file's picture lies for a GIS: the fixed grid's projection (the satellite's
// perspective, sweeping about x) and the edges of its pixels in metres, as satpy works them out so
// that the bands of one scan, at whatever resolution, share one extent.

#include <string>

#include "goes/FixedGrid.h"

// The projection (goes_imager_projection, as the fixed grid holds it) and the picture's extent on it.
struct TGeoReference : TFixedGrid {
    // The outer edges of the picture, metres on the projection plane (scan angle x height).
    double Left = 0, Right = 0, Bottom = 0, Top = 0;

    double PixelWidth(int width) const { return (Right - Left) / width; }
    double PixelHeight(int height) const { return (Top - Bottom) / height; }
};

// Reads the projection and the first and last scan angles of "x" and "y" of the open file through
// the fixed grid's one reader (FixedGridFile.h). The
// scan angles are scale x stored + offset with scale and offset rounded to 6 decimals, and the
// extent is rounded to the micrometre: satpy's way. False, with `why`, when the file has no
// fixed grid of `width` x `height` pixels sweeping about x, west to east and north to south.
bool ReadGeoReference(int file, int width, int height, TGeoReference& place, std::string& why);

// "+proj=geos +lon_0=-137 +h=35786023 +a=6378137 +b=6356752.31414 +units=m +no_defs +sweep=x"
std::string ProjString(const TGeoReference& place);
// The projection in ESRI's WKT with the PROJ string as its extension, as GDAL keeps a projection
// that GeoTIFF has no code for.
std::string EsriWkt(const TGeoReference& place);
// The shortest decimal text that reads back as `value`.
std::string ShortestDecimal(double value);
