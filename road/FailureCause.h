#pragma once

#include <string>

#include "netcdf/NetCDFclass.h"
#include "system/PinnedFile.h"
#include "probe/NetCDFProbe.h"

// Why a file could not be converted, in words a user can act on. The converter prints them on the
// file's line and the window shows them under its error message: both front ends find the cause
// here, so a file fails in the same words whichever program met it.

// What the converter says of a file the library crashed on.
extern const char* const LibraryCrashedMessage;

// Why the input cannot be read at all ("no such file", "it is a folder, not a file", ...), or empty
// when it can.
std::string WhyUnreadable(const std::string& path);
// The same in words for what TPinnedFile::Open gave; `error` is errno after it.
std::string WhyNotPinned(TPinnedFile::TResult result, int error);

// Why the library could not open a file that is readable: it crashed on it, the file is no NetCDF
// file at all, or the library's own reason (`libraryReason`, what TNetCDF::LastError gave).
std::string WhyNotOpened(const std::string& path, TProbeResult probe, const std::string& libraryReason);

// The converter's words for an output that would be the input itself, a picture of no size, and
// one too large to hold.
std::string ReplacesInputCause(const std::string& output);
std::string EmptyImageCause(int width, int height);
std::string OutOfMemoryCause(int width, int height);
// Why no JPEG can hold a picture of that size (JPEG's own limit, 65500 pixels each way), or empty
// when one can.
std::string WhyNoJpegHolds(int width, int height);

// Why a JPEG cannot be written at `output`, or empty when nothing stands in the way that the
// system can tell beforehand.
std::string WhyNotWritable(const std::string& output);
// Why the JPEG at `output` could not be written, after the writer failed with `error` (errno at the
// failure, 0 when unknown).
std::string WhyWriteFailed(const std::string& output, int error);
// The same as the converter says it: "the output cannot be written: " and the reason.
std::string WriteFailureCause(const std::string& output, int error);
// The same words for an output folder whose level `folder` could not be made (`error`: errno).
std::string FolderFailureCause(const std::string& folder, int error);
