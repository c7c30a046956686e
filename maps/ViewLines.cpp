/*
 * Keeps one map overlay in step with the picture a window shows. SetPicture reads the file's
 * fixed-grid georeference, and Paint draws nothing until that has succeeded. Paint rebuilds the
 * overlay whenever the shown size differs from the size it was last built for, then blends the
 * lines into the strip of view pixels the caller hands it. A change of grid in SetPicture clears
 * the built size, so the next Paint projects the lines afresh.
 */
#include "maps/ViewLines.h"

#include <utility>

#include "netcdf/NetCDFclass.h"
#include "road/Conversion.h"

TViewLines::TViewLines(TMapRequest request, TMapColour colour, std::string dataFolder)
    : request_(request), colour_(colour), dataFolder_(std::move(dataFolder)) {}

bool TViewLines::SetPicture(const std::string& path, int width, int height, std::string& why) {
    TNetCDF netcdf;
    TGeoReference place;
    // Any failure leaves the view unplaced, so Paint stops drawing until a later call succeeds.
    if (!OpenNetCDF(netcdf, path)) {
        why = netcdf.LastError();
        placed_ = false;
        return false;
    }
    if (!ReadGeoReference(netcdf.FileId(), width, height, place, why)) {
        placed_ = false;
        return false;
    }
    // The grid's extent and projection are compared exactly; if they match, a reload of the same
    // scan keeps the overlay already built.
    const bool same = placed_ && place.Left == place_.Left && place.Right == place_.Right && place.Top == place_.Top &&
                      place.Bottom == place_.Bottom && place.Longitude == place_.Longitude &&
                      place.PerspectiveHeight == place_.PerspectiveHeight;
    if (!same) builtWidth_ = builtHeight_ = 0;  // another grid: the lines are projected afresh
    place_ = place;
    placed_ = true;
    return true;
}

void TViewLines::Paint(int left, int top, int width, int height, uint32_t* pixels, int shownWidth, int shownHeight) {
    if (!placed_ || shownWidth <= 0 || shownHeight <= 0) return;
    if (builtWidth_ != shownWidth || builtHeight_ != shownHeight) {
        error_.clear();
        // A failed build leaves an empty overlay and its reason in error_. The size is still
        // recorded, so Paint does not read the data again on every call at this size.
        if (!overlay_.Build(request_, MapDataFolders(dataFolder_), PictureGridOf(place_, shownWidth, shownHeight),
                            error_))
            overlay_ = TMapOverlay();
        builtWidth_ = shownWidth;
        builtHeight_ = shownHeight;
    }
    for (int row = 0; row < height; ++row) {
        // `pixels` holds `height` rows of `width` pixels; view row `row` is picture row top + row.
        uint32_t* line = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        overlay_.ForRow(top + row, [&](int column, int share) {
            // Overlay columns outside this strip are skipped, so column - left always falls in 0
            // to width - 1.
            if (column < left || column >= left + width) return;
            uint32_t& pixel = line[column - left];
            const uint8_t red = BlendShare(static_cast<uint8_t>(pixel >> 16), colour_.Red, share);
            const uint8_t green = BlendShare(static_cast<uint8_t>(pixel >> 8), colour_.Green, share);
            const uint8_t blue = BlendShare(static_cast<uint8_t>(pixel), colour_.Blue, share);
            // Each channel is blended on its own and alpha is set opaque; a share of 255 gives
            // exactly the line colour, and 0 leaves the pixel as it was.
            pixel = 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
        });
    }
}
