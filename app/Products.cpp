/*
 * Makes the colour products from one table, Entries, which fixes their order and their
 * enhancements. Products and NextProduct take the cycle from it, and MakeProductPicture picks by
 * entry: an enhanced product's table, nothing for the grey band, or the true colour of the scan's
 * three band files. For true colour, the band files it finds are handed to TrueColourReaders, and
 * TrueColourReadingText reads those readers at one picture pixel for the readout.
 */
#include "app/Products.h"

#include <cstdio>

#include "goes/ScanGrouping.h"
#include "products/Enhancement.h"
#include "products/PixelReading.h"
#include "products/TrueColour.h"

namespace {

// Enhancement counts only where Enhanced is true; the grey and true-colour entries carry DvorakBD
// unused.
struct TProductEntry {
    TProduct Product;
    bool Enhanced;
    TEnhancement Enhancement;
};

const std::vector<TProductEntry>& Entries() {
    static const std::vector<TProductEntry> entries = {
        {TProduct::Grey, false, TEnhancement::DvorakBD},
        {TProduct::DvorakBD, true, TEnhancement::DvorakBD},
        {TProduct::Clouds, true, TEnhancement::Clouds},
        {TProduct::TrueColour, false, TEnhancement::DvorakBD},
    };
    return entries;
}

const TProductEntry& EntryOf(TProduct product) {
    for (const TProductEntry& entry : Entries())
        if (entry.Product == product) return entry;
    // A product missing from the table is taken as the grey band's entry.
    return Entries().front();
}

std::string BandList(const std::vector<int>& bands) {
    std::string list;
    // Bands {2, 3} give "2, 3".
    for (int band : bands) list += (list.empty() ? "" : ", ") + std::to_string(band);
    return list;
}

}  // namespace

const std::vector<TProduct>& Products() {
    // Made once from Entries, so P cycles in the table's order.
    static const std::vector<TProduct> products = [] {
        std::vector<TProduct> all;
        for (const TProductEntry& entry : Entries()) all.push_back(entry.Product);
        return all;
    }();
    return products;
}

TProduct NextProduct(TProduct product) {
    const std::vector<TProduct>& all = Products();
    for (size_t at = 0; at < all.size(); ++at)
        if (all[at] == product) return all[(at + 1) % all.size()];
    return all.front();
}

std::string ProductWords(TProduct product) {
    const TProductEntry& entry = EntryOf(product);
    if (entry.Enhanced) return "enhanced (" + NameOf(entry.Enhancement).Name + ")";
    return product == TProduct::TrueColour ? "true colour" : "grey";
}

TProductPicture MakeProductPicture(TProduct product, const std::string& path) {
    TProductPicture made;
    const TProductEntry& entry = EntryOf(product);
    if (entry.Enhanced) {
        // Picture is created by TProductPicture's own initializer, so there is a bitmap to draw
        // into.
        MakeEnhancedPicture(path, entry.Enhancement, *made.Picture);
        made.Caption = ProductWords(product);
        return made;
    }
    // The grey band comes back with an empty picture and no WhyNot.
    if (product != TProduct::TrueColour) return made;
    TScanBands scan;
    if (!FindScanBeside(path, TrueColourBands(), scan)) {
        made.WhyNot = "true colour (T) is made from bands 1, 2 and 3: this file is none of them";
        return made;
    }
    const std::vector<int> missing = scan.MissingBands();
    // A scan lacking bands 2 and 3 gives "the folder lacks bands 2, 3 of this scan".
    if (!missing.empty()) {
        made.WhyNot = "no true colour: the folder lacks band" + std::string(missing.size() > 1 ? "s " : " ") +
                      BandList(missing) + " of this scan";
        return made;
    }
    MakeTrueColour(scan, TTrueColourOptions(), *made.Picture);
    made.Caption = "true colour of " + scan.ScanText();
    // The band files are kept so that TrueColourReaders can open them for the readout.
    made.BandFiles = scan.Files;
    return made;
}

std::vector<std::unique_ptr<TPixelReader>> TrueColourReaders(const std::vector<std::string>& bandFiles, int width,
                                                             int height) {
    std::vector<std::unique_ptr<TPixelReader>> readers;
    for (size_t band = 0; band < bandFiles.size(); ++band) {
        // The second file is taken as band 2, so its reader expects twice the picture's width and
        // height.
        const int scale = band == 1 ? 2 : 1;  // band 2 is twice as fine
        readers.push_back(
            std::make_unique<TPixelReader>(TPictureSource{bandFiles[band], -1, false, width * scale, height * scale}));
    }
    return readers;
}

std::string TrueColourReadingText(const std::vector<TPixelReader*>& readers, int width, int height, int column, int row,
                                  bool& failed) {
    failed = false;
    // Anything but three readers, or a pixel off the picture, gives empty text and failed stays
    // false.
    if (readers.size() != 3 || column < 0 || row < 0 || column >= width || row >= height) return {};
    // Band 2 is twice as fine: the picture takes the mean of its 2 x 2 pixels.
    const char* names[3] = {"blue", "red", "veggie"};
    std::string text = "column " + std::to_string(column) + ", row " + std::to_string(row) + ", reflectance";
    TPixelReading place;
    for (size_t band = 0; band < 3; ++band) {
        const int scale = band == 1 ? 2 : 1;
        double sum = 0;
        bool known = true;
        // Column 10, row 5 of band 2 reads (20, 10), (21, 10), (20, 11) and (21, 11), and the sum
        // is divided by 4; the first unusable sample ends the block and the band shows "no data".
        for (int dy = 0; dy < scale && known; ++dy)
            for (int dx = 0; dx < scale && known; ++dx) {
                TPixelReading reading;
                // A read that fails ends the whole text at once, with its reader's path and error.
                if (!readers[band]->Read(column * scale + dx, row * scale + dy, reading)) {
                    failed = true;
                    return "cannot read " + readers[band]->Source().Path + ": " + readers[band]->Error();
                }
                known = !reading.NoData && reading.HasReflectance;
                sum += reading.Reflectance;
                // The latitude and longitude come from band 1's reading, read at the picture's own
                // pixel.
                if (band == 0) place = reading;
            }
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", sum / (scale * scale));
        text += std::string(band == 0 ? " " : ", ") + names[band] + " " + (known ? value : "no data");
    }
    if (place.Place == TPixelPlace::OnTheEarth) {
        char where[64];
        std::snprintf(where, sizeof where, ", latitude %.4f, longitude %.4f", place.Point.Latitude, place.Point.Longitude);
        text += where;
    } else if (place.Place == TPixelPlace::OffTheEarth) {
        text += ", off the Earth";
    }
    return text;
}
