#pragma once

// What map lines a picture is asked to carry and in what colour: "--map coast,borders,grid=5" and
// "--map-colour yellow" as the converter reads them, checked before any file is touched.

#include <cstdint>
#include <string>

struct TMapRequest {
    bool Coast = false;    // shorelines of land (and Antarctica's ice front)
    bool Lakes = false;    // shores of lakes and of the islands and ponds within them
    bool Borders = false;  // national borders
    bool States = false;   // states and provinces, where the data has them
    bool Rivers = false;   // permanent rivers
    int GridDegrees = 0;   // 0: no latitude/longitude grid
    bool Any() const { return Coast || Lakes || Borders || States || Rivers || GridDegrees > 0; }
};

struct TMapColour {
    uint8_t Red = 255, Green = 255, Blue = 0;  // yellow unless asked otherwise
    // The grey a one-channel picture draws the lines in: ITU-R BT.601 luma, rounded.
    uint8_t Luminance() const { return static_cast<uint8_t>((299 * Red + 587 * Green + 114 * Blue + 500) / 1000); }
};

// "coast,borders,states,lakes,rivers,grid[=N]" in any order; an empty text asks for nothing.
// Raises std::invalid_argument naming what it does not know.
TMapRequest ParseMapRequest(const std::string& text);
// A name (white, yellow, black, red, green, blue, cyan, magenta, grey) or "#rrggbb".
TMapColour ParseMapColour(const std::string& text);
