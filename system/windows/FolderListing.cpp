/*
 * Lists a folder's entries by name, leaving out "." and "..", by searching for every name in it.
 */
#include "system/FolderListing.h"

#include "system/windows/Wide.h"

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern = Widen(folder);
    // A separator is added only where none ends the path, so "C:\pics" and "C:\pics\" both search
    // "C:\pics\*".
    if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // No match at all counts as an empty folder.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        SetErrnoFromLastError();
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (::FindNextFileW(search, &found));
    // Read before FindClose can change it.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        ::SetLastError(error);
        SetErrnoFromLastError();
        return false;
    }
    return true;
}
