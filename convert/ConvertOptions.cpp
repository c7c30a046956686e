#include "convert/ConvertOptions.h"

#include <stdexcept>

namespace {

const std::string OutputDirOption = "--output-dir";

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
           "  -q, --quiet           print failures only\n"
           "  -h, --help            print this help and exit\n"
           "      --version         print the version and exit\n"
           "  --                    end of options: every later argument is a file\n"
           "\n"
           "A line per file goes to standard error; on a terminal a progress line follows the batch.\n"
           "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage error.\n";
}
