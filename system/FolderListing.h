#pragma once

#include <string>
#include <vector>

// The names (bare, not paths) of the entries in `folder`, without "." and "..", in no particular
// order. False, with errno set, when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);
