#pragma once

// The platform's own dialog for choosing one existing file to open: QFileDialog with Qt,
// GetOpenFileNameW on Win32. Shared code never sees either.

#include <string>
#include <vector>

#include "ui/Widgets.h"

// One entry of the dialog's type list: "NetCDF files" with "*.nc"; "*" takes every file.
struct TFileFilter {
    std::string Name;
    std::string Pattern;
};

// Shows the dialog over `owner` and waits for the user: `title`, starting in `folder` (empty: the
// platform's own choice), with `filters` in order, the first selected. Gives the chosen path
// (UTF-8 on Windows, the file system's bytes on Linux), or empty when the user cancelled.
std::string ChooseFileToOpen(TForm& owner, const std::string& title, const std::string& folder,
                             const std::vector<TFileFilter>& filters);
