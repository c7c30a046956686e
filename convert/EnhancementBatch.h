#pragma once

#include <cstdio>

#include "convert/ConvertOptions.h"

// --enhance NAME: writes each infrared input as a colour JPEG through the named enhancement, a line
// per file on `report`. Returns how many failed.
int ConvertEnhancedFiles(const TConvertOptions& options, std::FILE* report);
