/*
 * Reads the archive options off the command line and checks them as a whole. ReadArchiveOption is
 * called at each argument position and hands any value to ReadValue, which checks it and marks the
 * option as given. CheckArchiveRequest runs once all arguments are read, since only then can it
 * tell what --from-archive lacks or what was given without it. A bad value or combination ends in
 * std::invalid_argument carrying a message for the user.
 */
#include "convert/ArchiveOptions.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The length and digit checks come before std::stoi, so it never sees a sign, a space or a number
// too long for an int: "13" gives 13, while "013", "0", "17" and "" are refused.
int ReadBand(const std::string& text) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < 1 || std::stoi(text) > 16)
        throw std::invalid_argument("--bands takes ABI channels from 1 to 16, such as 2,13; not \"" + text + "\"");
    return std::stoi(text);
}

void ReadValue(const std::string& name, const std::string& value, TArchiveRequest& request) {
    if (name == "--satellite") {
        if (!ReadSatellite(value, request.Query.Satellite))
            throw std::invalid_argument("--satellite takes goes16, goes17, goes18 or goes19 (or G16 ... G19); not \"" +
                                        value + "\"");
        request.SatelliteGiven = true;
    } else if (name == "--sector") {
        if (!ReadSector(value, request.Query.Sector))
            throw std::invalid_argument("--sector takes F, C, M1 or M2; not \"" + value + "\"");
        request.SectorGiven = true;
    } else if (name == "--bands") {
        // A later --bands replaces an earlier one rather than adding to it.
        request.Query.Bands.clear();
        std::string::size_type start = 0;
        for (;;) {
            const std::string::size_type comma = value.find(',', start);
            // Each piece between commas is one band; an empty piece, as in "2," or "2,,13", is
            // refused by ReadBand.
            const int band = ReadBand(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            // Duplicates are dropped and the first order kept: "13,2,13" gives 13, then 2.
            if (std::find(request.Query.Bands.begin(), request.Query.Bands.end(), band) == request.Query.Bands.end())
                request.Query.Bands.push_back(band);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        request.BandsGiven = true;
    } else if (name == "--start" || name == "--end") {
        double& seconds = name == "--start" ? request.Query.Start : request.Query.End;
        if (!ReadUtcTime(value, seconds))
            throw std::invalid_argument(name + " takes a UTC time in ISO 8601, such as 2019-10-27T20:00Z; not \"" +
                                        value + "\"");
        (name == "--start" ? request.StartGiven : request.EndGiven) = true;
    } else if (name == "--cache") {
        if (value.empty()) throw std::invalid_argument("--cache needs a folder");
        request.CacheFolder = value;
    } else if (name == "--connections") {
        // The same shape as a band: one or two digits, 1 to 16.
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) < 1 || std::stoi(value) > 16)
            throw std::invalid_argument("--connections takes a whole number from 1 to 16; not \"" + value + "\"");
        request.Connections = std::stoi(value);
    } else {
        // The only name left is --stall-timeout: at most four digits, so 1 to 9999, read with
        // std::stol into a long.
        if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) < 1)
            throw std::invalid_argument("--stall-timeout takes seconds from 1 to 9999; not \"" + value + "\"");
        request.StallSeconds = std::stol(value);
    }
}

}  // namespace

bool ReadArchiveOption(const std::vector<std::string>& arguments, size_t& at, TArchiveRequest& request) {
    const std::string& argument = arguments[at];
    if (argument == "--from-archive") {
        request.FromArchive = true;
        return true;
    }
    if (argument == "--latest") {
        request.Query.Latest = true;
        return true;
    }
    if (argument == "--list") {
        request.List = true;
        return true;
    }
    static const char* const names[] = {"--satellite", "--sector", "--bands", "--start", "--end",
                                        "--cache", "--connections", "--stall-timeout"};
    // Each name is taken as a std::string so that name + "..." builds a message.
    for (const std::string name : names) {
        if (argument == name) {
            // The value is the next argument; `at` is moved onto it so that the caller's loop
            // steps past it.
            if (at + 1 == arguments.size()) throw std::invalid_argument(name + " needs a value");
            ReadValue(name, arguments[++at], request);
            return true;
        }
        // rfind at position 0 tests for the "--name=" prefix. The '=' keeps "--sectors" from
        // matching, and "--cache=" gives an empty value that ReadValue refuses.
        if (argument.rfind(name + "=", 0) == 0) {
            ReadValue(name, argument.substr(name.size() + 1), request);
            return true;
        }
    }
    // Not an archive option: `at` is unchanged and the caller reads the argument another way.
    return false;
}

