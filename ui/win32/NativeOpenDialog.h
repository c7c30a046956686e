#pragma once

// The system's file-open dialog (GetOpenFileNameW), in plain types for the pieces' side.

#include <string>
#include <utility>
#include <vector>

#include "ui/win32/NativeWindow.h"

// `filters` as pairs of a name and a pattern; "*" stands for every file. Gives the chosen path in
// UTF-8, empty when cancelled.
std::string NativeChooseFileToOpen(TWindowHandle owner, const std::string& title, const std::string& folder,
                                   const std::vector<std::pair<std::string, std::string>>& filters);
