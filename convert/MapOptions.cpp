/*
 * Reads the three map options from the command line, refuses combinations no output can carry, and
 * builds the map lines of a picture from a netCDF file's geographic reference. PictureMapFor is
 * the one place a TPictureMap is made. Grey conversions paint its lines row by row, and
 * DrawMapOnColourPicture paints them on a finished 24-bit picture, placed by the first listed file
 * whose grid fits. The map and colour values are parsed as soon as they are read, so a bad value
 * fails on the command line before any file is converted.
 */
#include "convert/MapOptions.h"

#include <stdexcept>

#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "road/Conversion.h"
#include "goes/GeoReference.h"

namespace {

const std::string MapOption = "--map";
const std::string ColourOption = "--map-colour";
const std::string DataOption = "--map-data";

}  // namespace

bool ReadMapOption(const std::vector<std::string>& arguments, std::size_t& at, TConvertOptions& options) {
    const std::string& argument = arguments[at];
    // Each pair binds an option name to the field it fills. "--map x" takes the next argument and
    // moves `at` past it, while "--map-colour=red" takes "red". The prefix test needs '=' right
    // after the name, so "--map-colour=red" never matches "--map".
    for (const auto& [name, value] : {std::pair<const std::string&, std::string&>{MapOption, options.Map},
                                      std::pair<const std::string&, std::string&>{ColourOption, options.MapColour},
                                      std::pair<const std::string&, std::string&>{DataOption, options.MapData}}) {
        if (argument == name) {
            // The option is the last argument, so it has nothing to take.
            if (at + 1 == arguments.size()) throw std::invalid_argument(name + " needs a value");
            value = arguments[++at];
        } else if (argument.rfind(name + "=", 0) == 0) {
            value = argument.substr(name.size() + 1);
        } else {
            continue;
        }
        // "--map=" gives an empty value and is refused like a missing one.
        if (value.empty()) throw std::invalid_argument(name + " needs a value");
        // Address comparison tells which field was filled. The parse results are not kept;
        // PictureMapFor parses Map again when it builds the lines.
        if (&value == &options.Map) ParseMapRequest(value);
        if (&value == &options.MapColour) ParseMapColour(value);
        return true;
    }
    return false;
}

void CheckMapOptions(const TConvertOptions& options) {
    // Colour or data without --map is refused first. Once a map is asked for, it rules out values,
    // --value-at and an animation, each with its own message.
    if (options.Map.empty() && (!options.MapColour.empty() || !options.MapData.empty()))
        throw std::invalid_argument("--map-colour and --map-data are for --map: say which lines to draw");
    if (options.Map.empty()) return;
    if (options.Values) throw std::invalid_argument("--map draws on pictures: drop --values");
    if (options.ValueAt) throw std::invalid_argument("--map draws on pictures: drop --value-at");
    if (!options.AnimationOutput.empty())
        throw std::invalid_argument("--map draws on the pictures, not yet on an animation's frames: drop --animate");
}

std::unique_ptr<TPictureMap> PictureMapFor(int file, int width, int height, const TConvertOptions& options) {
    if (options.Map.empty()) return nullptr;
    const TMapRequest request = ParseMapRequest(options.Map);
    // A request that asks for no lines gives null, just as no --map does, so callers draw nothing.
    if (!request.Any()) return nullptr;
    TGeoReference place;
    std::string why;
    if (!ReadGeoReference(file, width, height, place, why)) throw std::runtime_error("no map lines: " + why);
    auto map = std::make_unique<TPictureMap>();
    // The colour keeps TMapColour's default unless --map-colour was given.
    if (!options.MapColour.empty()) map->Colour = ParseMapColour(options.MapColour);
    if (!map->Overlay.Build(request, MapDataFolders(options.MapData), PictureGridOf(place, width, height), why))
        throw std::runtime_error("no map lines: " + why);
    return map;
}

void DrawMapOnColourPicture(const std::vector<std::string>& files, TBitmap& bitmap, const TConvertOptions& options) {
    if (options.Map.empty()) return;
    if (bitmap.PixelFormat() != pf24bit) throw Exception("no map lines: the picture is not 24-bit colour");
    const int width = bitmap.Width(), height = bitmap.Height();
    // The starting text covers a list that is empty or holds only empty paths. Each file that
    // fails then replaces it with its own cause, so the final error gives the last failure.
    std::string why = "no file of the picture's size";
    for (const std::string& path : files) {
        if (path.empty()) continue;
        TNetCDF netcdf;
        if (!OpenNetCDF(netcdf, path)) {
            why = netcdf.LastError();
            continue;
        }
        TGeoReference place;
        // A file whose grid does not have the picture's size is passed over for the next one.
        if (!ReadGeoReference(netcdf.FileId(), width, height, place, why)) continue;
        try {
            // Only the first file that fits is used; after painting, or when no lines are asked
            // for, the function returns.
            const std::unique_ptr<TPictureMap> map = PictureMapFor(netcdf.FileId(), width, height, options);
            if (!map) return;
            for (int row = 0; row < height; ++row)
                map->Overlay.PaintColour(row, bitmap.ScanLine(row), 3, 2, 1, 0, map->Colour);
        } catch (const std::runtime_error& error) {
            // Rewrapped as Exception, so callers of this function see only that type for a map
            // that cannot be made.
            throw Exception(error.what());
        }
        return;
    }
    throw Exception("no map lines: " + why);
}
