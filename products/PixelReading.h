#pragma once

// What one pixel of a converted picture holds, read back from its file on demand: the raw count,
// what the count means for the band the picture was drawn as, and where on the Earth the pixel
// lies. The window's readout under the pointer and the converter's --value-at both read through
// it. The samples are never held: each read takes one value, or one chunk of the few kept, from
// the file, which is opened through the probe like a conversion and closed by Close.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "goes/FixedGrid.h"

// The picture a reader reads back: the file it was converted from, the band it was drawn as and
// its size. A file that no longer opens as that picture is not read.
struct TPictureSource {
    std::string Path;
    // ABI band - 1, as the rendering took it; -1 for the band the file name gives or, with
    // BandFromFile, the file's band_id where the name gives none (as the converter chooses).
    int BandIndex = -1;
    bool BandFromFile = false;
    // 0 x 0: whatever size the file holds when it is first opened.
    int Width = 0;
    int Height = 0;
};

// Where a pixel lies: unknown when the file has no fixed grid (a plain rows/columns file).
enum class TPixelPlace { Unknown, OffTheEarth, OnTheEarth };

struct TPixelReading {
    int Column = 0;
    int Row = 0;
    uint16_t Count = 0;
    bool NoData = false;  // the file's fill value or outside its valid range: nothing else is told
    // An infrared band drawn through its grey table, where the count's radiance is above 0: through
    // the file's own Planck coefficients, or the built-in ones where it has none.
    bool HasTemperature = false;
    double Temperature = 0;       // kelvin
    bool BuiltInPlanck = false;
    // Any other count of a GOES-layout file with a calibration.
    bool HasRadiance = false;
    double Radiance = 0;          // in Units
    std::string Units;
    // Why a count that holds data has no radiance: a scale_factor or add_offset the file holds but
    // that cannot be used, such as "its scale_factor is no finite single-precision number".
    std::string Uncalibrated;
    bool HasReflectance = false;  // the file holds a kappa0 a reflectance factor can come from
    double Reflectance = 0;
    TPixelPlace Place = TPixelPlace::Unknown;
    TEarthPoint Point;
};

class TPixelReader {
public:
    explicit TPixelReader(TPictureSource source);
    ~TPixelReader();
    TPixelReader(const TPixelReader&) = delete;
    TPixelReader& operator=(const TPixelReader&) = delete;

    // The source, with the size the file gave when it was not known before.
    const TPictureSource& Source() const { return source_; }

    // Reads the pixel at `column`, `row` of the picture, opening the file first if it is closed.
    // False when it cannot: Error() says why.
    bool Read(int column, int row, TPixelReading& reading);
    // The pixel whose centre lies nearest `point`. False, with Error() saying why, when the
    // satellite does not see the point, when it lies outside the picture, or when the file has
    // no fixed grid.
    bool Nearest(const TEarthPoint& point, int& column, int& row);

    // Closes the file, so nothing holds it; the next read opens it again.
    void Close();
    bool IsOpen() const;

    // Why the last Read or Nearest failed, in the converter's words for the file.
    const std::string& Error() const { return error_; }

private:
    struct TOpened;
    bool Open();
    bool Fail(std::string reason);
    bool ReadCount(int column, int row, uint16_t& count);

    TPictureSource source_;
    std::unique_ptr<TOpened> opened_;
    std::string error_;
};

// "column 250, row 120, count 2013, 290.47 K, latitude 36.1210, longitude -120.5530": the reading
// as both front ends show it.
std::string ReadingText(const TPixelReading& reading);
// The same in at most `width` (as `measure` measures a text in the font it shows in), by leaving out
// whole parts, least important first: the radiance (and the note of the built-in Planck
// constants), then the count, then the column and row, then the place. What the count means (its
// temperature, reflectance factor or "no data") always stays; empty when not even that fits.
// Nothing is ever cut inside a part.
std::string ReadingTextWithin(const TPixelReading& reading, int width,
                              const std::function<int(const std::string&)>& measure);
