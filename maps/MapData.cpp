/*
 * Reads map polylines from GSHHG binned netCDF files (shorelines, borders, rivers) and the DCW
 * states file, keeping only the parts that meet a longitude/latitude box, and builds grid lines.
 * ReadMapLines finds each requested file through FindDataFile or FindGshhg across the folders, and
 * each reader opens it with TNcFile, which turns netCDF errors into text in `why`. Binned files
 * pass through ReadBinned, which checks that the bins tile the world. ForBinsIn then visits the
 * bins that meet the box, and AppendSegment decodes their 16-bit offsets into degrees.
 * TLonLatBox::Holds and Meets compare longitudes modulo 360 through InLongitudes.
 */
#include "maps/MapData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

#include <netcdf.h>

#include "system/ChildProcess.h"
#include "system/Paths.h"

namespace {

// Whether `longitude` lies in west..east modulo a turn.
bool InLongitudes(double longitude, double west, double east) {
    // A span of a full turn or more holds every longitude.
    if (east - west >= 360) return true;
    // The longitude is shifted into [west, west + 360) and then compared with east. For example,
    // 350 with west -10 and east 20 becomes -10, which is at most 20, so it counts as inside.
    double shifted = longitude;
    while (shifted < west) shifted += 360;
    while (shifted >= west + 360) shifted -= 360;
    return shifted <= east;
}

bool Readable(const std::string& path) {
    // A file that opens counts as present; the stream closes when it leaves scope.
    std::ifstream file(path, std::ios::binary);
    return file.good();
}

// The first folder's FOLDER/name, FOLDER/gmt-gshhg/name or FOLDER/gmt-dcw/name that opens.
std::string FindDataFile(const std::vector<std::string>& folders, const std::string& name) {
    // Folders are tried in order, and within each folder the plain path first, so a later folder
    // is searched only when nothing opens in an earlier one.
    for (const std::string& folder : folders)
        for (const char* under : {"", "gmt-gshhg/", "gmt-dcw/"}) {
            const std::string path = folder + "/" + under + name;
            if (Readable(path)) return path;
        }
    // An empty path means not found; callers treat it as missing data.
    return {};
}

std::string InFolders(const std::vector<std::string>& folders) {
    std::string text;
    // Builds a comma-separated folder list for error messages.
    for (const std::string& folder : folders) text += (text.empty() ? "" : ", ") + folder;
    return text;
}

// An open netCDF file, closed at the end of its scope.
class TNcFile {
public:
    // A failed open does not throw: its status is kept and reported later by Open.
    explicit TNcFile(const std::string& path) : path_(path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
    ~TNcFile() {
        // Only a handle that opened is closed, since id_ is not valid otherwise.
        if (status_ == NC_NOERR) nc_close(id_);
    }
    // Copying is barred so that each netCDF id is closed exactly once.
    TNcFile(const TNcFile&) = delete;
    TNcFile& operator=(const TNcFile&) = delete;
    // Callers check this before any read; `why` is written only on failure.
    bool Open(std::string& why) const {
        if (status_ != NC_NOERR) why = path_ + ": " + nc_strerror(status_);
        return status_ == NC_NOERR;
    }
    int Id() const { return id_; }

    // The whole of a one-dimensional variable, converted to T by netCDF-C.
    template <typename T>
    bool Read(const char* name, std::vector<T>& values, std::string& why) const {
        int variable = 0;
        int dimensions = 0;
        // Each step runs only if every earlier one succeeded, so the first error is the one
        // reported.
        int status = nc_inq_varid(id_, name, &variable);
        if (status == NC_NOERR) status = nc_inq_varndims(id_, variable, &dimensions);
        // A variable that is not one-dimensional is reported with NC_EDIMSIZE's message.
        if (status == NC_NOERR && dimensions != 1) status = NC_EDIMSIZE;
        int dimension = 0;
        std::size_t length = 0;
        if (status == NC_NOERR) status = nc_inq_vardimid(id_, variable, &dimension);
        if (status == NC_NOERR) status = nc_inq_dimlen(id_, dimension, &length);
        if (status == NC_NOERR) {
            // The vector is sized to the dimension before Get fills it. The Get overload is chosen
            // by T, so only int, short, unsigned short and signed char compile.
            values.assign(length, T{});
            status = Get(variable, values.data());
        }
        // On success `why` is left as it was.
        if (status != NC_NOERR) why = path_ + ": variable " + name + ": " + nc_strerror(status);
        return status == NC_NOERR;
    }
    // Reads through Read, so the variable must be one-dimensional with exactly one element.
    bool Scalar(const char* name, int& value, std::string& why) const {
        std::vector<int> values;
        if (!Read(name, values, why)) return false;
        if (values.size() != 1) {
            why = path_ + ": variable " + name + " is not one number";
            return false;
        }
        value = values[0];
        return true;
    }
    // True only when the attribute holds exactly one value that netCDF can give as a double; a
    // failure leaves no text in `why`.
    bool Attribute(int variable, const char* name, double& value) const {
        std::size_t length = 0;
        return nc_inq_attlen(id_, variable, name, &length) == NC_NOERR && length == 1 &&
               nc_get_att_double(id_, variable, name, &value) == NC_NOERR;
    }

private:
    int Get(int variable, int* values) const { return nc_get_var_int(id_, variable, values); }
    int Get(int variable, short* values) const { return nc_get_var_short(id_, variable, values); }
    int Get(int variable, unsigned short* values) const { return nc_get_var_ushort(id_, variable, values); }
    int Get(int variable, signed char* values) const { return nc_get_var_schar(id_, variable, values); }

    // The path is kept for error messages.
    std::string path_;
    int id_ = -1;
    // The status of nc_open; NC_NOERR means id_ is open.
    int status_ = NC_NOERR;
};

// The bins and points every binned GSHHG file shares.
struct TBinned {
    // Bin size in minutes, and the counts of bins across (longitude) and down (latitude).
    int minutes = 0, across = 0, down = 0;
    // For each bin, its first segment id and its segment count; for each segment, its first point;
    // for each point, its offsets from the bin's south-west corner.
    std::vector<int> firstSegment;
    std::vector<short> segments;
    std::vector<int> firstPoint;
    std::vector<short> dx, dy;
};

bool ReadBinned(const TNcFile& file, const std::string& path, TBinned& binned, std::string& why) {
    int bins = 0;
    if (!file.Scalar("Bin_size_in_minutes", binned.minutes, why) ||
        !file.Scalar("N_bins_in_360_longitude_range", binned.across, why) ||
        !file.Scalar("N_bins_in_180_degree_latitude_range", binned.down, why) ||
        !file.Scalar("N_bins_in_file", bins, why) || !file.Read("Id_of_first_segment_in_a_bin", binned.firstSegment, why) ||
        !file.Read("N_segments_in_a_bin", binned.segments, why) ||
        !file.Read("Id_of_first_point_in_a_segment", binned.firstPoint, why) ||
        !file.Read("Relative_longitude_from_SW_corner_of_bin", binned.dx, why) ||
        !file.Read("Relative_latitude_from_SW_corner_of_bin", binned.dy, why))
        return false;
    // The bins must tile the sphere exactly. For 30-minute bins that means 720 across, 360 down
    // and 259200 bins. The products are widened to long long so that large counts cannot overflow.
    const bool sound = binned.minutes > 0 && binned.across > 0 && binned.down > 0 &&
                       static_cast<long long>(binned.across) * binned.minutes == 360 * 60 &&
                       static_cast<long long>(binned.down) * binned.minutes == 180 * 60 &&
                       static_cast<long long>(bins) == static_cast<long long>(binned.across) * binned.down &&
                       binned.firstSegment.size() == static_cast<std::size_t>(bins) &&
                       binned.segments.size() == static_cast<std::size_t>(bins) && binned.dx.size() == binned.dy.size();
    if (!sound) why = path + ": its bins do not tile the world";
    return sound;
}

// Appends segment `segment` of bin `bin` (`count` points) when it lies in the file.
void AppendSegment(const TBinned& binned, int bin, int segment, long long count, std::vector<TMapLine>& lines) {
    // Out-of-range segment ids are skipped, and a segment of fewer than two points cannot make a
    // line.
    if (segment < 0 || static_cast<std::size_t>(segment) >= binned.firstPoint.size() || count < 2) return;
    const long long first = binned.firstPoint[static_cast<std::size_t>(segment)];
    // The segment's points must lie wholly within dx.
    if (first < 0 || first + count > static_cast<long long>(binned.dx.size())) return;
    const double size = binned.minutes / 60.0;
    // Offsets run from 0 to 65535 across one bin, so with 30-minute bins (size 0.5) an offset of
    // 65535 reaches the bin's east or north edge.
    const double scale = size / 65535.0;
    // Bins are numbered row by row from the north. With 720 across and size 0.5, bin 1441 is in
    // column 1 and row 2, giving west 0.5 and south 88.5.
    const double west = (bin % binned.across) * size;
    const double south = 90.0 - (bin / binned.across + 1) * size;
    TMapLine line;
    line.Longitudes.reserve(static_cast<std::size_t>(count));
    line.Latitudes.reserve(static_cast<std::size_t>(count));
    for (long long at = first; at < first + count; ++at) {
        // The cast reads the stored shorts as unsigned offsets from 0 to 65535.
        line.Longitudes.push_back(west + static_cast<uint16_t>(binned.dx[static_cast<std::size_t>(at)]) * scale);
        line.Latitudes.push_back(south + static_cast<uint16_t>(binned.dy[static_cast<std::size_t>(at)]) * scale);
    }
    lines.push_back(std::move(line));
}

// The bins of the file that meet the box, by index.
template <typename Each>
void ForBinsIn(const TBinned& binned, const TLonLatBox& box, Each each) {
    const double size = binned.minutes / 60.0;
    // Every bin is tested, so the cost follows the file's bin count, not the box.
    for (int bin = 0; bin < binned.across * binned.down; ++bin) {
        const double west = (bin % binned.across) * size;
        const double south = 90.0 - (bin / binned.across + 1) * size;
        if (box.Meets(west, size, south, south + size)) each(bin);
    }
}

std::string GshhgName(const char* stem, char resolution) { return std::string(stem) + "_" + resolution + ".nc"; }

// The file of `stem` at `resolution`, or at the nearest resolution present (finer first).
std::string FindGshhg(const std::vector<std::string>& folders, const char* stem, char resolution) {
    // Resolutions from crude to high.
    static const char order[] = "clih";
    const int wanted = static_cast<int>(std::string(order).find(resolution));
    // Resolutions are tried by distance from the wanted one, the earlier (coarser) neighbour
    // before the later one. For 'i' the order is i, l, h, c.
    for (int apart = 0; apart < 4; ++apart)
        for (int side : {-1, 1}) {
            const int at = wanted + side * apart;
            if (at < 0 || at > 3) continue;
            const std::string path = FindDataFile(folders, GshhgName(stem, order[at]));
            if (!path.empty()) return path;
        }
    return {};
}

bool ReadShores(const std::string& path, bool coast, bool lakes, const TLonLatBox& box, std::vector<TMapLine>& lines,
                std::string& why) {
    TNcFile file(path);
    TBinned binned;
    std::vector<int> info;
    std::vector<signed char> antarctic;
    // Each of these is required; the first failure returns false with `why` set.
    if (!file.Open(why) || !ReadBinned(file, path, binned, why) ||
        !file.Read("Embedded_npts_levels_exit_entry_for_a_segment", info, why))
        return false;
    std::string none;
    // The Antarctic flag is optional: its error text goes to a discarded string and the flags are
    // left empty.
    if (!file.Read("Embedded_ANT_flag", antarctic, none)) antarctic.clear();
    // info is indexed per segment, like firstPoint.
    if (info.size() != binned.firstPoint.size()) {
        why = path + ": its segments do not match their points";
        return false;
    }
    ForBinsIn(binned, box, [&](int bin) {
        const int first = binned.firstSegment[static_cast<std::size_t>(bin)];
        // A bin's segments are consecutive ids starting at its first segment.
        for (int segment = first; segment < first + binned.segments[static_cast<std::size_t>(bin)]; ++segment) {
            // The first out-of-range id ends this bin's segments.
            if (segment < 0 || static_cast<std::size_t>(segment) >= info.size()) break;
            const int word = info[static_cast<std::size_t>(segment)];
            // Bits 6 to 8 of the word hold the level and bits 9 and up the point count. For
            // example, 2688 = 5<<9 | 2<<6 gives level 2 and 5 points.
            int level = (word >> 6) & 7;
            // Antarctica comes twice: its ice front (flagged) is drawn, its grounding line (6) not.
            if (static_cast<std::size_t>(segment) < antarctic.size() && antarctic[static_cast<std::size_t>(segment)])
                level = 1;
            // Level 1 is drawn as coast, and levels 2 to 4 as lakes.
            const bool wanted = (coast && level == 1) || (lakes && level >= 2 && level <= 4);
            // The shift is done unsigned so that a set top bit does not sign-extend the count.
            if (wanted) AppendSegment(binned, bin, segment, static_cast<unsigned>(word) >> 9, lines);
        }
    });
    return true;
}

// Borders (level 1: national) or rivers (levels 1 to 4: the permanent ones).
bool ReadBorderOrRiver(const std::string& path, int lowest, int highest, const TLonLatBox& box,
                       std::vector<TMapLine>& lines, std::string& why) {
    TNcFile file(path);
    TBinned binned;
    // Both hold one value per segment.
    std::vector<short> counts, levels;
    if (!file.Open(why) || !ReadBinned(file, path, binned, why) || !file.Read("N_points_for_a_segment", counts, why) ||
        !file.Read("Hierarchial_level_of_a_segment", levels, why))
        return false;
    if (counts.size() != binned.firstPoint.size() || levels.size() != counts.size()) {
        why = path + ": its segments do not match their points";
        return false;
    }
    ForBinsIn(binned, box, [&](int bin) {
        const int first = binned.firstSegment[static_cast<std::size_t>(bin)];
        for (int segment = first; segment < first + binned.segments[static_cast<std::size_t>(bin)]; ++segment) {
            if (segment < 0 || static_cast<std::size_t>(segment) >= counts.size()) break;
            // Levels outside lowest..highest are skipped.
            const int level = levels[static_cast<std::size_t>(segment)];
            if (level >= lowest && level <= highest)
                AppendSegment(binned, bin, segment, static_cast<uint16_t>(counts[static_cast<std::size_t>(segment)]),
                              lines);
        }
    });
    return true;
}

// Each state the list names whose extent meets the box, its polygons thinned to `keep` degrees.
bool ReadStates(const std::string& path, const std::string& list, double keep, const TLonLatBox& box,
                std::vector<TMapLine>& lines, std::string& why) {
    // Each list line names a country and a state; blank lines, lines starting with '#' and lines
    // with fewer than two words are skipped.
    std::ifstream names(list);
    if (!names) {
        why = list + ": cannot be read";
        return false;
    }
    TNcFile file(path);
    if (!file.Open(why)) return false;
    std::string text;
    while (std::getline(names, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream words(text);
        std::string country, state;
        if (!(words >> country >> state)) continue;
        const std::string stem = country + state;
        int lonId = 0, latId = 0;
        // A listed state with no variables in the file is skipped without error.
        if (nc_inq_varid(file.Id(), (stem + "_lon").c_str(), &lonId) != NC_NOERR ||
            nc_inq_varid(file.Id(), (stem + "_lat").c_str(), &latId) != NC_NOERR)
            continue;
        double lonMin = 0, lonMax = 0, lonScale = 0, latMin = 0, latMax = 0, latScale = 0;
        // Both variables need single-valued min, max and scale attributes, with positive scales;
        // otherwise the state is skipped.
        if (!file.Attribute(lonId, "min", lonMin) || !file.Attribute(lonId, "max", lonMax) ||
            !file.Attribute(lonId, "scale", lonScale) || !file.Attribute(latId, "min", latMin) ||
            !file.Attribute(latId, "max", latMax) || !file.Attribute(latId, "scale", latScale) || !(lonScale > 0) ||
            !(latScale > 0))
            continue;
        // The state's stated extent is tested against the box before any points are read.
        if (!box.Meets(lonMin, lonMax - lonMin, latMin, latMax)) continue;
        std::vector<unsigned short> lon, lat;
        // Unlike the skips above, a failed point read ends the whole call with false.
        if (!file.Read((stem + "_lon").c_str(), lon, why) || !file.Read((stem + "_lat").c_str(), lat, why)) return false;
        if (lon.size() != lat.size()) continue;
        TMapLine line;
        double lastLon = 0, lastLat = 0;
        // Keeps the line only if it has at least two points, then starts a fresh one for the next
        // polygon.
        auto finish = [&] {
            if (line.Longitudes.size() >= 2) lines.push_back(std::move(line));
            line = TMapLine();
        };
        for (std::size_t at = 0; at < lon.size(); ++at) {
            // A longitude of 65535 starts the next polygon.
            if (lon[at] == 65535) {
                finish();
                continue;
            }
            // For example, lonMin 10, scale 100 and a raw value of 250 give longitude 12.5.
            const double longitude = lonMin + lon[at] / lonScale;
            const double latitude = latMin + lat[at] / latScale;
            // A polygon's last point is always kept, so each polygon still reaches its final
            // point.
            const bool last = at + 1 == lon.size() || lon[at + 1] == 65535;
            // After the first point, a point within `keep` of the last kept point on both axes is
            // dropped. With keep 0.01, a move from 12.5 to 12.505 is dropped.
            if (!line.Longitudes.empty() && !last && std::fabs(longitude - lastLon) < keep &&
                std::fabs(latitude - lastLat) < keep)
                continue;
            line.Longitudes.push_back(longitude);
            line.Latitudes.push_back(latitude);
            lastLon = longitude;
            lastLat = latitude;
        }
        finish();
    }
    return true;
}

}  // namespace

bool TLonLatBox::Holds(double longitude, double latitude) const {
    return latitude >= South && latitude <= North && InLongitudes(longitude, West, East);
}

bool TLonLatBox::Meets(double west, double width, double south, double north) const {
    // Without overlapping latitudes there is no meeting.
    if (north < South || south > North) return false;
    // A full-turn box or cell overlaps every longitude span.
    if (East - West >= 360 || width >= 360) return true;
    // Two longitude spans meet when either's west edge lies in the other.
    return InLongitudes(west, West, East) || InLongitudes(West, west, west + width);
}

// The thresholds match the point spacings of h, i and l; anything coarser gets c.
char ResolutionFor(double kilometresPerPixel) {
    if (kilometresPerPixel <= 0.2) return 'h';
    if (kilometresPerPixel <= 1.0) return 'i';
    if (kilometresPerPixel <= 5.0) return 'l';
    return 'c';
}

std::vector<std::string> MapDataFolders(const std::string& given) {
    // A given folder replaces the default folders entirely.
    if (!given.empty()) return {given};
#ifdef _WIN32
    return {FolderOf(ProgramBeside("skyvane")) + "/share"};
#else
    return {"/usr/share"};
#endif
}

bool ReadMapLines(const std::vector<std::string>& folders, const TMapRequest& request, char resolution,
                  double keepDegrees, const TLonLatBox& box, std::vector<TMapLine>& lines, std::string& why) {
    // Sets `why` to name the data and every folder searched, and returns false.
    auto missing = [&](const std::string& what) {
        why = "no " + what + " map data in " + InFolders(folders);
        return false;
    };
    // Readers append in this order: shores, borders, rivers, states. The first failure stops the
    // call, and lines already appended stay in `lines`.
    if (request.Coast || request.Lakes) {
        const std::string path = FindGshhg(folders, "binned_GSHHS", resolution);
        if (path.empty()) return missing("GSHHG shoreline (binned_GSHHS_*.nc)");
        if (!ReadShores(path, request.Coast, request.Lakes, box, lines, why)) return false;
    }
    if (request.Borders) {
        const std::string path = FindGshhg(folders, "binned_border", resolution);
        if (path.empty()) return missing("GSHHG border (binned_border_*.nc)");
        // Borders take level 1 only.
        if (!ReadBorderOrRiver(path, 1, 1, box, lines, why)) return false;
    }
    if (request.Rivers) {
        const std::string path = FindGshhg(folders, "binned_river", resolution);
        if (path.empty()) return missing("GSHHG river (binned_river_*.nc)");
        // Rivers take levels 1 to 4.
        if (!ReadBorderOrRiver(path, 1, 4, box, lines, why)) return false;
    }
    if (request.States) {
        const std::string path = FindDataFile(folders, "dcw-gmt.nc");
        const std::string list = FindDataFile(folders, "dcw-states.txt");
        // States need both the DCW file and the list.
        if (path.empty() || list.empty()) return missing("DCW state (dcw-gmt.nc and dcw-states.txt)");
        if (!ReadStates(path, list, keepDegrees, box, lines, why)) return false;
    }
    return true;
}

void AppendGridLines(int degrees, double stepDegrees, const TLonLatBox& box, std::vector<TMapLine>& lines) {
    // Zero or negative spacing, or a step that is zero, negative or NaN, draws no grid.
    if (degrees <= 0 || !(stepDegrees > 0)) return;
    // The step is evened out to divide the spacing. With degrees 10 and stepDegrees 0.3,
    // ceil(33.3) gives 34 steps of about 0.294.
    const int steps = std::max(1, static_cast<int>(std::ceil(degrees / stepDegrees)));
    const double step = static_cast<double>(degrees) / steps;
    // Meridians and parallels at whole multiples of the spacing. Meridians, each run only where the box holds it.
    for (int meridian = -(180 / degrees) * degrees; meridian < 180; meridian += degrees) {
        // Meridians start at the most westerly multiple of the spacing not below -180. With
        // degrees 7 that is -175.
        if (!InLongitudes(meridian, box.West, box.East)) continue;
        TMapLine line;
        // The meridian spans the box's latitudes, rounded outward to whole steps and clamped to
        // the poles.
        const int south = static_cast<int>(std::floor(std::max(-90.0, box.South) / step));
        const int north = static_cast<int>(std::ceil(std::min(90.0, box.North) / step));
        for (int at = south; at <= north; ++at) {
            line.Longitudes.push_back(meridian);
            line.Latitudes.push_back(std::max(-90.0, std::min(90.0, at * step)));
        }
        if (line.Longitudes.size() >= 2) lines.push_back(std::move(line));
    }
    // Parallels, round the box's longitudes.
    for (int parallel = -(89 / degrees) * degrees; parallel < 90; parallel += degrees) {
        // Parallels start at the most southerly multiple above -90 and end below 90, so the poles
        // get none. With degrees 30 they run from -60 to 60.
        if (parallel < box.South || parallel > box.North) continue;
        TMapLine line;
        // A full-turn box runs its parallels from -180 to 180.
        const double west = box.East - box.West >= 360 ? -180.0 : box.West;
        const double east = box.East - box.West >= 360 ? 180.0 : box.East;
        // The ends are rounded outward to whole steps, so each parallel covers the box's
        // longitudes.
        const int first = static_cast<int>(std::floor(west / step));
        const int last = static_cast<int>(std::ceil(east / step));
        for (int at = first; at <= last; ++at) {
            line.Longitudes.push_back(at * step);
            line.Latitudes.push_back(parallel);
        }
        if (line.Longitudes.size() >= 2) lines.push_back(std::move(line));
    }
}
