#pragma once

#include <string>

// The parts of a path the program names: a separator ('/', and on Windows '\' too) separates
// folders, and a path without one lies in the current folder.

bool IsPathSeparator(char character);

// The separator the platform writes: '/' on POSIX, '\\' on Windows.
extern const char PathSeparator;

// Whether `path`, made absolute, is longer than the libraries' narrow file calls take (Windows'
// classic 260 characters); the program's own calls take any length.
bool TooLongForLibraries(const std::string& path);

// `path` as the platform writes it, each separator its own, for what the program prints.
inline std::string WithPathSeparators(std::string path) {
    for (char& character : path)
        if (IsPathSeparator(character)) character = PathSeparator;
    return path;
}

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