void CheckArchiveRequest(TArchiveRequest& request, const std::vector<int>& bandsImplied) {
    TArchiveQuery& query = request.Query;
    const bool queried = request.SatelliteGiven || request.SectorGiven || request.BandsGiven || request.StartGiven ||
                         request.EndGiven || query.Latest || request.List;
    if (!request.FromArchive) {
        if (queried)
            throw std::invalid_argument("--satellite, --sector, --bands, --start, --end, --latest and --list are "
                                        "for --from-archive");
        return;
    }
    if (!request.SatelliteGiven) throw std::invalid_argument("--from-archive needs --satellite goes16|goes17|goes18|goes19");
    if (!request.SectorGiven) throw std::invalid_argument("--from-archive needs --sector F|C|M1|M2");
    if (!request.BandsGiven) {
        if (bandsImplied.empty()) throw std::invalid_argument("--from-archive needs --bands, such as --bands 2,13");
        query.Bands = bandsImplied;
    }
    // Exactly one of --latest and --start: both, or neither, is refused.
    if (query.Latest == request.StartGiven)
        throw std::invalid_argument("--from-archive needs either --latest or --start (and --end)");
    if (request.EndGiven && !request.StartGiven) throw std::invalid_argument("--end needs --start");
    // --start alone: the hour from it.
    if (!request.EndGiven && request.StartGiven) query.End = query.Start + 3599.999;
    // Checked after the hour is filled in, so only an --end given by the user can fail it.
    if (request.StartGiven && query.End < query.Start) throw std::invalid_argument("--end lies before --start");
}

std::string ArchiveUsage() {
    return "The public archive (the noaa-goes16 ... noaa-goes19 buckets of Amazon S3, anonymous):\n"
           "      --from-archive    convert the archive's files that answer --satellite, --sector,\n"
           "                        --bands and --start/--end or --latest, fetched into the cache\n"
           "      --satellite SAT   goes16, goes17, goes18 or goes19 (or G16 ... G19)\n"
           "      --sector S        F (full disk), C (CONUS), M1 or M2 (mesoscale)\n"
           "      --bands LIST      ABI channels, such as 2,13 (--true-colour: 1,2,3 by default)\n"
           "      --start TIME      scans starting from TIME (ISO 8601 UTC, such as\n"
           "                        2019-10-27T20:00Z) to --end TIME, or for an hour\n"
           "      --end TIME        the last scan start taken\n"
           "      --latest          the newest scan that has every band asked for\n"
           "      --list            print each file's name and size and fetch nothing\n"
           "      --cache DIR       keep fetched files in DIR (default: $XDG_CACHE_HOME/skyvane or\n"
           "                        ~/.cache/skyvane; %LOCALAPPDATA%\\skyvane\\cache on Windows)\n"
           "      --connections N   transfers at once, 1 to 16 (default 4)\n"
           "      --stall-timeout S drop and retry a transfer that moves nothing for S seconds\n"
           "                        (default 30)\n"
           "  An argument s3://BUCKET/KEY or https://... is fetched into the cache too. Fetched\n"
           "  files are converted into --output-dir, or the current folder, with --band-from-file.\n"
           "  SKYVANE_ARCHIVE_ENDPOINT (such as http://127.0.0.1:4568) reaches another S3 server,\n"
           "  path style.\n";
}
