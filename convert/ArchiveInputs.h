#pragma once

#include <cstdio>

#include "convert/ConvertOptions.h"

// What became of the archive's part of a command line.
struct TArchiveInputs {
    int ExitNow = -1;  // >= 0: the converter ends with this status (--list done, nothing to convert)
    int Failed = 0;    // files that could not be fetched, each reported on `errors`
};

// Lists the archive's files for --from-archive (or prints them for --list) and fetches them and
// every s3:// or https:// input into the cache, then puts the cached paths among the inputs in
// their place: from there on they are files like any other and take the converter's road, probe
// first. A fetch that fails is a failed file; a stop signal ends the converter by that signal.
TArchiveInputs TakeArchiveInputs(TConvertOptions& options, std::FILE* errors);
