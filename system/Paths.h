#pragma once

#include <string>

// The parts of a path the program names: a separator ('/', and on Windows '\' too) separates
// folders, and a path without one lies in the current folder.

bool IsPathSeparator(char character);

// Where the last separator of `path` stands, or npos.
inline std::string::size_type LastSeparator(const std::string& path) {
    for (std::string::size_type position = path.size(); position > 0; --position)
        if (IsPathSeparator(path[position - 1])) return position - 1;
    return std::string::npos;
}

// The text after the last separator: the bare file name.
inline std::string BareName(const std::string& path) {
    const std::string::size_type slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that holds `path`: "." for a bare name, the root itself for a name right under it.
inline std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}
