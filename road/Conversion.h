#pragma once

// The steps of one file's conversion that the window and the converter share: reserve and read
// the samples, give the display bitmap the grey palette and the picture's size, turn the samples
// into grey pixels, and save the JPEG beside the input. Each front end calls them in this order
// and adds its own steps between them; nothing here knows about a window.

#include <cstdint>
#include <string>

#include "netcdf/NetCDFclass.h"
#include "platform/Graphics.h"
#include "ijl/IJLRows.h"
#include "system/Memory.h"
#include "system/PinnedFile.h"
#include "probe/NetCDFProbe.h"
#include "road/DisplayTable.h"

using TSampleBuffer = TZeroedMemory<int16_t>;

// Opens the file for the conversion. Only a regular file is taken, and it is held open so that
// everything after reads this very file. The NetCDF libraries can crash on a damaged file inside
// the open itself, so the probe tries it in a child process first; a file that it could not open,
// that crashed it or ran it out of its limits, or that no probe could look at, counts as one the
// library cannot open and is never opened here. Returns whether the file opened; LastError of
// `netcdf` gives the cause in the words of FailureCause; `probe`, when given, receives what the
// probe said.
bool OpenNetCDF(TNetCDF& netcdf, const std::string& path, TProbeResult* probe = nullptr);

// OpenNetCDF in its two halves, for callers that open files on several threads: the checks and
// the probe, which call no NetCDF library in this process and may run on any thread at once, then
// the library's open.
struct TCheckedFile {
    std::string Path;
    TPinnedFile File;
    TProbeResult Probe = TProbeResult::NotOpened;
    std::string Refusal;  // why the library must not open it; empty when it may
};
TCheckedFile CheckBeforeOpen(const std::string& path);
bool OpenChecked(TNetCDF& netcdf, TCheckedFile checked);

// The grey table the rendering takes: null when the selection built none, so that an infrared band
// without a usable calibration is stretched instead of shown all black.
const uint8_t* BuiltGreyTable(const TNetCDF& netcdf);

// ReadSamples' check of where the data lies, made before the samples' memory is reserved: a picture
// that has samples but whose data the file does not hold, or holds outside itself, raises
// EReadError "Error reading image data" here, and LastError of `netcdf` says why.
void CheckSamplesReadable(TNetCDF& netcdf);

// Room for width x height samples, zeroed, so that nothing of an earlier use of the memory can
// reach the picture; null for an empty picture. EOutOfMemory when it cannot be had.
TSampleBuffer ReserveSamples(int width, int height);

// The 8-bit display bitmap with the grey palette, sized to the picture.
void PrepareDisplayBitmap(TBitmap& bitmap, int width, int height);

// Reads the selected variable into `samples`. A picture that has samples but could not be read
// raises EReadError "Error reading image data": no black or garbage picture is ever rendered.
void ReadSamples(TNetCDF& netcdf, int16_t* samples);

// Builds the display table of the picture (on the stack, for this call only) and fills the
// bitmap with it. Returns which way the band took.
TDisplayWay RenderSamples(uint8_t bandIndex, const int16_t* samples, int width, int height,
                          const uint8_t* greyTable, TBitmap& bitmap);
// RenderSamples for samples needed no more, which it frees: their memory is given back as the
// bitmap fills, so a full disk's samples and picture are never in memory at once.
TDisplayWay RenderAndFreeSamples(uint8_t bandIndex, TSampleBuffer& samples, int width, int height,
                                 const uint8_t* greyTable, TBitmap& bitmap);

// The JPEG file beside `fileName`: the extension of the bare file name, if any, becomes ".jpg".
std::string JpegFileName(const std::string& fileName);

// Writes the bitmap to `outputName` at quality 99 with the program's comment. An output that
// would replace the input raises EWriteError "Error writing JPEG to file" and leaves it as it was.
void SaveJpeg(TBitmap& bitmap, const std::string& outputName, const std::string& inputName);

// SaveJpeg for the grey rows of an 8-bit picture handed over one at a time: the same file.
void SaveGreyRowsJpeg(int width, int height, const IjlRowSource& rows, const std::string& outputName,
                      const std::string& inputName);
// The same for rows made on request, in any order and on two threads: the same file, encoded on both cores.
void SaveMadeGreyRowsJpeg(int width, int height, const IjlRowMaker& rows, const std::string& outputName,
                          const std::string& inputName);
