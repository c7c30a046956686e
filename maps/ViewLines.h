#pragma once

// The window's map lines: drawn over each painted part of the view, at the screen's own pixels for
// the zoom (the lines are projected afresh for each zoom, never scaled with the picture). What the
// view paints is all they touch: the picture and the readout stay as they are.

#include <cstdint>
#include <memory>
#include <string>

#include "maps/MapOverlay.h"

class TViewLines {
public:
    TViewLines(TMapRequest request, TMapColour colour, std::string dataFolder);

    // The picture the view shows: the file whose fixed grid places it and the picture's size.
    // False, with `why`, when the file has no fixed grid of that size.
    bool SetPicture(const std::string& path, int width, int height, std::string& why);

    // Draws the lines on view pixels (0xFFRRGGBB) of the part at left, top of the view, the
    // picture shown `shownWidth` x `shownHeight`. Builds the lines for that size the first time.
    void Paint(int left, int top, int width, int height, uint32_t* pixels, int shownWidth, int shownHeight);
    const std::string& Error() const { return error_; }

private:
    TMapRequest request_;
    TMapColour colour_;
    std::string dataFolder_;
    bool placed_ = false;
    TGeoReference place_;
    TMapOverlay overlay_;
    int builtWidth_ = 0, builtHeight_ = 0;
    std::string error_;
};
