/*
 * Lists the products the converter can make and builds their pictures. Products() builds its list
 * once: the grey band, one entry per enhancement in the order Enhancements() gives, true colour,
 * then one per composite recipe. FindProduct maps a user's name onto that list, and
 * MakeProductForFile gathers the files of the scan a product needs before MakeProduct dispatches
 * by kind. Each picture records the file whose grid it lies on, and ProductFileName derives the
 * output name from the first input file.
 */
#include "products/ProductCatalogue.h"

#include <cctype>
#include <cstring>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "products/TrueColour.h"
#include "road/Conversion.h"
#include "system/Paths.h"

namespace {

// Grey keeps the struct's defaults for everything but its name and title; the title of each
// enhancement depends on whether it is the Dvorak curve.
std::vector<TProduct> BuildProducts() {
    std::vector<TProduct> products;
    TProduct grey;
    grey.Name = "grey";
    grey.Title = "the band in grey";
    products.push_back(grey);
    for (const TEnhancementName& name : Enhancements()) {
        TProduct enhanced;
        enhanced.Name = name.Name;
        enhanced.Word = name.ProductWord;
        enhanced.Title = name.Enhancement == TEnhancement::DvorakBD ? "Dvorak BD curve" : "coloured infrared clouds";
        enhanced.Kind = TProductKind::Enhancement;
        enhanced.Enhancement = name.Enhancement;
        products.push_back(enhanced);
    }
    TProduct colour;
    colour.Name = "truecolour";
    colour.Word = "TrueColour";
    colour.Title = "true colour";
    colour.Kind = TProductKind::TrueColour;
    colour.Bands = TrueColourBands();
    products.push_back(colour);
    for (const TCompositeRecipe& recipe : CompositeRecipes()) {
        TProduct composite;
        composite.Name = recipe.Name;
        composite.Word = recipe.Word;
        composite.Title = recipe.Title;
        composite.Kind = TProductKind::Composite;
        composite.Bands = CompositeBands(recipe);
        // The pointer is taken from the list CompositeRecipes returns, so the product points at
        // that recipe rather than a copy.
        composite.Recipe = &recipe;
        products.push_back(composite);
    }
    return products;
}

std::string BandsText(const std::vector<int>& bands) {
    std::string text;
    // {1, 2, 3} becomes "1, 2, 3".
    for (size_t at = 0; at < bands.size(); ++at) text += (at == 0 ? "" : ", ") + std::to_string(bands[at]);
    return text;
}

// The grey road's picture of one file, as the converter's PNG takes it.
void MakeGrey(const std::string& path, TProductPicture& picture) {
    TNetCDF netcdf;
    if (!OpenNetCDF(netcdf, path)) throw Exception(path + ": " + netcdf.LastError());
    // A file with no Rad variable or an empty one fails with the library's error, or "no Rad
    // image" when the library gives none.
    if (!netcdf.SelectVariable("Rad") || netcdf.Width() <= 0 || netcdf.Height() <= 0)
        throw Exception(path + ": " + (netcdf.LastError().empty() ? std::string("no Rad image") : netcdf.LastError()));
    // Checked before the sample buffer is reserved, so an unreadable file fails before anything is
    // allocated.
    CheckSamplesReadable(netcdf);
    const int width = netcdf.Width(), height = netcdf.Height();
    TSampleBuffer samples = ReserveSamples(width, height);
    picture.Bitmap.SetPixelFormat(pf8bit);
    PrepareDisplayBitmap(picture.Bitmap, width, height);
    ReadSamples(netcdf, samples.get());
    RenderAndFreeSamples(netcdf.BandIndex(), samples, width, height, BuiltGreyTable(netcdf), picture.Bitmap);
    // The grey picture has no valid mask; an empty Valid stands for none.
    picture.Valid.clear();
}

}  // namespace

const std::vector<TProduct>& Products() {
    // Built on the first call and kept; FindProduct returns pointers into this list, which stay
    // valid for the program's life.
    static const std::vector<TProduct> products = BuildProducts();
    return products;
}

const TProduct* FindProduct(const std::string& name) {
    std::string lower = name;
    for (char& character : lower) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    // Case is ignored and spellings are folded: "TRUE-COLOR" becomes "truecolour", "Gray" becomes
    // "grey".
    if (lower == "true-colour" || lower == "truecolor" || lower == "true-color") lower = "truecolour";
    if (lower == "gray") lower = "grey";
    for (const TProduct& product : Products())
        if (product.Name == lower) return &product;
    return nullptr;
}

