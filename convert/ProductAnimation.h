#pragma once

#include "convert/ConvertOptions.h"

// --animate with --product (or --true-colour, --enhance): the inputs' scans (or, for the
// enhancements, files) as the frames of one MP4 in the order of their scan start, each made by the
// product's one recipe, whose stretch is fixed, so that one stretch holds for every frame. Every
// frame must have the same size; an odd width or height loses its last column or row. A line per
// frame on standard error; 0 written, 1 when a scan lacks a band or anything fails (then no MP4 is
// left, not even part of one).
int WriteProductAnimation(const TConvertOptions& options);
