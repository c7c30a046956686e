/*
 * Derives output file names and places from input paths: swapping an extension, adding a product
 * word, condensing an ABI band file name into a true-colour name, and putting a name in a folder
 * or beside another file.
 */
#include "formats/OutputNames.h"

#include <cctype>
#include <cstring>

#include "system/Paths.h"

std::string PictureName(const std::string& input, const std::string& extension) {
    const size_t slash = LastSeparator(input);
    const size_t dot = input.rfind('.');
    std::string result = input;
    // A dot counts only when it comes after the last separator: "a/b.nc" with ".jpg" gives
    // "a/b.jpg", while "dir.v2/scan" keeps its whole name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) result.erase(dot);
    return result + extension;
}

std::string EnhancedName(const std::string& input, const std::string& productWord) {
    std::string name = JpegName(input);
    name.erase(name.size() - 4);
    return name + "_" + productWord + ".jpg";
}

std::string TrueColourName(const std::string& bandFileName) {
    const std::string& name = bandFileName;
    std::string upper = name;
    for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    // "-M6C02_G17_s20193351027275...": keep "-M6", put the product word for "C02", end after the scan start.
    const size_t mode = upper.find("-M", std::strlen("OR_ABI-L1B-RAD"));
    const size_t start = upper.find("_S", mode);
    // Searching the upper-cased copy matches either case. Without both markers, or without 14
    // characters after "_S", the plain JPEG name is used.
    if (mode == std::string::npos || start == std::string::npos || start + 16 > name.size()) return JpegName(name);
    // Keeps everything up to "-M6", drops the three channel characters, and keeps the rest up to
    // the end of the scan start field.
    return name.substr(0, mode + 3) + "_TrueColour" + name.substr(mode + 6, start + 16 - (mode + 6)) + ".jpg";
}

std::string PlaceOutput(const std::string& name, const std::string& folder, const std::string& beside) {
    if (!folder.empty()) {
        const std::string separator = IsPathSeparator(folder.back()) ? "" : std::string(1, PathSeparator);
        return folder + separator + BareName(name);
    }
    if (beside.empty() || LastSeparator(name) != std::string::npos) return name;
    const size_t slash = LastSeparator(beside);
    // Example: name "x.jpg" beside "data/in.nc" becomes "data/x.jpg".
    return slash == std::string::npos ? name : beside.substr(0, slash + 1) + name;
}
