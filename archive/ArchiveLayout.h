#pragma once

#include <string>
#include <vector>

#include "goes/ProductName.h"

// How the public GOES archive lays its files out: one bucket per satellite (noaa-goes16 ...
// noaa-goes19), in it one folder per product and sector, then the scan's year, day of the year
// and hour:
//   noaa-goes17 / ABI-L1b-RadM/2019/300/20/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e..._c....nc
// Both mesoscale sectors share ABI-L1b-RadM; the file's name tells M1 from M2.

// "goes16" ... "goes19", "G16" ... "G19" or "16" ... "19" (any case): the satellite's number.
bool ReadSatellite(const std::string& text, int& number);

// "F", "C", "M1" or "M2" (any case), upper-cased; false for anything else.
bool ReadSector(const std::string& text, std::string& sector);

// "noaa-goes16" for 16.
std::string BucketFor(int satellite);

// "ABI-L1b-RadF" for "F", "ABI-L1b-RadC" for "C", "ABI-L1b-RadM" for both mesoscale sectors.
std::string ProductFolder(const std::string& sector);

// The folder of the scans that start in the hour holding `seconds` (since 1970, UTC):
// "ABI-L1b-RadM/2019/300/20/".
std::string HourPrefix(const std::string& sector, double seconds);

// The key a file of that name lies under: its hour folder (from its scan start) and the name.
// False when the name is not a product name.
bool KeyForName(const std::string& name, std::string& key);

// An ISO 8601 time in UTC: "2019-10-27", "2019-10-27T20", "2019-10-27T20:00",
// "2019-10-27T20:00:27" (a space may stand for the 'T', a trailing 'Z' or "+00:00" is allowed);
// false for anything else, other zones included.
bool ReadUtcTime(const std::string& text, double& seconds);

// The time as "2019-10-27T20:00:27Z".
std::string UtcTimeText(double seconds);

// What the user asks the archive for.
struct TArchiveQuery {
    int Satellite = 0;        // 16 ... 19
    std::string Sector;       // "F", "C", "M1", "M2"
    std::vector<int> Bands;   // the ABI channels asked for
    bool Latest = false;      // the newest scan that has every band asked for
    double Start = 0;         // else the scans starting within [Start, End]
    double End = 0;
};

// Whether a file of that name belongs to the query: its satellite, sector and a band asked for,
// and (unless Latest) a scan start within the query's times.
bool MatchesQuery(const TArchiveQuery& query, const TProductName& name);

// Whether `segment` may name one folder or file in the cache: letters, digits, '.', '_' and '-',
// not beginning with '.'. Keys and URLs whose parts fail it are refused, so that no answer of a
// server can lead a file out of the cache.
bool SafePathSegment(const std::string& segment);
