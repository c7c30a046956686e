#include <cerrno>
#include <string>
#include <vector>

#include "system/FileSystem.h"
#include "system/Paths.h"

namespace {

bool IsFolder(const std::string& path) {
    TFileStatus status;
    return ReadFileStatus(path, status) && status.kind == TFileKind::Folder;
}

}  // namespace

bool MakeFolders(const std::string& folder, std::string& failed) {
    std::string path = folder;
    while (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();
    // Every level from the whole path upwards, until one that is there: the roots, drives and
    // network shares above it are never made, only looked at.
    std::vector<std::string> missing;
    while (!path.empty()) {
        TFileStatus status;
        if (ReadFileStatus(path, status)) {
            if (status.kind == TFileKind::Folder) break;
            failed = missing.empty() ? path : missing.back();
            errno = ENOTDIR;
            return false;
        }
        missing.push_back(path);
        const std::string::size_type slash = LastSeparator(path);
        if (slash == std::string::npos) break;
        path.erase(slash);
        while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        // Another process may make the same folder meanwhile.
        if (!MakeFolder(*level) && !(errno == EEXIST && IsFolder(*level))) {
            failed = *level;
            return false;
        }
    }
    return true;
}
