#pragma once

// Colour enhancements of the infrared bands (7 to 16): each brightness temperature, from the file's
// own calibration and Planck coefficients, gets the colour of a published table. The grey picture
// of a band is not one of them: it keeps its own road.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

enum class TEnhancement {
    // The Dvorak hurricane ("BD") curve: grey shades by temperature range.
    DvorakBD,
    // satpy's colorized_ir_clouds: ColorBrewer Spectral on cold cloud, Greys on warmer scenes.
    Clouds,
};

struct TEnhancementName {
    TEnhancement Enhancement;
    std::string Name;         // as --enhance takes it
    std::string ProductWord;  // in the output name
};

// Every enhancement, in the order the window cycles them.
const std::vector<TEnhancementName>& Enhancements();
// The enhancement named `name` (case ignored); false when there is none.
bool FindEnhancement(const std::string& name, TEnhancement& enhancement);
const TEnhancementName& NameOf(TEnhancement enhancement);

// Red, green and blue of `enhancement` at `kelvin`.
std::array<uint8_t, 3> EnhancedColour(TEnhancement enhancement, double kelvin);

// Makes the enhanced picture of the infrared band file `path` into a 24-bit bitmap: the band from
// the name or, where the name gives none, the file's band_id (they must agree when both are there);
// counts without a temperature black. Raises Exception with the file's name and the cause.
// `valid`, where given, gets a byte per pixel: 1 where the count has a temperature.
void MakeEnhancedPicture(const std::string& path, TEnhancement enhancement, TBitmap& bitmap,
                         std::vector<uint8_t>* valid = nullptr);

// "..._c20193002000386_DvorakBD.jpg" beside the input's name: the grey JPEG's name with the product word.
std::string EnhancedJpegName(const std::string& path, TEnhancement enhancement);
