#include "convert/ProductBatch.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <netcdf.h>

#include "convert/BatchOutputs.h"
#include "convert/OutputGuard.h"
#include "convert/PictureFormats.h"
#include "formats/OutputNames.h"
#include "formats/GeoTiffWriter.h"
#include "formats/PngWriter.h"
#include "goes/Attributes.h"
#include "goes/GeoReference.h"
#include "platform/Errors.h"
#include "products/Legend.h"
#include "products/ProductCatalogue.h"
#include "road/Conversion.h"
#include "road/FailureCause.h"
#include "system/Isolation.h"
#include "system/Paths.h"

namespace {

const TProduct& ProductOf(const TConvertOptions& options) {
    const std::string name = !options.Product.empty() ? options.Product
                             : options.TrueColour     ? std::string("truecolour")
                                                      : options.Enhancement;
    const TProduct* product = FindProduct(name);
    if (product == nullptr) throw Exception("unknown product \"" + name + "\"");
    return *product;
}

std::string BandsText(const std::vector<int>& bands) {
    std::string text;
    for (size_t at = 0; at < bands.size(); ++at) text += (at == 0 ? "" : ", ") + std::to_string(bands[at]);
    return text;
}

std::string OutputFor(const TProduct& product, const std::string& first, const TConvertOptions& options) {
    return PlaceOutput(ProductFileName(product, first, FormatExtension(options.Format)), options.OutputFolder, first);
}

// The picture's GeoTIFF: its rows with alpha 255 where they hold data, placed on the grid of the
// file it lies on.
void WriteProductGeoTiff(const TProduct& product, TProductPicture& picture, const std::string& output) {
    const int width = picture.Bitmap.Width(), height = picture.Bitmap.Height();
    TGeoTiffContent content;
    content.Width = width;
    content.Height = height;
    content.Rgba = true;
    int file = 0;
    if (nc_open(picture.GridFile.c_str(), NC_NOWRITE, &file) != NC_NOERR)
        throw Exception(picture.GridFile + ": cannot be opened for its georeference");
    std::string why;
    const bool placed = ReadGeoReference(file, width, height, content.Place, why);
    for (const auto& [item, attribute] : {std::pair{"time", "time_coverage_start"}, std::pair{"time_end", "time_coverage_end"},
                                          std::pair{"platform", "platform_ID"}}) {
        const std::string text = ReadText(file, NC_GLOBAL, attribute);
        if (!text.empty()) content.Metadata.emplace_back(item, text);
    }
    nc_close(file);
    if (!placed) throw Exception("no GeoTIFF: " + why);
    content.Metadata.emplace_back("product", product.Name);
    if (product.Recipe != nullptr && !product.Recipe->Composite.empty())
        content.Metadata.emplace_back("recipe", "satpy 0.39 composites/abi.yaml " + product.Recipe->Composite +
                                                    ", enhancements/generic.yaml " + product.Recipe->Enhancement);
    const bool colour = picture.Bitmap.PixelFormat() == pf24bit;
    content.Row = [&](int index, void* row) {
        uint8_t* out = static_cast<uint8_t*>(row);
        const uint8_t* in = picture.Bitmap.ScanLine(index);
        const uint8_t* valid = picture.Valid.empty() ? nullptr : picture.Valid.data() + static_cast<size_t>(index) * width;
        for (int x = 0; x < width; ++x, out += 4) {
            if (colour) {
                out[0] = in[3 * x + 2];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x];
            } else {
                out[0] = out[1] = out[2] = in[x];
            }
            const bool holds = valid != nullptr ? valid[x] != 0 : (colour || in[x] != 0);
            out[3] = holds ? 255 : 0;
        }
    };
    errno = 0;
    if (!WriteGeoTiff(output, content)) throw Exception(WriteFailureCause(output, errno));
}

