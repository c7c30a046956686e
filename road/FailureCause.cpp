#include "road/FailureCause.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "system/FileSystem.h"
#include "system/Paths.h"

const char* const LibraryCrashedMessage = "the NetCDF library crashed on this file: it is damaged";

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// NetCDF files begin with the classic signature or, for netCDF-4, with HDF5's.
bool HasNetCDFSignature(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char start[8] = {};
    file.read(start, sizeof start);
    const auto length = file.gcount();
    if (length >= 4 && std::memcmp(start, "CDF", 3) == 0 && (start[3] == 1 || start[3] == 2 || start[3] == 5))
        return true;
    return length == 8 && std::memcmp(start, "\x89HDF\r\n\x1a\n", 8) == 0;
}

}  // namespace

std::string WhyNotPinned(TPinnedFile::TResult result, int error) {
    switch (result) {
    case TPinnedFile::TResult::Opened: return {};
    case TPinnedFile::TResult::NoSuchFile: return "no such file";
    case TPinnedFile::TResult::Folder: return "it is a folder, not a file";
    case TPinnedFile::TResult::NotRegular: return "not a regular file (a FIFO, a device or a socket)";
    case TPinnedFile::TResult::NoPermission: return "permission denied";
    case TPinnedFile::TResult::Failed: break;
    }
    return SystemReason(error);
}

std::string WhyUnreadable(const std::string& path) {
    TPinnedFile file;
    const TPinnedFile::TResult result = file.Open(path);
    return WhyNotPinned(result, errno);
}

std::string WhyNotOpened(const std::string& path, TProbeResult probe, const std::string& libraryReason) {
    // A limit is no crash: the probe says which limit.
    if (probe == TProbeResult::LimitHit && !libraryReason.empty()) return libraryReason;
    if (LibraryCrashed(probe)) return LibraryCrashedMessage;
    if (probe == TProbeResult::Outside || probe == TProbeResult::Missing || probe == TProbeResult::Damaged)
        return libraryReason;
    if (TooLongForLibraries(path)) return "the path is too long for the NetCDF library (at most 259 characters)";
    if (!HasNetCDFSignature(path)) return "not a NetCDF file";
    return "the NetCDF library cannot open it: " + libraryReason;
}

std::string WhyNotWritable(const std::string& output) {
    const std::string folder = FolderOf(output);
    TFileStatus status;
    if (!ReadFileStatus(folder, status)) return folder + ": " + SystemReason(errno);
    if (status.kind != TFileKind::Folder) return folder + ": " + SystemReason(ENOTDIR);
    if (!MayWriteInto(folder)) return folder + ": " + SystemReason(errno);
    // The status follows a symbolic link: a link to a folder is refused like the folder itself.
    if (ReadFileStatus(output, status)) {
        if (status.kind == TFileKind::Folder) return output + ": " + SystemReason(EISDIR);
        if (!MayWrite(output)) return output + ": " + SystemReason(errno);
    }
    return {};
}

std::string WhyWriteFailed(const std::string& output, int error) {
    std::string reason = WhyNotWritable(output);
    if (reason.empty()) reason = output + ": " + (error != 0 ? SystemReason(error) : "write failed");
    return reason;
}

std::string WriteFailureCause(const std::string& output, int error) {
    return "the output cannot be written: " + WhyWriteFailed(output, error);
}

std::string FolderFailureCause(const std::string& folder, int error) {
    return "the output cannot be written: " + folder + ": " + SystemReason(error);
}

std::string EmptyImageCause(int width, int height) {
    return "the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

std::string OutOfMemoryCause(int width, int height) {
    return "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " picture";
}

std::string WhyNoJpegHolds(int width, int height) {
    constexpr int Largest = 65500;
    if (width > Largest)
        return "the picture is too wide for JPEG: " + std::to_string(width) + " pixels across, " +
               std::to_string(Largest) + " at most";
    if (height > Largest)
        return "the picture is too tall for JPEG: " + std::to_string(height) + " rows, " + std::to_string(Largest) +
               " at most";
    return {};
}

std::string ReplacesInputCause(const std::string& output) { return "the JPEG would replace the input " + output; }
