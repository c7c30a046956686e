/*
 * Groups files by the product fields parsed from their bare names and orders them by scan start.
 * OrderByScanStart sorts any list. ProductFilesBeside lists a file's folder for files of the same
 * product key and extension, then sorts them. SteppedFile and FirstOfAnotherProduct walk such an
 * ordered list.
 */
#include "sequence/ProductSequence.h"

#include <algorithm>
#include <cctype>

#include "goes/ProductName.h"
#include "system/FileSystem.h"
#include "system/FolderListing.h"
#include "system/Paths.h"

namespace {

// product holds fields only when named is true.
struct TEntry {
    std::string path;
    std::string bare;
    bool named = false;
    TProductName product;
};

TEntry EntryOf(const std::string& path) {
    TEntry entry;
    entry.path = path;
    entry.bare = BareName(path);
    entry.named = ParseProductName(entry.bare, entry.product);
    return entry;
}

// The bare name's extension, lower-cased: the JPEGs written beside a product's files share their
// names but are not among them.
std::string ExtensionOf(const std::string& bare) {
    const size_t dot = bare.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : bare.substr(dot);
    // Lower-cased so that "A.NC" and "B.nc" match. A name without a dot gives an empty extension,
    // which every such name shares.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

std::vector<std::string> OrderByScanStart(std::vector<std::string> paths) {
    std::vector<TEntry> entries;
    entries.reserve(paths.size());
    for (const std::string& path : paths) entries.push_back(EntryOf(path));
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        // Named entries sort before unnamed ones. The stable sort keeps equal bare names, such as
        // one name in two folders, in their given order.
        if (a.named != b.named) return a.named;
        if (a.named && a.product.ScanStart != b.product.ScanStart) return a.product.ScanStart < b.product.ScanStart;
        return a.bare < b.bare;
    });
    for (size_t at = 0; at < entries.size(); ++at) paths[at] = std::move(entries[at].path);
    return paths;
}

std::vector<std::string> ProductFilesBeside(const std::string& path) {
    const TEntry self = EntryOf(path);
    if (!self.named) return {path};
    const std::string key = ProductKey(self.product);
    // The folder's files are named as `path` names its own folder, so that `path` is found among them.
    const size_t slash = LastSeparator(path);
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> names;
    if (!ListFolder(FolderOf(path), names)) return {path};
    std::vector<std::string> files{path};
    for (const std::string& name : names) {
        // path was put in first as given, and its own name is skipped here, so it is not added
        // twice.
        if (name == self.bare || ExtensionOf(name) != ExtensionOf(self.bare)) continue;
        TProductName product;
        if (!ParseProductName(name, product) || ProductKey(product) != key) continue;
        TFileStatus status;
        const std::string candidate = prefix + name;
        // Names whose status cannot be read are left out, as are folders and other entries that
        // are not regular files.
        if (ReadFileStatus(candidate, status) && status.kind == TFileKind::Regular) files.push_back(candidate);
    }
    return OrderByScanStart(std::move(files));
}

std::string SteppedFile(const std::vector<std::string>& files, const std::string& path, int steps) {
    const auto found = std::find(files.begin(), files.end(), path);
    if (found == files.end()) return {};
    // For example, with five files and path at index 3, steps 1 gives index 4, while steps 2 gives
    // 5, past the end, so the result is empty.
    const long target = static_cast<long>(found - files.begin()) + steps;
    if (target < 0 || target >= static_cast<long>(files.size())) return {};
    return files[static_cast<size_t>(target)];
}

std::string FirstOfAnotherProduct(const std::vector<std::string>& paths) {
    if (paths.size() < 2) return {};
    const TEntry first = EntryOf(paths.front());
    // An unnamed first path has no product for the second to share.
    if (!first.named) return paths[1];
    const std::string key = ProductKey(first.product);
    for (size_t at = 1; at < paths.size(); ++at) {
        const TEntry entry = EntryOf(paths[at]);
        if (!entry.named || ProductKey(entry.product) != key) return paths[at];
    }
    return {};
}
