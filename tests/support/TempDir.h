#pragma once

#include <set>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. Each test that writes files makes its own.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Whole-file helpers for tests.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names of the entries in a folder, to see that nothing was left behind.
std::set<std::string> FileNamesIn(const std::string& folder);
