#pragma once

#include <cstdio>
#include <string>

// A new file that takes the place of a target only once it is complete. It is made beside the
// target under a name no one can guess or plant beforehand (mkostemp), and removed again unless
// Commit renamed it over the target: a failed write leaves no partial file and never harms the
// file that was there.
class TReplacementFile {
public:
    TReplacementFile() = default;
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Makes the file in the target's folder; false (with errno set) when it cannot.
    bool Create(const std::string& target);
    std::FILE* File() const { return file_; }

    // Flushes the file to disk, gives it the mode a newly created file would have (or that of
    // the file it replaces) and renames it over the target.
    bool Commit(const std::string& target);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};
