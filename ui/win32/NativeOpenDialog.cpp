/*
 * Shows the system's file-open dialog for one existing file and gives its UTF-8 path. The filters
 * become the dialog's NUL-separated list, the start folder gets backslashes, and a large buffer
 * receives the chosen path.
 */
#include "ui/win32/NativeOpenDialog.h"

#include <windows.h>
#include <commdlg.h>

#include "system/windows/Wide.h"

std::string NativeChooseFileToOpen(TWindowHandle owner, const std::string& title, const std::string& folder,
                                   const std::vector<std::pair<std::string, std::string>>& filters) {
    // Pairs of a name and a pattern, each ended by a NUL, the list by one more.
    std::wstring filterList;
    for (const auto& [name, pattern] : filters) {
        // An entry shows as, for example, "Images (*.png)"; a "*" pattern becomes "*.*" only in
        // the filter, its shown name keeping "*".
        filterList += Widen(name + " (" + pattern + ")");
        filterList += L'\0';
        filterList += Widen(pattern == "*" ? "*.*" : pattern);
        filterList += L'\0';
    }
    filterList += L'\0';
    const std::wstring wideTitle = Widen(title);
    std::wstring start = Widen(folder);
    for (wchar_t& c : start)
        if (c == L'/') c = L'\\';
    // Room for the longest path the wide calls take.
    std::wstring chosen(32768, L'\0');
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = static_cast<HWND>(owner);
    request.lpstrFilter = filterList.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = chosen.data();
    request.nMaxFile = static_cast<DWORD>(chosen.size());
    request.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    request.lpstrTitle = wideTitle.c_str();
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // A cancel and any failure of the dialog both give the empty string.
    if (!::GetOpenFileNameW(&request)) return {};
    // The buffer holds the path followed by NULs, and cutting at the first leaves the path alone.
    chosen.resize(chosen.find(L'\0'));
    return Narrow(chosen);
}
