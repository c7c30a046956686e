#pragma once

#include <string>

#include "platform/graphics.h"

// Writes an 8-bit (grey levels, palette ignored) or 24-bit bitmap to a JPEG file at the given
// quality, with the comment, the same way up as the picture is shown. Greyscale asks for a
// one-channel file and is honoured for 8-bit bitmaps only. Returns true; every failure raises
// EWriteError "Error writing JPEG to file", and a failed write leaves no new file behind.
bool SaveBitmapAsJPEG(TBitmap& Bitmap, const std::string& FileName, int Quality,
                      const std::string& Comment, bool Greyscale);
