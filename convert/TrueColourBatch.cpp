#include "convert/TrueColourBatch.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <string>

#include "convert/BatchOutputs.h"
#include "convert/OutputGuard.h"
#include "convert/MapOptions.h"
#include "formats/OutputNames.h"
#include "platform/Errors.h"
#include "road/FailureCause.h"
#include "road/Conversion.h"
#include "road/FailureCause.h"
#include "products/TrueColour.h"
#include "system/Console.h"
#include "system/Isolation.h"
#include "system/Paths.h"

namespace {

std::string OutputFor(const TScanBands& scan, const std::string& folder) {
    return PlaceOutput(TrueColourJpegName(scan), folder, scan.Files.at(1));
}

std::string BandsText(const std::vector<int>& bands) {
    std::string text;
    for (size_t at = 0; at < bands.size(); ++at) text += (at == 0 ? "" : ", ") + std::to_string(bands[at]);
    return text;
}

}  // namespace

int ConvertTrueColourScans(const TConvertOptions& options, std::FILE* report) {
    const TScanGrouping grouping = GroupByScan(options.Inputs, TrueColourBands());
    int failed = 0;
    for (const std::string& error : grouping.Errors) {
        PrintText(report, "%s\n", error.c_str());
        ++failed;
    }
    TBatchOutputs outputs;
    const int total = static_cast<int>(grouping.Scans.size());
    int position = 0;
    for (const TScanBands& scan : grouping.Scans) {
        if (StopSignal() != 0) break;
        ++position;
        const std::string prefix = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + scan.ScanText();
        const std::vector<int> missing = scan.MissingBands();
        if (!missing.empty()) {
            PrintText(report, "%s: no true colour, the scan lacks band%s %s\n", prefix.c_str(),
                         missing.size() > 1 ? "s" : "", BandsText(missing).c_str());
            ++failed;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string output = OutputFor(scan, options.OutputFolder);
        // Neither an input nor a JPEG this batch wrote is ever replaced.
        if (const std::string refusal = WhyNotProductOutput(outputs, output, options.Inputs); !refusal.empty()) {
            PrintText(report, "%s: %s\n", prefix.c_str(), refusal.c_str());
            ++failed;
            continue;
        }
        try {
            TTrueColourOptions colour;
            colour.FullResolution = options.FullResolution;
            TBitmap bitmap;
            MakeTrueColour(scan, colour, bitmap);
            DrawMapOnColourPicture(scan.Files, bitmap, options);
            errno = 0;
            SaveJpeg(bitmap, output, scan.Files.at(1));
            TConversionOutcome written;
            written.Converted = true;
            written.Input = scan.Files.at(1);
            written.Output = output;
            outputs.Remember(written);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!options.Quiet)
                PrintText(report, "%s: %d x %d, true colour%s, %.2f s -> %s\n", prefix.c_str(), bitmap.Width(),
                             bitmap.Height(), options.FullResolution ? " (full resolution)" : "", seconds,
                             output.c_str());
        } catch (const EWriteError&) {
            const int error = errno;
            PrintText(report, "%s: FAILED: %s\n", prefix.c_str(),
                         (output == scan.Files.at(1) ? ReplacesInputCause(output) : WriteFailureCause(output, error)).c_str());
            ++failed;
        } catch (const Exception& error) {
            PrintText(report, "%s: %s\n", prefix.c_str(), error.what());
            ++failed;
        } catch (const std::bad_alloc&) {
            std::fprintf(report, "%s: not enough memory for the picture\n", prefix.c_str());
            ++failed;
        }
    }
    std::fflush(report);
    return failed;
}
