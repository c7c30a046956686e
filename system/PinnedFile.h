#pragma once

#include <cstdint>
#include <string>

// An input file opened once and held open, so that the probe, the NetCDF libraries and every later
// read take this very file, whatever happens to its name meanwhile: a name swapped for another
// file between the probe and the open would otherwise reach the libraries unprobed. Only regular
// files are taken: a FIFO or a device would block the open, or deliver what it likes. On Windows
// the file is held without sharing its writing or deleting, so its name cannot be swapped at all.
class TPinnedFile {
public:
    enum class TResult { Opened, NoSuchFile, Folder, NotRegular, NoPermission, Failed };

    TPinnedFile() = default;
    ~TPinnedFile();
    TPinnedFile(TPinnedFile&& other) noexcept;
    TPinnedFile& operator=(TPinnedFile&& other) noexcept;
    TPinnedFile(const TPinnedFile&) = delete;
    TPinnedFile& operator=(const TPinnedFile&) = delete;

    // Opens `path` for reading without waiting on it, following symbolic links, and keeps it only
    // when it is a regular file. On Failed, errno holds the system's reason.
    TResult Open(const std::string& path);
    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }

    // A name that opens this very file, for libraries that take a path: /proc/self/fd/N on Linux,
    // the file's own full name on Windows.
    std::string LibraryPath() const;
    // The same for a child that holds the file as its descriptor `descriptor`.
    static std::string LibraryPathIn(int descriptor);

    // Whether the file is still the one it was when it was opened: the same file of the same volume,
    // with the same size, modification time and change time. One rewritten in place since is not the
    // file that was checked; the modification time can be set back by anyone who may write the
    // file, the change time only by the system. A rename changes the change time as well: where the
    // system tells of each write and each change of times (inotify), a file that saw neither since it
    // was opened is unchanged whatever its change time says.
    bool Unchanged() const;
    // Whether the file has lost its last name: replaced or removed since it was opened. HDF5 opens
    // a file by the name its descriptor shows, so it can no longer open one without a name.
    bool Removed() const;

    // What tells one state of a file from another.
    struct TStamp {
        uint64_t volume = 0;
        uint64_t identity = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        int64_t changedSeconds = 0;
        int64_t changedNanoseconds = 0;
        bool operator==(const TStamp& other) const {
            return volume == other.volume && identity == other.identity && size == other.size &&
                   modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds &&
                   changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
        }
    };
    // The file's state when it was opened: equal stamps are one file, unchanged.
    const TStamp& Stamp() const { return stamp_; }

private:
    // The stamp of the file held as `descriptor`; false when the system cannot tell.
    static bool ReadStamp(int descriptor, TStamp& stamp);

    // Whether anything but a rename touched the file since it was opened, as far as the system tells.
    bool OnlyMoved() const;

    int descriptor_ = -1;
    TStamp stamp_;
    int watch_ = -1;  // the system's notices of writes and changed times, where it gives them
};
