#pragma once

// A legend under a product's picture: a colour bar per channel (one for an enhancement) with the
// values it stands for at five points, kelvin or reflectance in percent, and the channel's name.
// The text is drawn from an embedded public-domain 8 x 8 bitmap font, so that every platform
// writes the same bytes. Scaled with the picture: glyphs and bars grow by one step per 600 pixels of
// width.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "products/ProductCatalogue.h"

// Whether the product has a legend: the enhancements, true colour and the composites but day-night.
bool HasLegend(const TProduct& product);

// The legend's height in rows under a picture `width` wide.
int LegendHeight(const TProduct& product, int width);

// One bar: its label and, for each level 0..255 across it, the colour (red, green, blue) and the
// value it stands for.
struct TLegendBar {
    std::string Label;  // such as "R: C08 - C10 (K)"
    std::string Units;  // "K" or "%"
    uint8_t Colours[256][3];
    double Values[256];
};
std::vector<TLegendBar> LegendBars(const TProduct& product);

// The text of a value on a bar: its shortest form to one decimal, such as "-25", "243", "2.5".
std::string LegendNumber(double value);

// Puts the legend under the picture (24-bit): the bitmap grows by LegendHeight rows, the picture's
// rows stay as they were; Valid, when it has a byte per pixel, grows with 1s.
void AddLegend(const TProduct& product, TProductPicture& picture);

// Draws `text` in the 8 x 8 font at `x`, `y` (its top left), each font pixel `scale` x `scale`,
// in `colour` (blue, green, red) on a 24-bit bitmap; pixels off the bitmap are left out.
void DrawLegendText(TBitmap& bitmap, int x, int y, int scale, const std::string& text, const uint8_t colour[3]);
