/*
 * Windows path rules: either slash separates, backslash is written, and overlong paths are
 * flagged.
 */
#include "system/Paths.h"

#include "system/windows/Wide.h"

bool IsPathSeparator(char character) { return character == '/' || character == '\\'; }
const char PathSeparator = '\\';

bool TooLongForLibraries(const std::string& path) {
    const std::wstring wide = Widen(path);
    // On zero, the given length plus its terminator is compared.
    const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // The length asked for counts the terminating zero.
    return (length == 0 ? wide.size() + 1 : length) > MAX_PATH;
}
