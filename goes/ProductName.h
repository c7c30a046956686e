#pragma once

#include <string>

// What a GOES ABI Level-1b file's name says of it:
//   OR_ABI-L1b-RadF-M6C13_G16_s20193002000275_e20193002010582_c20193002011020.nc
// (environment, instrument, level, "Rad" and the sector, the scan mode and channel, the satellite,
// and the scan's start, end and creation times as year, day of the year, hours, minutes, seconds
// and tenths). Files of one product (satellite, sector, band) differ only in their times.
struct TProductName {
    std::string Satellite;  // "G16"
    std::string Sector;     // "F" (full disk), "C" (CONUS), "M1" or "M2" (mesoscale)
    int Mode = 0;           // the scan mode, 3, 4 or 6
    int Band = 0;           // the ABI channel, 1 to 16
    std::string ScanStart;  // the 14 digits after "_s": they sort as the times do
};

// The fields of the bare file name `name` (no folder); false when it does not follow the pattern
// above as far as the scan start (the end and creation times are not needed). Case is ignored;
// the fields come back upper-cased.
bool ParseProductName(const std::string& name, TProductName& product);

// Satellite, sector and band: equal for the files of one product.
std::string ProductKey(const TProductName& product);

// The scan start as seconds since 1970-01-01 00:00 UTC (tenths included).
double ScanStartSeconds(const TProductName& product);

// The scan start as "2019-10-27 20:00:27.5 UTC".
std::string ScanStartText(const TProductName& product);

// "2019-12-01T10:27:27.5Z" (a file's time_coverage_start or _end) as seconds since 1970-01-01 00:00
// UTC, by the same calendar; false for any other text.
bool IsoTimeSeconds(const std::string& text, double& seconds);

// The longest a scan of the name's sector takes, with a margin: full disk 15 minutes, CONUS 5,
// mesoscale 1 (each and a tenth); a file's time_coverage_end lies after its start by less.
double LongestScanSeconds(const TProductName& product);
