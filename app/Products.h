#pragma once

// The pictures the window can show of one frame: its grey band (the road's own picture), the
// enhancements of an infrared band, and its scan's true colour. P steps through them in this
// order; a new product is one more entry here and one more case in MakeProductPicture.

#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"

enum class TProduct { Grey, DvorakBD, Clouds, TrueColour };

// Every product, in the order P cycles through them.
const std::vector<TProduct>& Products();
// The product after `product` in that order, back to the grey band after the last.
TProduct NextProduct(TProduct product);
// "grey", "enhanced (bd)", "enhanced (clouds)", "true colour": as the caption and status line say it.
std::string ProductWords(TProduct product);

// A colour product's picture of one file.
struct TProductPicture {
    std::unique_ptr<TBitmap> Picture = std::make_unique<TBitmap>();  // 24-bit; empty when WhyNot says why
    std::string Caption;        // "enhanced (bd)", "true colour of G16 F 2019-03-20 14:00:00.0 UTC"
    std::vector<std::string> BandFiles;  // true colour: the files of bands 1, 2 and 3, for the readout
    std::string WhyNot;         // why the file has no such picture (a band lacking, not one of its bands)
};

// The picture of `product` (not the grey band) for the file at `path`. A file that lacks what the
// product needs comes back with WhyNot; a file that cannot be read raises Exception naming it.
TProductPicture MakeProductPicture(TProduct product, const std::string& path);

class TPixelReader;

// Readers of a true colour's band files (bands 1, 2 and 3) for a picture of `width` x `height`.
std::vector<std::unique_ptr<TPixelReader>> TrueColourReaders(const std::vector<std::string>& bandFiles, int width,
                                                             int height);

// The readout over a true-colour picture of `width` x `height`: the reflectance factors of bands
// 1, 2 and 3 (`readers`, band 2 twice as fine) at `column`, `row`; empty off the picture. A read
// that fails gives its cause and sets `failed`.
std::string TrueColourReadingText(const std::vector<TPixelReader*>& readers, int width, int height, int column, int row,
                                  bool& failed);