void WriteProductPng(TProductPicture& picture, const std::string& output) {
    const int width = picture.Bitmap.Width(), height = picture.Bitmap.Height();
    errno = 0;
    bool written = false;
    if (picture.Bitmap.PixelFormat() != pf24bit) {
        written = WriteGreyPng(output, width, height, [&](int index) { return picture.Bitmap.ScanLine(index); });
    } else {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
        written = WriteRgbPng(output, width, height, [&](int index) {
            const uint8_t* in = picture.Bitmap.ScanLine(index);
            for (int x = 0; x < width; ++x) {
                rgb[3 * x] = in[3 * x + 2];
                rgb[3 * x + 1] = in[3 * x + 1];
                rgb[3 * x + 2] = in[3 * x];
            }
            return rgb.data();
        });
    }
    if (!written) throw Exception(WriteFailureCause(output, errno));
}

// Makes and writes one picture; false, said on `report`, when it fails.
bool ConvertOne(const TProduct& product, const TScanBands& scan, const TConvertOptions& options,
                const std::string& prefix, TBatchOutputs& outputs, std::FILE* report) {
    const auto start = std::chrono::steady_clock::now();
    const std::string& first = scan.Files.front();
    const std::string output = OutputFor(product, first, options);
    // Neither an input nor a picture this batch wrote is ever replaced.
    if (const std::string refusal = WhyNotProductOutput(outputs, output, options.Inputs); !refusal.empty()) {
        std::fprintf(report, "%s: %s\n", prefix.c_str(), refusal.c_str());
        return false;
    }
    try {
        TProductOptions productOptions;
        productOptions.FullResolution = options.FullResolution;
        productOptions.WithValid = options.Format == TOutputFormat::GeoTiff;
        TProductPicture picture;
        MakeProduct(product, scan, productOptions, picture);
        if (options.Legend) AddLegend(product, picture);
        switch (options.Format) {
        case TOutputFormat::Jpeg: SaveJpeg(picture.Bitmap, output, picture.GridFile); break;
        case TOutputFormat::Png: WriteProductPng(picture, output); break;
        case TOutputFormat::GeoTiff: WriteProductGeoTiff(product, picture, output); break;
        }
        TConversionOutcome written;
        written.Converted = true;
        written.Input = first;
        written.Output = output;
        outputs.Remember(written);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!options.Quiet)
            std::fprintf(report, "%s: %d x %d, %s%s, %.2f s -> %s\n", prefix.c_str(), picture.Bitmap.Width(),
                         picture.Bitmap.Height(), product.Name.c_str(), options.FullResolution ? " (full resolution)" : "",
                         seconds, output.c_str());
        return true;
    } catch (const Exception& error) {
        std::fprintf(report, "%s: %s\n", prefix.c_str(), error.what());
        return false;
    }
}

}  // namespace

int ConvertProducts(const TConvertOptions& options, std::FILE* report) {
    const TProduct& product = ProductOf(options);
    TBatchOutputs outputs;
    int failed = 0;
    if (product.OfOneFile()) {
        const int total = static_cast<int>(options.Inputs.size());
        for (int position = 1; position <= total && StopSignal() == 0; ++position) {
            TScanBands scan;
            scan.Files = {options.Inputs[position - 1]};
            const std::string prefix = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + scan.Files[0];
            if (!ConvertOne(product, scan, options, prefix, outputs, report)) ++failed;
        }
        std::fflush(report);
        return failed;
    }
    const TScanGrouping grouping = GroupByScan(options.Inputs, product.Bands);
    for (const std::string& error : grouping.Errors) {
        std::fprintf(report, "%s\n", error.c_str());
        ++failed;
    }
    const int total = static_cast<int>(grouping.Scans.size());
    int position = 0;
    for (const TScanBands& scan : grouping.Scans) {
        if (StopSignal() != 0) break;
        ++position;
        const std::string prefix = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + scan.ScanText();
        const std::vector<int> missing = scan.MissingBands();
        if (!missing.empty()) {
            std::fprintf(report, "%s: no %s, the scan lacks band%s %s\n", prefix.c_str(), product.Name.c_str(),
                         missing.size() > 1 ? "s" : "", BandsText(missing).c_str());
            ++failed;
            continue;
        }
        if (!ConvertOne(product, scan, options, prefix, outputs, report)) ++failed;
    }
    std::fflush(report);
    return failed;
}
