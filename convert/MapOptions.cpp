#include "convert/MapOptions.h"

#include <stdexcept>

#include "road/GeoReference.h"

namespace {

const std::string MapOption = "--map";
const std::string ColourOption = "--map-colour";
const std::string DataOption = "--map-data";

}  // namespace

bool ReadMapOption(const std::vector<std::string>& arguments, std::size_t& at, TConvertOptions& options) {
    const std::string& argument = arguments[at];
    for (const auto& [name, value] : {std::pair<const std::string&, std::string&>{MapOption, options.Map},
                                      std::pair<const std::string&, std::string&>{ColourOption, options.MapColour},
                                      std::pair<const std::string&, std::string&>{DataOption, options.MapData}}) {
        if (argument == name) {
            if (at + 1 == arguments.size()) throw std::invalid_argument(name + " needs a value");
            value = arguments[++at];
        } else if (argument.rfind(name + "=", 0) == 0) {
            value = argument.substr(name.size() + 1);
        } else {
            continue;
        }
        if (value.empty()) throw std::invalid_argument(name + " needs a value");
        if (&value == &options.Map) ParseMapRequest(value);
        if (&value == &options.MapColour) ParseMapColour(value);
        return true;
    }
    return false;
}

void CheckMapOptions(const TConvertOptions& options) {
    if (options.Map.empty() && (!options.MapColour.empty() || !options.MapData.empty()))
        throw std::invalid_argument("--map-colour and --map-data are for --map: say which lines to draw");
    if (options.Map.empty()) return;
    if (options.Values) throw std::invalid_argument("--map draws on pictures: drop --values");
    if (options.ValueAt) throw std::invalid_argument("--map draws on pictures: drop --value-at");
    if (options.TrueColour || !options.Enhancement.empty() || !options.AnimationOutput.empty())
        throw std::invalid_argument("--map draws on the grey pictures (JPEG, PNG, GeoTIFF) for now: drop "
                                    "--true-colour, --enhance and --animate");
}

std::unique_ptr<TPictureMap> PictureMapFor(int file, int width, int height, const TConvertOptions& options) {
    if (options.Map.empty()) return nullptr;
    const TMapRequest request = ParseMapRequest(options.Map);
    if (!request.Any()) return nullptr;
    TGeoReference place;
    std::string why;
    if (!ReadGeoReference(file, width, height, place, why)) throw std::runtime_error("no map lines: " + why);
    auto map = std::make_unique<TPictureMap>();
    if (!options.MapColour.empty()) map->Colour = ParseMapColour(options.MapColour);
    if (!map->Overlay.Build(request, MapDataFolders(options.MapData), PictureGridOf(place, width, height), why))
        throw std::runtime_error("no map lines: " + why);
    return map;
}
