/*
 * Turns the converter's command-line arguments into a TConvertOptions and names the mode a run
 * takes. ParseConvertOptions walks the arguments once, in order, handing each option to a small
 * reader here or to the map and archive readers; a reader that takes a following value advances
 * the shared index `at`, so the loop never sees that value as an argument. Anything not starting
 * with '-' becomes an input. Only after the walk are the combinations checked, each refusal
 * raising std::invalid_argument with the options to drop or add. ModeOf then reads the finished
 * options, and ConvertUsage returns the help text for the same options.
 */
#include "convert/ConvertOptions.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "convert/MapOptions.h"
#include "products/Enhancement.h"
#include "products/Legend.h"
#include "products/ProductCatalogue.h"
#include "system/ThreadCount.h"

namespace {

// Each name is matched both alone ("--value-at 1,2") and as a "name=" prefix ("--value-at=1,2"),
// and also appears in messages, so it is written once here.
const std::string OutputDirOption = "--output-dir";
const std::string ValueAtOption = "--value-at";
const std::string FormatOption = "--format";

// Several spellings map to one format. Any other text throws, including the empty value of
// "--format=". A later --format overwrites an earlier one, so "--format png --format jpg" ends as
// Jpeg.
void ReadFormat(const std::string& text, TConvertOptions& options) {
    if (text == "jpeg" || text == "jpg")
        options.Format = TOutputFormat::Jpeg;
    else if (text == "geotiff" || text == "tiff" || text == "tif")
        options.Format = TOutputFormat::GeoTiff;
    else if (text == "png")
        options.Format = TOutputFormat::Png;
    else
        throw std::invalid_argument(FormatOption + " takes jpeg, geotiff or png; not \"" + text + "\"");
}

const std::string ThreadsOption = "--threads";
const std::string JobsOption = "--jobs";

// A count of threads or jobs, from 1 to MostThreads.
int ReadCount(const std::string& option, const std::string& text) {
    // `count` is only returned when ReadThreadCount accepts the text; on refusal the message
    // repeats the range 1..MostThreads given in the comment above.
    int count = 0;
    if (!ReadThreadCount(text, count))
        throw std::invalid_argument(option + " needs a whole number from 1 to " + std::to_string(MostThreads) +
                                    "; not \"" + text + "\"");
    return count;
}

// One decimal number and nothing else.
bool ReadDecimal(const std::string& text, double& value) {
    // The character filter comes before strtod, which on its own would accept leading spaces,
    // "inf", "nan" and hexadecimal such as "0x1p3"; none of these characters pass the filter.
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1-2" fails because strtod stops at the second '-';
    // isfinite refuses an overflow such as "1e999", which strtod returns as infinity.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// `text` without the spaces and tabs at its ends.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // An empty or all-blank text gives an empty string, which ReadDecimal refuses. Example: " 38.5
    // " has first 1 and last 4, so substr(1, 4) gives "38.5".
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "LAT,LON" in degrees, north and east positive; spaces around either number are allowed, as a
// point copied from a map often has one after the comma.
void ReadPoint(const std::string& text, TConvertOptions& options) {
    // The split is at the first comma, so "1,2,3" leaves "2,3" for the longitude, and the filter
    // in ReadDecimal refuses its comma. A text with no comma fails before any number is read.
    const size_t comma = text.find(',');
    if (comma == std::string::npos || !ReadDecimal(Trimmed(text.substr(0, comma)), options.Latitude) ||
        !ReadDecimal(Trimmed(text.substr(comma + 1)), options.Longitude))
        throw std::invalid_argument(ValueAtOption + " needs LAT,LON in degrees, such as 36.5,-121.2; not \"" +
                                    text + "\"");
    // The range check runs only after both numbers have parsed. The bounds are inclusive: "90,180"
    // passes, while "91,0" parses but is refused here.
    if (std::fabs(options.Latitude) > 90 || std::fabs(options.Longitude) > 180)
        throw std::invalid_argument(ValueAtOption + " " + text +
                                    ": the latitude lies within -90..90 and the longitude within -180..180");
    // The flag is set only after both checks pass. A second --value-at replaces the point, so the
    // last one given wins.
    options.ValueAt = true;
}

// A whole number within [lowest, highest] and nothing else.
int ReadWhole(const std::string& option, const std::string& text, int lowest, int highest) {
    // At most nine digits keeps every value below 2^31, so std::stoi cannot overflow. Digits only
    // means no sign and no spaces; leading zeros pass, so "007" reads as 7. An empty text is
    // refused before std::stoi, which would otherwise throw on it.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < lowest || std::stoi(text) > highest)
        throw std::invalid_argument(option + " takes a whole number from " + std::to_string(lowest) + " to " +
                                    std::to_string(highest) + "; not \"" + text + "\"");
    return std::stoi(text);
}

// The animation's options, given as "--option VALUE" or "--option=VALUE"; false for any other
// argument.
bool ReadAnimationOption(const std::vector<std::string>& arguments, size_t& at, TConvertOptions& options,
                         bool& tuned) {
    // A name matches only exactly or as "name=", so no name can shadow another whatever their
    // order.
    static const char* const names[] = {"--animate", "--fps", "--zoom", "--quality", "--stretch-maximum"};
    const std::string& argument = arguments[at];
    for (const std::string name : names) {
        std::string value;
        if (argument == name) {
            // When the option is the last argument there is no value to take. Otherwise `++at`
            // consumes the next argument as the value even if it begins with '-', and the caller's
            // loop skips past it.
            if (at + 1 == arguments.size()) throw std::invalid_argument(name + " needs a value");
            value = arguments[++at];
        } else if (argument.rfind(name + "=", 0) == 0) {
            // "--fps=" yields an empty value, which ReadWhole refuses; "--animate=" is refused
            // below.
            value = argument.substr(name.size() + 1);
        } else {
            continue;
        }
        // Only --fps, --zoom and --quality mark the animation as tuned; the parser later refuses
        // them without --animate. --stretch-maximum is left out because it also shapes single
        // JPEGs.
        tuned = tuned || (name != "--animate" && name != "--stretch-maximum");
        if (name == "--animate") {
            if (value.empty()) throw std::invalid_argument("--animate needs the MP4 file to write");
            options.AnimationOutput = value;
        } else if (name == "--fps") {
            options.FramesPerSecond = ReadWhole(name, value, 1, 240);
        } else if (name == "--zoom") {
            // "1:4" passes the prefix test, and substr(2) leaves "4", so ZoomOut is 4. "4" and
            // "2:4" are refused.
            if (value.rfind("1:", 0) != 0) throw std::invalid_argument("--zoom takes 1:N, such as 1:4; not \"" + value + "\"");
            options.ZoomOut = ReadWhole(name, value.substr(2), 1, 64);
        } else if (name == "--quality") {
            options.Quality = ReadWhole(name, value, 1, 100);
        } else {
            // The value read runs from 1 to 4094; 0 cannot be given here and stays only as the
            // default, meaning each picture its own maximum.
            options.StretchMaximum = ReadWhole(name, value, 1, 4094);
        }
        // The first name that matches handles the argument; the names that do not match fall
        // through to `continue`.
        return true;
    }
    return false;
}

}  // namespace

// Example: --enhance bd with --animate gives ProductAnimation. With --format png or --legend it
// gives Product. Alone it gives Enhance. --product airmass gives Product whatever the format.
TConvertMode ModeOf(const TConvertOptions& options) {
    // The parse refuses the options of two modes at once; this order only names the one given.
    const bool product = !options.Product.empty() || options.TrueColour || !options.Enhancement.empty();
    if (!options.AnimationOutput.empty()) return product ? TConvertMode::ProductAnimation : TConvertMode::Animation;
    if (options.ValueAt) return TConvertMode::ValueAt;
    if (!options.Product.empty() || (product && (options.Format != TOutputFormat::Jpeg || options.Legend)))
        return TConvertMode::Product;
    if (!options.Enhancement.empty()) return TConvertMode::Enhance;
    if (options.TrueColour) return TConvertMode::TrueColour;
    return TConvertMode::Batch;
}

TConvertOptions ParseConvertOptions(const std::vector<std::string>& arguments) {
    TConvertOptions options;
    // After "--" every argument is an input, even "--help".
    bool optionsEnded = false;
    // Needed because an empty OutputFolder also means "beside each input", so the field alone
    // cannot show that "-o ''" was given.
    bool folderGiven = false;
    bool animationTuned = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // A lone "-" and an empty argument are inputs, not options.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.Inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.ShowHelp = true;
        } else if (argument == "--version") {
            options.ShowVersion = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.Quiet = true;
        } else if (argument == "--band-from-file") {
            options.BandFromFile = true;
        } else if (argument == "--true-colour") {
            options.TrueColour = true;
        } else if (argument == "--legend") {
            options.Legend = true;
        } else if (argument == "--full-resolution") {
            options.FullResolution = true;
        } else if (argument == "--enhance" || argument.rfind("--enhance=", 0) == 0) {
            // A bare "--enhance" as the last argument has no name to take; "--enhance=" goes on
            // with an empty name to the lookup.
            if (argument == "--enhance" && at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs a name");
            options.Enhancement = argument == "--enhance" ? arguments[++at] : argument.substr(std::string("--enhance=").size());
            TEnhancement known;
            // The lookup only validates here: the name is kept as text and looked up again when
            // the files are converted. The refusal lists every known name, joined by ", ".
            if (!FindEnhancement(options.Enhancement, known)) {
                std::string names;
                for (const TEnhancementName& name : Enhancements()) names += (names.empty() ? "" : ", ") + name.Name;
                throw std::invalid_argument("unknown enhancement \"" + options.Enhancement + "\"; there are " + names);
            }
        } else if (argument == "--product" || argument.rfind("--product=", 0) == 0) {
            if (argument == "--product" && at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs a name");
            const std::string name = argument == "--product" ? arguments[++at] : argument.substr(std::string("--product=").size());
            // --product stores its result in whichever field the product's kind calls for. A kind
            // other than the three below sets nothing, leaving the default mode.
            const TProduct* product = FindProduct(name);
            if (product == nullptr)
                throw std::invalid_argument("unknown product \"" + name + "\"; there are " + ProductNames());
            if (product->Kind == TProductKind::TrueColour)
                options.TrueColour = true;
            else if (product->Kind == TProductKind::Enhancement)
                options.Enhancement = product->Name;
            else if (product->Kind == TProductKind::Composite)
                options.Product = product->Name;
        } else if (ReadAnimationOption(arguments, at, options, animationTuned)) {
        } else if (ReadArchiveOption(arguments, at, options.Archive)) {
        } else if (argument == ValueAtOption) {
            if (at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs LAT,LON");
            ReadPoint(arguments[++at], options);
        } else if (argument.rfind(ValueAtOption + "=", 0) == 0) {
            ReadPoint(argument.substr(ValueAtOption.size() + 1), options);
        } else if (argument == FormatOption) {
            if (at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs jpeg, geotiff or png");
            ReadFormat(arguments[++at], options);
        } else if (argument.rfind(FormatOption + "=", 0) == 0) {
            ReadFormat(argument.substr(FormatOption.size() + 1), options);
        } else if (argument == "--values") {
            options.Values = true;
        } else if (ReadMapOption(arguments, at, options)) {
        } else if (argument == ThreadsOption || argument == JobsOption) {
            if (at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs a number");
            (argument == ThreadsOption ? options.Threads : options.Jobs) = ReadCount(argument, arguments[++at]);
        } else if (argument.rfind(ThreadsOption + "=", 0) == 0) {
            options.Threads = ReadCount(ThreadsOption, argument.substr(ThreadsOption.size() + 1));
        } else if (argument.rfind(JobsOption + "=", 0) == 0) {
            options.Jobs = ReadCount(JobsOption, argument.substr(JobsOption.size() + 1));
        } else if (argument == OutputDirOption || argument == "-o") {
            if (at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs a folder");
            options.OutputFolder = arguments[++at];
            folderGiven = true;
        } else if (argument.rfind(OutputDirOption + "=", 0) == 0) {
            options.OutputFolder = argument.substr(OutputDirOption.size() + 1);
            folderGiven = true;
        } else {
            throw std::invalid_argument("unknown option " + argument);
        }
    }
    // Reached through "--output-dir=" or "-o ''".
    if (folderGiven && options.OutputFolder.empty()) throw std::invalid_argument("--output-dir needs a folder");
    if (folderGiven && options.ValueAt) throw std::invalid_argument("--value-at writes no JPEG: drop --output-dir");
    if (options.Values && options.Format != TOutputFormat::GeoTiff)
        throw std::invalid_argument("--values writes a GeoTIFF: add --format geotiff");
    // The format is compared with the Jpeg default, so an explicit "--format jpeg" cannot be told
    // apart from none and passes.
    if (options.ValueAt && (options.Format != TOutputFormat::Jpeg || options.Values))
        throw std::invalid_argument("--value-at writes no picture: drop --format and --values");
    // animationTuned was set by ReadAnimationOption for --fps, --zoom or --quality only.
    if (options.AnimationOutput.empty() && animationTuned)
        throw std::invalid_argument("--fps, --zoom and --quality are the animation's: give --animate OUT.mp4");
    if (!options.AnimationOutput.empty() && (folderGiven || options.ValueAt))
        throw std::invalid_argument("--animate writes one MP4: drop --output-dir and --value-at");
    if (!options.AnimationOutput.empty() && (options.Format != TOutputFormat::Jpeg || options.Values))
        throw std::invalid_argument("--animate writes one MP4: drop --format and --values");
    // --product truecolour sets TrueColour, so it also allows --full-resolution.
    if (options.FullResolution && !options.TrueColour)
        throw std::invalid_argument("--full-resolution is for --true-colour");
    if (!options.Product.empty() && (options.TrueColour || !options.Enhancement.empty() || options.ValueAt ||
                                      options.BandFromFile))
        throw std::invalid_argument("--product makes one product from the bands the names give: drop --true-colour, "
                                    "--enhance, --value-at and --band-from-file");
    if (options.TrueColour && (options.ValueAt || options.BandFromFile))
        throw std::invalid_argument("--true-colour takes the bands from the names: drop --value-at and --band-from-file");
    if (!options.Enhancement.empty() && (options.TrueColour || options.ValueAt))
        throw std::invalid_argument("--enhance makes its own pictures: drop --true-colour and --value-at");
    if ((options.TrueColour || !options.Enhancement.empty() || !options.Product.empty()) && options.Values)
        throw std::invalid_argument("--true-colour, --enhance and --product write pictures: drop --values");
    // The check is against the defaults, so an explicit "--zoom 1:1" passes with a product.
    if ((options.TrueColour || !options.Enhancement.empty() || !options.Product.empty()) &&
        (options.ZoomOut != 1 || options.StretchMaximum != 0))
        throw std::invalid_argument("--zoom and --stretch-maximum are for grey pictures: drop them for a product");
    if (options.Legend) {
        // The name is chosen in this order: the composite first, then "truecolour", then the
        // enhancement, matching the priority ModeOf gives them.
        const TProduct* product = FindProduct(!options.Product.empty() ? options.Product
                                              : options.TrueColour     ? std::string("truecolour")
                                                                       : options.Enhancement);
        if (product == nullptr || !HasLegend(*product))
            throw std::invalid_argument("--legend is for the enhancements, true colour and the composites but day-night");
        // Both the animation and the GeoTIFF refuse a legend, even for a product that has one.
        if (options.Format == TOutputFormat::GeoTiff || !options.AnimationOutput.empty())
            throw std::invalid_argument("--legend goes under a JPEG or PNG: drop --format geotiff and --animate");
    }
    CheckMapOptions(options);
    // Skipped for --help and --version, so the help still prints when the archive options are
    // incomplete.
    if (!options.ShowHelp && !options.ShowVersion) {
        // The bands a product needs are the ones to fetch when --bands does not name them.
        const TProduct* product = FindProduct(!options.Product.empty() ? options.Product
                                              : options.TrueColour     ? std::string("truecolour")
                                                                       : options.Enhancement);
        // The product's own bands are passed so the archive check can fetch them when --bands
        // names none; without a product the list is empty.
        CheckArchiveRequest(options.Archive, product != nullptr ? product->Bands : std::vector<int>{});
    }
    // Inputs are needed only when no archive fetch will supply them; --help or --version alone is
    // a complete call.
    if (options.Inputs.empty() && !options.Archive.FromArchive && !options.ShowHelp && !options.ShowVersion)
        throw std::invalid_argument("no input file");
    return options;
}

std::string ConvertUsage() {
    // The first literal is wrapped in std::string so the later `+` joins strings rather than
    // adding pointers. The adjacent literals that follow merge into one literal before
    // ArchiveUsage() is spliced in.
    return std::string("Usage: skyvane-convert [OPTIONS] FILE...\n"
           "       skyvane-convert --from-archive --satellite SAT --sector S --bands LIST\n"
           "                       (--latest | --start TIME [--end TIME]) [--list] [OPTIONS]\n") +
           "Converts GOES ABI Level-1b radiance NetCDF files into pictures: by default 8-bit greyscale\n"
           "JPEGs, one per file, the same picture the skyvane window shows and saves (infrared bands\n"
           "7 to 16 calibrated to brightness temperature, cold cloud white; the other bands\n"
           "stretched); with --product, the infrared enhancements, true colour and the RGB composites\n"
           "forecasters use, one per scan; as JPEG, PNG or GeoTIFF, or one MP4 of many files.\n"
           "\n"
           "Each JPEG is written beside its input with the extension replaced by .jpg.\n"
           "\n"
           "Options:\n"
           "  -o, --output-dir DIR  write the JPEGs into DIR, under the input's bare name; DIR is\n"
           "                        made when missing, with every missing folder above it\n"
           "      --band-from-file  for a name that gives no band (Mode-6, CONUS and mesoscale\n"
           "                        names), take the band from the file's band_id variable;\n"
           "                        a full-disk Mode-3 name (OR_ABI-L1b-RadF-M3Cnn) still wins\n"
           "      --value-at LAT,LON\n"
           "                        convert nothing: print for each file the pixel nearest that\n"
           "                        point (degrees north and east): its column, row and count, its\n"
           "                        brightness temperature (infrared bands) or its radiance and\n"
           "                        reflectance factor, and its latitude and longitude; a point\n"
           "                        off the Earth or outside the picture fails that file; spaces\n"
           "                        around the comma are allowed (\"38.5, -122.7\")\n"
           "      --format FORMAT   jpeg (the default), geotiff or png; the output takes the\n"
           "                        extension .jpg, .tif or .png. A GeoTIFF is tiled and deflated\n"
           "                        with reduced copies, placed on the file's fixed grid\n"
           "                        (+proj=geos, sweep x), with band, time and units; it holds the\n"
           "                        JPEG's greys (0: no data), as the PNG does, losslessly\n"
           "      --map LAYERS      map lines on the picture: any of coast, borders, states,\n"
           "                        lakes, rivers and grid[=N] (a latitude/longitude grid every\n"
           "                        N degrees, 10 unless given), separated by commas\n"
           "      --map-colour C    the lines' colour: white, yellow (the default), black, red,\n"
           "                        green, blue, cyan, magenta, grey or #rrggbb; a grey picture\n"
           "                        draws them in the colour's luminance\n"
           "      --map-data DIR    the folder of GMT's GSHHG and DCW files (default: the\n"
           "                        system's gmt-gshhg and gmt-dcw folders)\n"
           "      --values          with --format geotiff: 32-bit float values instead of greys:\n"
           "                        kelvin for infrared bands (the file's Planck coefficients),\n"
           "                        the reflectance factor where the file has kappa0, else the\n"
           "                        radiance; NaN for no data\n"
           "      --animate OUT.mp4 write one H.264 animation of all the files instead of JPEGs: the\n"
           "                        frames in the order of their scan start, one product and one\n"
           "                        size, visible bands under one stretch for all frames\n"
           "      --fps N           the animation's frames per second (default 10)\n"
           "      --zoom 1:N        each frame the mean of N x N pixels (default 1:1); an odd\n"
           "                        width or height loses its last column or row\n"
           "      --quality N       the animation's quality, 1 to 100 (default 80)\n"
           "      --stretch-maximum N\n"
           "                        stretch visible bands to count N, as --animate prints it, so\n"
           "                        that each JPEG shows what its frame shows\n"
           "      --true-colour     group the files by scan (satellite, sector and scan start from\n"
           "                        the names) and write one colour JPEG per scan of bands 1, 2\n"
           "                        and 3, named ..._TrueColour_..._sSCANSTART.jpg, on the 1 km grid\n"
           "                        (band 2 as the mean of each 2 x 2 block); scans that lack a\n"
           "                        band are named\n"
           "      --full-resolution with --true-colour: on band 2's 0.5 km grid, bands 1 and 3\n"
           "                        replicated 2 x 2\n"
           "      --enhance NAME    write each infrared file (bands 7 to 16) as a colour JPEG\n"
           "                        through the enhancement NAME, from the file's own calibration:\n"
           "                        bd (the Dvorak hurricane curve's grey shades) or clouds\n"
           "                        (satpy's colorized_ir_clouds: Spectral below 253 K, greys above);\n"
           "                        the JPEG's name ends in _DvorakBD.jpg or _ColourClouds.jpg\n"
           "      --product NAME    the picture to make: grey (the default), bd, clouds (as --enhance),\n"
           "                        truecolour (as --true-colour), or a composite of one scan's\n"
           "                        bands, as satpy 0.39 defines it (composites/abi.yaml and\n"
           "                        enhancements/generic.yaml), on the coarsest band's grid:\n"
           "                        airmass (8-10, 12-13, 8), dust (15-13, 14-11, 13),\n"
           "                        night-microphysics (15-13, 13-7, 13), fire-temperature\n"
           "                        (7, 6, 5), day-cloud-phase (13, 2, 5 sun-corrected),\n"
           "                        natural-colour (5, 3, 2 sun-corrected), day-night (true colour\n"
           "                        by day, band 13 grey by night, blended between 80 and 90 degrees\n"
           "                        of solar zenith). Named ..._AirMass_..._sSCANSTART.jpg and so on;\n"
           "                        with --format png an RGB PNG, with --format geotiff an RGB\n"
           "                        GeoTIFF with an alpha band for no data; with --animate OUT.mp4\n"
           "                        one MP4 of the scans in the order of their scan start\n"
           "      --legend          under a product's JPEG or PNG, a colour bar per channel with\n"
           "                        the values it stands for (kelvin, or reflectance in percent)\n"
           "      --threads N       spread each file's conversion over N threads (default: the\n"
           "                        processors this process may use, or SKYVANE_THREADS)\n"
           "      --jobs N          convert up to N files at once, each on its share of the\n"
           "                        threads (default: as many as the processors and the memory\n"
           "                        allow); the lines still come in the order of the files\n"
           "  -q, --quiet           print failures only\n"
           "  -h, --help            print this help and exit\n"
           "      --version         print the version and exit\n"
           "  --                    end of options: every later argument is a file\n"
           "\n" +
           ArchiveUsage() +
           "\n"
           "A line per file goes to standard error; on a terminal a progress line follows the batch.\n"
           "With --value-at the readings go to standard output, one line per file, and failures to\n"
           "standard error.\n"
           "Exit status: 0 when every file was converted (or read), 1 when any failed, 2 for a usage\n"
           "error.\n";
}
