/*
 * Sorts files into scans by their names alone: a scan's key joins satellite, sector and scan start
 * but leaves out the band, so the files of different bands of one scan share it. GroupByScan takes
 * paths in order and puts each file into the slot of its band's position in `bands`.
 * FindScanBeside lists the file's folder, keeps the names of the same scan and of an asked-for
 * band, puts `path` first and passes them to GroupByScan, so the scan it returns is the first one.
 */
#include "goes/ScanGrouping.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "system/Paths.h"

namespace {

std::string ScanKey(const TProductName& product) {
    return product.Satellite + "/" + product.Sector + "/" + product.ScanStart;
}

// Joins with commas and a final "and": {1, 2, 3} gives "1, 2 and 3", {5} gives "5", and an empty
// list gives "".
std::string BandList(const std::vector<int>& bands) {
    std::string text;
    for (size_t at = 0; at < bands.size(); ++at) {
        if (at > 0) text += at + 1 == bands.size() ? " and " : ", ";
        text += std::to_string(bands[at]);
    }
    return text;
}

}  // namespace

std::string TScanBands::ScanText() const {
    return Product.Satellite + " " + Product.Sector + " " + ScanStartText(Product);
}

std::vector<int> TScanBands::MissingBands() const {
    std::vector<int> missing;
    // Files holds one entry per entry of Bands, since GroupByScan sizes it that way.
    for (size_t at = 0; at < Bands.size(); ++at)
        if (Files[at].empty()) missing.push_back(Bands[at]);
    return missing;
}

TScanGrouping GroupByScan(const std::vector<std::string>& paths, const std::vector<int>& bands) {
    TScanGrouping grouping;
    for (const std::string& path : paths) {
        TProductName product;
        if (!ParseProductName(BareName(path), product)) {
            grouping.Errors.push_back(path + ": the name does not give the satellite, sector, band and scan start "
                                             "of a GOES ABI Level-1b product");
            continue;
        }
        const auto band = std::find(bands.begin(), bands.end(), product.Band);
        if (band == bands.end()) {
            grouping.Errors.push_back(path + ": band " + std::to_string(product.Band) + " is not one of bands " +
                                      BandList(bands));
            continue;
        }
        // The slot is the band's position in `bands`, not its number: with bands {13, 2}, a band 2
        // file goes to Files[1].
        const size_t slot = static_cast<size_t>(band - bands.begin());
        auto scan = std::find_if(grouping.Scans.begin(), grouping.Scans.end(), [&](const TScanBands& known) {
            return ScanKey(known.Product) == ScanKey(product);
        });
        if (scan == grouping.Scans.end()) {
            TScanBands added;
            added.Product = product;
            added.Bands = bands;
            // Every slot starts empty; Product is the first file's, including that file's Band.
            added.Files.assign(bands.size(), std::string());
            grouping.Scans.push_back(added);
            // push_back may reallocate, so the iterator is taken again from the new end.
            scan = grouping.Scans.end() - 1;
        }
        // The first file of a band keeps its slot; a later one becomes an error and joins no scan.
        if (!scan->Files[slot].empty()) {
            grouping.Errors.push_back(path + ": a second file of band " + std::to_string(product.Band) +
                                      " for the scan " + scan->ScanText() + " (the first is " + scan->Files[slot] +
                                      ")");
            continue;
        }
        scan->Files[slot] = path;
    }
    return grouping;
}

bool FindScanBeside(const std::string& path, const std::vector<int>& bands, TScanBands& scan) {
    TProductName product;
    if (!ParseProductName(BareName(path), product) ||
        std::find(bands.begin(), bands.end(), product.Band) == bands.end())
        return false;
    const std::string folder = FolderOf(path);
    // The folder part of `path`, including the last separator, so each candidate is spelled as
    // `path` is, and prefix + name == path skips the file already placed first.
    const std::string prefix = LastSeparator(path) == std::string::npos ? std::string() : path.substr(0, LastSeparator(path) + 1);
    std::vector<std::string> candidates = {path};
    std::error_code error;
    // With an error_code, a folder that cannot be listed, or that fails partway through, only ends
    // the loop; the candidates then hold what was found so far, at least `path`.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        TProductName other;
        // is_regular_file comes last, so it is asked only about names of the right scan and bands.
        if (prefix + name == path || !ParseProductName(name, other) || ScanKey(other) != ScanKey(product) ||
            std::find(bands.begin(), bands.end(), other.Band) == bands.end() || !entry->is_regular_file(error))
            continue;
        candidates.push_back(prefix + name);
    }
    // The file itself first, then the others by name: a second file of a band is left out.
    std::sort(candidates.begin() + 1, candidates.end());
    // All candidates share one scan key, so the grouping holds at most that one scan, and `path`
    // comes first and wins its band's slot.
    const TScanGrouping grouping = GroupByScan(candidates, bands);
    if (grouping.Scans.empty()) return false;
    scan = grouping.Scans.front();
    return true;
}
