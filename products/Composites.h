#pragma once

// The RGB composites forecasters use, each as Debian's satpy 0.39 defines it: the bands and the
// differences of its recipe in etc/composites/abi.yaml, the crude stretch and the gamma of its
// enhancement in etc/enhancements/generic.yaml (both under /usr/lib/python3/dist-packages/satpy/,
// package python3-satpy), so that a user can put the two side by side. Brightness temperatures come
// through each file's own Planck coefficients, reflectances (in percent, as satpy gives them) through
// its kappa0. Bands of different resolution meet on the grid of the coarsest: a finer band is the
// mean of each 2 x 2 or 4 x 4 block. No Rayleigh correction, no sharpening.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "goes/ScanGrouping.h"

enum class TChannelQuantity {
    Temperature,              // brightness temperature, K
    Reflectance,              // Rad x kappa0 x 100, percent
    SunCorrectedReflectance,  // the same over the sun's zenith cosine, faded as true colour's is
};

// One of the red, green and blue channels: band (minus band), then satpy's crude stretch from
// Minimum (level 0) to Maximum (level 255) and its gamma: level = 255 x clip(((v - min) / (max -
// min))^(1 / gamma), 0, 1), rounded half to even as numpy rounds.
struct TCompositeChannel {
    int Band = 0;
    int MinusBand = 0;  // 0: the band alone
    TChannelQuantity Quantity = TChannelQuantity::Temperature;
    double Minimum = 0, Maximum = 1, Gamma = 1;
};

struct TCompositeRecipe {
    std::string Name;         // as --product takes it
    std::string Word;         // in the output's name
    std::string Title;        // for people
    std::string Composite;    // satpy's recipe in composites/abi.yaml
    std::string Enhancement;  // satpy's enhancement in enhancements/generic.yaml
    TCompositeChannel Channels[3];  // red, green, blue
    // True colour by day, band 13's grey by night, blended by the sun's zenith angle where true
    // colour fades (80 to 90 degrees); Channels are not used.
    bool DayNight = false;
};

// Every composite, in the order they are listed.
const std::vector<TCompositeRecipe>& CompositeRecipes();
// The composite named `name` (case ignored), null when there is none.
const TCompositeRecipe* FindComposite(const std::string& name);
// The bands the composite reads, each once, ascending.
std::vector<int> CompositeBands(const TCompositeRecipe& recipe);

// The level of `value` (the channel's quantity, difference taken) through the channel's stretch.
uint8_t ChannelLevel(const TCompositeChannel& channel, double value);

// A scan's files that do not make the composite: the message names the odd file and why.
class ECompositeError : public Exception {
public:
    using Exception::Exception;
};

// Makes the composite of `scan` (a file for each of CompositeBands, in that order) into a 24-bit
// bitmap on the coarsest band's grid, picture row 0 at the top; `valid`, where given, gets one
// byte per pixel, 1 where the pixel holds data, 0 where a band has none (fill, outside the valid
// range, no temperature) or, for a sun-corrected channel, the pixel is in space. Such pixels are
// black. `gridFile`, where given, gets the path of the file whose grid the picture lies on. The
// rows are made on the conversion's threads. Raises ECompositeError naming the odd file,
// EReadError when a file cannot be read, EOutOfMemory.
void MakeComposite(const TCompositeRecipe& recipe, const TScanBands& scan, TBitmap& bitmap,
                   std::vector<uint8_t>* valid = nullptr, std::string* gridFile = nullptr);
