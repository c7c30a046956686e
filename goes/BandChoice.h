#pragma once

// Which ABI band a file is drawn as, decided by this one function for every part that draws or
// reads one file (the converter, the readout, the frames of a sequence, the window): the name's
// Mode-3 rule, which TNetCDF keeps as the window's default ("OR_ABI-L1b-RadF-M3Cnn" gives band nn),
// or, asked for with --band-from-file (Ctrl+B in the window), the file's band_id where the name
// gives none. The note says what the user should know of the choice.

#include <string>

#include "netcdf/NetCDFclass.h"

enum class TBandFrom {
    Name,    // the Mode-3 name
    BandId,  // band_id, asked for
    None,    // neither: TNetCDF's default band, drawn stretched
};

struct TBandChoice {
    TBandFrom From = TBandFrom::None;
    int FileBand = 0;        // band_id where it names a band (1 to 16), else 0
    std::string Note;        // for the converter's line; empty when there is nothing to tell
};

// Sets the band of `netcdf`, open on `path` (its name already read), as above.
TBandChoice ChooseBand(TNetCDF& netcdf, const std::string& path, bool bandFromFile);