std::string ProductNames() {
    std::string text;
    for (const TProduct& product : Products()) text += (text.empty() ? "" : ", ") + product.Name;
    return text;
}

void MakeProduct(const TProduct& product, const TScanBands& scan, const TProductOptions& options,
                 TProductPicture& picture) {
    if (scan.Files.empty() || scan.Files.front().empty()) throw Exception("no file for the product");
    // The first file is the grid file unless the kind names another below.
    picture.GridFile = scan.Files.front();
    picture.Valid.clear();
    // The valid mask is filled only when it is asked for.
    std::vector<uint8_t>* valid = options.WithValid ? &picture.Valid : nullptr;
    switch (product.Kind) {
    case TProductKind::Grey:
        MakeGrey(scan.Files.front(), picture);
        return;
    case TProductKind::Enhancement:
        MakeEnhancedPicture(scan.Files.front(), product.Enhancement, picture.Bitmap, valid);
        return;
    case TProductKind::TrueColour: {
        TTrueColourOptions colour;
        colour.FullResolution = options.FullResolution;
        MakeTrueColour(scan, colour, picture.Bitmap, valid);
        // The picture lies on band 1's grid, or on band 2's at full resolution.
        picture.GridFile = scan.Files.at(options.FullResolution ? 1 : 0);
        return;
    }
    case TProductKind::Composite:
        // The composite names its own grid file through the pointer.
        MakeComposite(*product.Recipe, scan, picture.Bitmap, valid, &picture.GridFile);
        return;
    }
}

void MakeProductForFile(const TProduct& product, const std::string& path, const TProductOptions& options,
                        TProductPicture& picture) {
    TScanBands scan;
    // A one-file product uses the path alone; any other must find the rest of its scan beside it.
    if (product.OfOneFile()) {
        scan.Files = {path};
    } else if (!FindScanBeside(path, product.Bands, scan)) {
        throw Exception(path + ": " + product.Title + " is made of bands " + BandsText(product.Bands) +
                        " of one scan, and this file is none of them");
    }
    const std::vector<int> missing = scan.MissingBands();
    // The message says "band" for one missing band and "bands" for more.
    if (!missing.empty())
        throw Exception(path + ": no " + product.Title + ", the scan lacks band" + (missing.size() > 1 ? "s " : " ") +
                        BandsText(missing));
    MakeProduct(product, scan, options, picture);
}

std::string ProductFileName(const TProduct& product, const std::string& firstFile, const std::string& extension) {
    const std::string name = BareName(firstFile);
    if (product.OfOneFile()) {
        std::string jpeg = JpegFileName(name);
        // Drops the last four characters of the JPEG name so the product word and extension go
        // before them; grey, with no word, gets no suffix.
        jpeg.erase(jpeg.size() - 4);
        return jpeg + (product.Word.empty() ? "" : "_" + product.Word) + extension;
    }
    std::string upper = name;
    // Upper case only for the searches; the name keeps its own case.
    for (char& character : upper) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    // "-M6C02_G17_s20193351027275...": keep "-M6", put the product word for "C02", end after the scan start.
    const size_t mode = upper.find("-M", std::strlen("OR_ABI-L1B-RAD"));
    const size_t start = mode == std::string::npos ? std::string::npos : upper.find("_S", mode);
    // A name without the mode or scan start, or too short to hold the scan start's 14 digits,
    // falls back to the one-file form.
    if (mode == std::string::npos || start == std::string::npos || start + 16 > name.size()) {
        std::string jpeg = JpegFileName(name);
        return jpeg.substr(0, jpeg.size() - 4) + "_" + product.Word + extension;
    }
    // "OR_ABI-L1b-RadF-M6C02_G17_s20193351027275_e..." with mode at 15 keeps "OR_ABI-L1b-RadF-M6",
    // adds "_TrueColour", skips the three characters "C02" and keeps "_G17_s20193351027275", up to
    // start + 16.
    return name.substr(0, mode + 3) + "_" + product.Word + name.substr(mode + 6, start + 16 - (mode + 6)) + extension;
}
