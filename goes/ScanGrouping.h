#pragma once

// Files gathered by the scan they come from, for products made of several bands of one scan:
// one scan is one satellite, sector and scan start, as the file names give them.

#include <string>
#include <vector>

#include "goes/ProductName.h"

// The files of one scan: Files[i] is the file of the i-th band asked for, empty where none came.
struct TScanBands {
    TProductName Product;  // of the first file seen; its Band is that file's
    std::vector<int> Bands;  // the bands asked for
    std::vector<std::string> Files;
    // "G17 M1 2019-12-01 10:27:27.5 UTC"
    std::string ScanText() const;
    // The bands asked for that no file gave, in order.
    std::vector<int> MissingBands() const;
};

struct TScanGrouping {
    std::vector<TScanBands> Scans;    // in the order their first file came
    std::vector<std::string> Errors;  // one line per file that fits no scan, naming it and why
};

// Groups `paths` by scan for the bands `bands` (ABI bands, each once): a name that is not a
// product name, a band not in `bands`, or a second file of a band for one scan is an error naming
// the file; such a file joins no scan.
TScanGrouping GroupByScan(const std::vector<std::string>& paths, const std::vector<int>& bands);

// The scan of the file at `path` gathered from the files of its folder that are named as its
// scan's bands `bands`: the file itself included, other bands where the folder holds them. False
// when `path` is not named as one of `bands` of a scan.
bool FindScanBeside(const std::string& path, const std::vector<int>& bands, TScanBands& scan);
