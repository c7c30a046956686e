#include "convert/ConvertOptions.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "system/ThreadCount.h"

namespace {

const std::string OutputDirOption = "--output-dir";
const std::string ValueAtOption = "--value-at";
const std::string ThreadsOption = "--threads";
const std::string JobsOption = "--jobs";

// A count of threads or jobs, from 1 to MostThreads.
int ReadCount(const std::string& option, const std::string& text) {
    int count = 0;
    if (!ReadThreadCount(text, count))
        throw std::invalid_argument(option + " needs a whole number from 1 to " + std::to_string(MostThreads) +
                                    "; not \"" + text + "\"");
    return count;
}

// One decimal number and nothing else.
bool ReadDecimal(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// "LAT,LON" in degrees, north and east positive.
void ReadPoint(const std::string& text, TConvertOptions& options) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || !ReadDecimal(text.substr(0, comma), options.Latitude) ||
        !ReadDecimal(text.substr(comma + 1), options.Longitude))
        throw std::invalid_argument(ValueAtOption + " needs LAT,LON in degrees, such as 36.5,-121.2; not \"" +
                                    text + "\"");
    if (std::fabs(options.Latitude) > 90 || std::fabs(options.Longitude) > 180)
        throw std::invalid_argument(ValueAtOption + " " + text +
                                    ": the latitude lies within -90..90 and the longitude within -180..180");
    options.ValueAt = true;
}

}  // namespace

TConvertOptions ParseConvertOptions(const std::vector<std::string>& arguments) {
    TConvertOptions options;
    bool optionsEnded = false;
    bool folderGiven = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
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
        } else if (argument == ValueAtOption) {
            if (at + 1 == arguments.size()) throw std::invalid_argument(argument + " needs LAT,LON");
            ReadPoint(arguments[++at], options);
        } else if (argument.rfind(ValueAtOption + "=", 0) == 0) {
            ReadPoint(argument.substr(ValueAtOption.size() + 1), options);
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
    if (folderGiven && options.OutputFolder.empty()) throw std::invalid_argument("--output-dir needs a folder");
    if (folderGiven && options.ValueAt) throw std::invalid_argument("--value-at writes no JPEG: drop --output-dir");
    if (options.Inputs.empty() && !options.ShowHelp && !options.ShowVersion)
        throw std::invalid_argument("no input file");
    return options;
}

std::string ConvertUsage() {
    return "Usage: skyvane-convert [OPTIONS] FILE...\n"
           "Converts GOES ABI Level-1b radiance NetCDF files into 8-bit greyscale JPEGs, one per file,\n"
           "the same picture the skyvane window shows and saves. Infrared bands (7 to 16) are\n"
           "calibrated to brightness temperature, cold cloud white; the other bands are stretched.\n"
           "\n"
           "Each JPEG is written beside its input with the extension replaced by .jpg.\n"
           "\n"
           "Options:\n"
           "  -o, --output-dir DIR  write the JPEGs into DIR, under the input's bare name\n"
           "      --band-from-file  for a name that gives no band (Mode-6, CONUS and mesoscale\n"
           "                        names), take the band from the file's band_id variable;\n"
           "                        a full-disk Mode-3 name (OR_ABI-L1b-RadF-M3Cnn) still wins\n"
           "      --value-at LAT,LON\n"
           "                        convert nothing: print for each file the pixel nearest that\n"
           "                        point (degrees north and east): its column, row and count, its\n"
           "                        brightness temperature (infrared bands) or its radiance and\n"
           "                        reflectance factor, and its latitude and longitude; a point\n"
           "                        off the Earth or outside the picture fails that file\n"
           "      --threads N       spread each file's conversion over N threads (default: the\n"
           "                        processors this process may use, or SKYVANE_THREADS)\n"
           "      --jobs N          convert up to N files at once, each on its share of the\n"
           "                        threads (default: as many as the processors and the memory\n"
           "                        allow); the lines still come in the order of the files\n"
           "  -q, --quiet           print failures only\n"
           "  -h, --help            print this help and exit\n"
           "      --version         print the version and exit\n"
           "  --                    end of options: every later argument is a file\n"
           "\n"
           "A line per file goes to standard error; on a terminal a progress line follows the batch.\n"
           "With --value-at the readings go to standard output, one line per file, and failures to\n"
           "standard error.\n"
           "Exit status: 0 when every file was converted (or read), 1 when any failed, 2 for a usage\n"
           "error.\n";
}
