#pragma once

#include <string>

// The parts of a path the program names: '/' separates folders, and a path without one lies in
// the current folder.

// The text after the last '/': the bare file name.
inline std::string BareName(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that holds `path`: "." for a bare name, "/" for a name right under the root.
inline std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
