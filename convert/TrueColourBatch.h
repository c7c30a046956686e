#pragma once

#include <cstdio>

#include "convert/ConvertOptions.h"

// --true-colour: groups the inputs by scan and writes one colour JPEG per scan that has bands 1, 2
// and 3, a line per scan on `report`; a scan that lacks a band and a file that fits no scan get a
// line saying so. Returns how many scans and files failed or were incomplete.
int ConvertTrueColourScans(const TConvertOptions& options, std::FILE* report);
