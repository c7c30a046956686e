#pragma once

// The lines of a map as the field's own data holds them: GMT's GSHHG shorelines, lakes, rivers and
// national borders (binned netCDF: the world cut into square bins, each point two 16-bit offsets
// from its bin's south-west corner) and the DCW's states and provinces (per state, scaled 16-bit
// longitudes and latitudes, its polygons parted by a marker). Read with netCDF-C; nothing here
// knows a projection.

#include <string>
#include <vector>

#include "maps/MapRequest.h"

// One polyline: longitudes (degrees east, possibly beyond 180) and latitudes (degrees north).
struct TMapLine {
    std::vector<double> Longitudes;
    std::vector<double> Latitudes;
};

// The part of the world a picture shows. West <= East, East - West <= 360 (longitudes taken modulo
// a turn); the whole world is West -180, East 180, South -90, North 90.
struct TLonLatBox {
    double West = -180, East = 180, South = -90, North = 90;
    bool Holds(double longitude, double latitude) const;
    // Whether a cell from `west`..`west + width` by `south`..`north` meets the box.
    bool Meets(double west, double width, double south, double north) const;
};

// GSHHG's resolutions from crude to high: 'c' (about 25 km between points), 'l' (5 km),
// 'i' (1 km), 'h' (0.2 km). The finest whose points lie no closer than `kilometresPerPixel`: about
// one map point per picture pixel, or coarser.
char ResolutionFor(double kilometresPerPixel);

// The folders searched for the data: `given` alone when not empty, else the system's own (Debian's
// /usr/share on Linux; the program's share folder on Windows). A data file `name` is found as
// FOLDER/name, FOLDER/gmt-gshhg/name or FOLDER/gmt-dcw/name.
std::vector<std::string> MapDataFolders(const std::string& given);

// Appends to `lines` the lines `request` asks for (the grid excepted) that meet `box`, from the
// GSHHG files of `resolution` (or the nearest resolution that is there) and the DCW file in
// `folders`. DCW points closer than `keepDegrees` to the last point kept are dropped. False, with
// `why` naming the file and the cause, when a file asked for is missing or cannot be read.
bool ReadMapLines(const std::vector<std::string>& folders, const TMapRequest& request, char resolution,
                  double keepDegrees, const TLonLatBox& box, std::vector<TMapLine>& lines, std::string& why);

// The latitude/longitude grid every `degrees` in `box`: meridians from pole to pole and parallels
// round the world, one point every `stepDegrees`.
void AppendGridLines(int degrees, double stepDegrees, const TLonLatBox& box, std::vector<TMapLine>& lines);
