#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the program asks the file system about a path, and the hints it gives it; every call
// follows symbolic links. Failures leave the system's reason in errno.

enum class TFileKind { Regular, Folder, Other };

struct TFileStatus {
    TFileKind kind = TFileKind::Other;
    uint64_t bytes = 0;
    // Together they name one file, whatever name it is reached by.
    uint64_t volume = 0;
    uint64_t identity = 0;
};

bool ReadFileStatus(const std::string& path, TFileStatus& status);

// Whether the user may replace or rewrite the file at `path`.
bool MayWrite(const std::string& path);
// Whether the user may make files in `folder`.
bool MayWriteInto(const std::string& folder);

// Makes one folder, its parent already there; false, with EEXIST among the reasons, when it is not
// made.
bool MakeFolder(const std::string& folder);
// Makes `folder` and every folder above it that is missing, as `mkdir -p` does. On failure gives
// false, the level that could not be made (or is no folder) in `failed` and the reason in errno.
bool MakeFolders(const std::string& folder, std::string& failed);

// Whether two paths lead to one file; two paths that cannot both be looked at are compared as text.
bool SameFile(const std::string& first, const std::string& second);

// Asks the system to start writing `bytes` from `offset` of `file` to disk now, without waiting:
// only a hint, the sync once the file is complete is what counts.
void StartWriteBack(std::FILE* file, uint64_t offset, uint64_t bytes);

// 64-bit positions and sizes of an open file, whatever the C runtime's own offsets hold. Seek takes
// SEEK_SET, SEEK_CUR or SEEK_END; Tell gives -1 on failure.
bool SeekFile(std::FILE* file, int64_t offset, int whence);
int64_t TellFile(std::FILE* file);
bool TruncateFile(std::FILE* file, int64_t size);

// Whether `file` is shown on a terminal (a console), where a line may be redrawn.
bool IsTerminal(std::FILE* file);
