/*
 * Lists a folder's entry names, without "." and "..", in the order readdir returns them.
 */
#include "system/FolderListing.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return false;
    // readdir returns null both at the end and on error, so errno is cleared first to tell the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return error == 0;
}
