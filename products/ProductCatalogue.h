#pragma once

// Every picture the programs make of GOES files, under one name each for both programs: the grey
// picture of one band, the two infrared enhancements, true colour and the RGB composites. Each
// says which bands it needs; one entry point makes any of them, its rows on the conversion's
// threads, for the converter and for the window.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "goes/ScanGrouping.h"
#include "products/Composites.h"
#include "products/Enhancement.h"

enum class TProductKind {
    Grey,         // any one band, the grey road's picture
    Enhancement,  // any one infrared band (7 to 16), coloured by temperature
    TrueColour,   // bands 1, 2 and 3 of one scan
    Composite,    // the bands of its recipe, of one scan
};

struct TProduct {
    std::string Name;   // as --product takes it
    std::string Word;   // in the output's name; empty for grey, whose name is the seed's
    std::string Title;  // for people
    TProductKind Kind = TProductKind::Grey;
    // The bands of one scan it is made of, ascending; empty for the products of any one file.
    std::vector<int> Bands;
    TEnhancement Enhancement = TEnhancement::DvorakBD;  // Kind Enhancement
    const TCompositeRecipe* Recipe = nullptr;           // Kind Composite
    bool Colour() const { return Kind != TProductKind::Grey; }
    bool OfOneFile() const { return Bands.empty(); }
};

// Every product, grey first, in the order the window cycles them.
const std::vector<TProduct>& Products();
// The product named `name` (case ignored; "true-colour" and "truecolor" are true colour's), null
// when there is none.
const TProduct* FindProduct(const std::string& name);
// "grey, bd, clouds, truecolour, ...", for messages and --help.
std::string ProductNames();

struct TProductOptions {
    // True colour on band 2's 0.5 km grid rather than at 1 km.
    bool FullResolution = false;
    // Whether the picture's Valid is filled (a byte per pixel, for an alpha band).
    bool WithValid = true;
};

// A product's picture: 24-bit (blue, green, red) for a colour product, 8-bit greys with the grey
// palette for grey; Valid holds a byte per pixel, 1 where it holds data (empty: grey, whose no
// data is level 0).
struct TProductPicture {
    TBitmap Bitmap;
    std::vector<uint8_t> Valid;
    std::string GridFile;  // the file whose grid the picture lies on, for its georeference
};

// Makes `product` of the files of one scan: scan.Bands are product.Bands, every file there. For
// products of one file, the scan's first file. Raises Exception naming the file and the cause.
void MakeProduct(const TProduct& product, const TScanBands& scan, const TProductOptions& options,
                 TProductPicture& picture);

// Makes `product` for the file at `path`, as the window shows a file: products of one file from the
// file itself; the others from its scan's files beside it in its folder (the file must be one of
// the product's bands). Raises Exception saying which bands are missing, or why a file failed.
void MakeProductForFile(const TProduct& product, const std::string& path, const TProductOptions& options,
                        TProductPicture& picture);

// The bare name of the product's picture of a scan or a file, with `extension` (".jpg"):
// for products of one file the grey JPEG's name with "_Word" before the extension; for the others
// the first file's name with its band replaced by "_Word" and the end and creation times dropped,
// such as OR_ABI-L1b-RadM1-M6_AirMass_G17_s20193002000275.jpg.
std::string ProductFileName(const TProduct& product, const std::string& firstFile, const std::string& extension);
