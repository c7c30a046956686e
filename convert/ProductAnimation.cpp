#include "convert/ProductAnimation.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/AnimationWriter.h"
#include "goes/ProductName.h"
#include "goes/ScanGrouping.h"
#include "platform/Errors.h"
#include "products/ProductCatalogue.h"
#include "system/Isolation.h"
#include "system/Paths.h"

namespace {

struct TFrame {
    TScanBands scan;
    double start = 0;
    std::string text;
};

std::string BandsText(const std::vector<int>& bands) {
    std::string text;
    for (size_t at = 0; at < bands.size(); ++at) text += (at == 0 ? "" : ", ") + std::to_string(bands[at]);
    return text;
}

}  // namespace

int WriteProductAnimation(const TConvertOptions& options) {
    const std::string name = !options.Product.empty() ? options.Product
                             : options.TrueColour     ? std::string("truecolour")
                                                      : options.Enhancement;
    const TProduct* product = FindProduct(name);
    if (product == nullptr) {
        std::fprintf(stderr, "unknown product \"%s\"\n", name.c_str());
        return 1;
    }
    std::vector<TFrame> frames;
    if (product->OfOneFile()) {
        for (const std::string& input : options.Inputs) {
            TFrame frame;
            frame.scan.Files = {input};
            TProductName parsed;
            if (ParseProductName(BareName(input), parsed)) frame.start = ScanStartSeconds(parsed);
            frame.text = input;
            frames.push_back(frame);
        }
    } else {
        const TScanGrouping grouping = GroupByScan(options.Inputs, product->Bands);
        bool refused = false;
        for (const std::string& error : grouping.Errors) {
            std::fprintf(stderr, "%s\n", error.c_str());
            refused = true;
        }
        for (const TScanBands& scan : grouping.Scans) {
            const std::vector<int> missing = scan.MissingBands();
            if (!missing.empty()) {
                std::fprintf(stderr, "%s: no %s, the scan lacks band%s %s\n", scan.ScanText().c_str(), product->Name.c_str(),
                             missing.size() > 1 ? "s" : "", BandsText(missing).c_str());
                refused = true;
                continue;
            }
            frames.push_back({scan, ScanStartSeconds(scan.Product), scan.ScanText()});
        }
        if (refused) return 1;
    }
    if (frames.empty()) {
        std::fprintf(stderr, "%s: no frames\n", options.AnimationOutput.c_str());
        return 1;
    }
    std::stable_sort(frames.begin(), frames.end(), [](const TFrame& a, const TFrame& b) { return a.start < b.start; });

    TProductOptions productOptions;
    productOptions.FullResolution = options.FullResolution;
    productOptions.WithValid = false;
    try {
        std::unique_ptr<TAnimationWriter> writer;
        int width = 0, height = 0;
        for (size_t at = 0; at < frames.size(); ++at) {
            if (StopSignal() != 0) return 1;
            TProductPicture picture;
            MakeProduct(*product, frames[at].scan, productOptions, picture);
            if (picture.Bitmap.PixelFormat() != pf24bit)
                throw std::runtime_error(frames[at].text + ": " + product->Name + " is not a colour product");
            if (!writer) {
                width = picture.Bitmap.Width() & ~1;
                height = picture.Bitmap.Height() & ~1;
                if (width < 2 || height < 2) throw std::runtime_error(frames[at].text + ": the picture is too small for a video");
                writer = std::make_unique<TAnimationWriter>(options.AnimationOutput, width, height, options.FramesPerSecond,
                                                            options.Quality);
            } else if ((picture.Bitmap.Width() & ~1) != width || (picture.Bitmap.Height() & ~1) != height) {
                throw std::runtime_error(frames[at].text + ": " + std::to_string(picture.Bitmap.Width()) + " x " +
                                         std::to_string(picture.Bitmap.Height()) + ", not the first frame's size");
            }
            const int64_t stride = picture.Bitmap.Height() > 1
                                       ? static_cast<int64_t>(picture.Bitmap.ScanLine(1) - picture.Bitmap.ScanLine(0))
                                       : 0;
            writer->AddBgrFrame(picture.Bitmap.ScanLine(0), stride);
            if (!options.Quiet)
                std::fprintf(stderr, "[%zu/%zu] %s: %s frame\n", at + 1, frames.size(), frames[at].text.c_str(),
                             product->Name.c_str());
        }
        writer->Finish();
        if (!options.Quiet)
            std::fprintf(stderr, "%s: %zu frames of %d x %d, %s, %d frames/s\n", options.AnimationOutput.c_str(),
                         frames.size(), width, height, product->Name.c_str(), options.FramesPerSecond);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
