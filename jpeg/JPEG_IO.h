#pragma once

#include <string>

#include "platform/Graphics.h"
#include "ijl/IJLRows.h"

// Writes an 8-bit (grey levels, palette ignored) or 24-bit bitmap to a JPEG file at the given
// quality, with the comment, the same way up as the picture is shown. Greyscale asks for a
// one-channel file and is honoured for 8-bit bitmaps only. Returns true; every failure raises
// EWriteError "Error writing JPEG to file", and a failed write leaves no new file behind.
bool SaveBitmapAsJPEG(TBitmap& Bitmap, const std::string& FileName, int Quality,
                      const std::string& Comment, bool Greyscale);

// The same file SaveBitmapAsJPEG writes for an 8-bit bitmap of these grey rows (Greyscale false),
// with the rows taken one at a time from `Rows` instead of from a bitmap. A source that stops the
// write, like every failure, raises EWriteError and leaves no new file.
bool SaveGreyRowsAsJPEG(int Width, int Height, const IjlRowSource& Rows, const std::string& FileName,
                        int Quality, const std::string& Comment);
// The same with rows made on request, in any order and on two threads (see ijl_rows.h).
bool SaveMadeGreyRowsAsJPEG(int Width, int Height, const IjlRowMaker& Rows, const std::string& FileName,
                            int Quality, const std::string& Comment);
