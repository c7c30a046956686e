#pragma once

#include <cstdint>
#include <string>

// What a download cache asks of the system: where the user's cache lies, folders made on the way,
// files written at any offset, renamed into place and removed. Failures leave the reason in errno.

// The value of the environment variable `name`; false when it is unset or empty.
bool EnvironmentValue(const std::string& name, std::string& value);

// The user's cache folder for Skyvane: $XDG_CACHE_HOME/skyvane, else ~/.cache/skyvane; on Windows
// %LOCALAPPDATA%\skyvane\cache. Empty when the environment names none.
std::string UserCacheFolder();

// Makes `folder` and every folder above it that is missing; true when it exists afterwards.
bool MakeFolders(const std::string& folder);

// Renames `from` to `to`, replacing a file there, in one step.
bool MoveOver(const std::string& from, const std::string& to);

// Removes the file; true also when there was none.
bool RemoveFile(const std::string& path);

// The whole of a small file (at most `limit` bytes; a longer one fails).
bool ReadSmallFile(const std::string& path, std::string& text, std::size_t limit);

// Writes `text` as the whole of `path`: to a temporary beside it, then renamed over it, so that a
// reader sees the old text or the new, never a part.
bool WriteSmallFile(const std::string& path, const std::string& text);

// A file written and read at given offsets, from several threads or transfers at once.
class TOffsetFile {
public:
    TOffsetFile() = default;
    ~TOffsetFile();
    TOffsetFile(const TOffsetFile&) = delete;
    TOffsetFile& operator=(const TOffsetFile&) = delete;

    // Opens `path` to read and write, making it when missing (never truncating it).
    bool Open(const std::string& path);
    bool IsOpen() const;
    bool WriteAt(uint64_t offset, const void* data, std::size_t bytes);
    // Reads up to `bytes`; the count read, or -1.
    int64_t ReadAt(uint64_t offset, void* data, std::size_t bytes);
    // The file's length, or -1.
    int64_t Length();
    bool Resize(uint64_t length);
    // Flushes the written bytes to the disk.
    bool Sync();
    bool Close();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};
