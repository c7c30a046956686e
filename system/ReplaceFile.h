#pragma once

#include <cstdio>
#include <string>

// A new file that takes the place of a target only once it is complete. It is made in the
// target's folder as an unnamed file (Linux's O_TMPFILE) that gets a name only when Commit links
// it in, so that nothing of it outlives a process killed part way. Where the system has no unnamed
// files (Windows, some file systems), it is made under a hidden name no one can guess or plant
// beforehand and removed again unless Commit moved it over the target. Either way a failed write
// leaves no partial file and never harms the file that was there.
//
// A target that the user may not write is never replaced, nor one that is or leads to a folder:
// Create refuses them.
class TReplacementFile {
public:
    // How the file is made: the unnamed way where the file system allows it, else the named one.
    enum class TWay { Unnamed, Named };

    TReplacementFile() = default;
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Makes the file in the target's folder; false (with errno set) when it cannot, or when the
    // target is an existing regular file that is write-protected (EACCES) or a folder, or a link to
    // one (EISDIR). `allowUnnamed` false
    // takes the named way even where the unnamed one is possible.
    bool Create(const std::string& target, bool allowUnnamed = true);
    std::FILE* File() const { return file_; }
    TWay Way() const { return unnamed_ ? TWay::Unnamed : TWay::Named; }

    // Flushes the file to disk, gives it the mode a newly created file would have (or the
    // permission bits of the regular file it replaces, never set-user-id, set-group-id or sticky)
    // and puts it in the target's place.
    bool Commit(const std::string& target);

private:
    bool CommitUnnamed(const std::string& target);

    std::string folder_;
    std::string path_;  // the named way's hidden file, until it is renamed
    std::FILE* file_ = nullptr;
    bool unnamed_ = false;
};
