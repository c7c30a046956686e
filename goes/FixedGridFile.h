#pragma once

// The fixed grid as a GOES file stores it, read by this one unit for every part that places pixels
// (the readout and --value-at, true colour, the GeoTIFF's georeference): the projection of
// "goes_imager_projection" and the scan angles of "x" and "y" with their scale_factor and
// add_offset. A number that is there but cannot be used is named, never taken as some other one.

#include <cstddef>
#include <string>
#include <vector>

#include "goes/FixedGrid.h"

// One axis of scan angles: the stored values and the factors that make them radians.
struct TScanAxis {
    std::vector<double> Stored;
    bool Scaled = false;  // the file gives a scale_factor
    double Scale = 1.0;
    double Offset = 0.0;
    // Stored x Scale + Offset, radians.
    std::vector<double> Angles() const;
};

enum class TGridRead {
    Read,
    Missing,    // no such variable, or not the layout asked for
    NotSweepX,  // a projection that does not sweep about x
    Unusable,   // there, but a number of it cannot be used: the fault says which
};

// goes_imager_projection's perspective_point_height, semi_major_axis, semi_minor_axis and
// longitude_of_projection_origin, sweeping about x, the three lengths above 0.
TGridRead ReadProjection(int file, TFixedGrid& grid, std::string& fault);

// The coordinate variable `name` ("x" or "y") over its own dimension of `length` values.
TGridRead ReadScanAxis(int file, const char* name, std::size_t length, TScanAxis& axis, std::string& fault);

// ReadScanAxis as radians, each a finite number.
TGridRead ReadScanAngles(int file, const char* name, std::size_t length, std::vector<double>& angles,
                         std::string& fault);
