#pragma once

// The wide form of a path for the system's file calls: a path too long for the classic limit goes
// in its "\\?\" form, made absolute first, which takes a path of any length.

#include <string>

#include "system/windows/Wide.h"

inline std::wstring LongPath(const std::string& path) {
    std::wstring wide = Widen(path);
    // Folders must leave room for an 8.3 name under the classic limit.
    constexpr std::size_t Classic = MAX_PATH - 12;
    if (wide.size() < Classic || wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0)
        return wide;
    const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return wide;
    full.resize(written);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
