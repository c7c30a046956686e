#pragma once

#include <cstdio>

#include "convert/ConvertOptions.h"

// --product NAME (and --true-colour or --enhance NAME with another --format than JPEG): each scan
// (or, for the enhancements, each file) as the product's picture in the options' format: a JPEG, a
// lossless RGB PNG, or an RGB GeoTIFF with an alpha band for no data on the product's grid, its
// georeference as the grey GeoTIFF has it. A line per picture on `report`; a scan that lacks a
// band and a file that fits no scan get a line saying so. Returns how many failed.
int ConvertProducts(const TConvertOptions& options, std::FILE* report);
