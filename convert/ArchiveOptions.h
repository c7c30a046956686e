#pragma once

#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"

// The converter's options for the public archive.
struct TArchiveRequest {
    bool FromArchive = false;  // --from-archive: the inputs are the archive's files of Query
    TArchiveQuery Query;       // --satellite, --sector, --bands, --start/--end or --latest
    bool List = false;         // --list: print the files' names and sizes, fetch nothing
    std::string CacheFolder;   // --cache DIR; empty: the user's cache folder
    int Connections = 4;       // --connections N: transfers at once
    long StallSeconds = 30;    // --stall-timeout S: a transfer that moves nothing this long is dropped
    // Seen on the command line, for the checks once all are read.
    bool SatelliteGiven = false, SectorGiven = false, BandsGiven = false, StartGiven = false, EndGiven = false;
};

// One of the archive's options at arguments[at] ("--option VALUE" or "--option=VALUE"), read into
// `request`; false for any other argument. A bad value raises std::invalid_argument.
bool ReadArchiveOption(const std::vector<std::string>& arguments, size_t& at, TArchiveRequest& request);

// The checks once every option is read: what --from-archive needs, what needs --from-archive.
// `bandsImplied` are the bands another option names (true colour's 1, 2 and 3), used when
// --bands is not given.
void CheckArchiveRequest(TArchiveRequest& request, const std::vector<int>& bandsImplied);

// The --help lines of these options.
std::string ArchiveUsage();
