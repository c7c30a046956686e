/*
 * Converts each input through one infrared enhancement into a colour JPEG, in input order, writing
 * a line per file to `report` and returning how many files failed. For each file the output name
 * is placed in the output folder and checked against the inputs and this batch's earlier outputs.
 * The picture is then made, has its map lines drawn, and is saved. Only a saved JPEG is recorded
 * in TBatchOutputs, so later files can neither overwrite it nor be refused because of a failed
 * one. The loop ends early once StopSignal is nonzero.
 */
#include "convert/EnhancementBatch.h"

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
#include "products/Enhancement.h"
#include "road/FailureCause.h"
#include "system/Console.h"
#include "system/Isolation.h"
#include "system/Paths.h"

int ConvertEnhancedFiles(const TConvertOptions& options, std::FILE* report) {
    TEnhancement enhancement = TEnhancement::DvorakBD;
    // Should the name not be found, `enhancement` keeps DvorakBD; the parse has already refused
    // unknown names.
    FindEnhancement(options.Enhancement, enhancement);
    const int total = static_cast<int>(options.Inputs.size());
    int failed = 0;
    TBatchOutputs outputs;
    // The signal is checked only between files, so the file being converted is finished. Files
    // never reached add nothing to `failed`.
    for (int position = 1; position <= total && StopSignal() == 0; ++position) {
        const std::string& input = options.Inputs[position - 1];
        const std::string prefix = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + input;
        const std::string output = PlaceOutput(EnhancedJpegName(input, enhancement), options.OutputFolder);
        // Neither an input nor a JPEG this batch wrote is ever replaced.
        if (const std::string refusal = WhyNotProductOutput(outputs, output, options.Inputs); !refusal.empty()) {
            PrintText(report, "%s: %s\n", prefix.c_str(), refusal.c_str());
            ++failed;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            TBitmap bitmap;
            MakeEnhancedPicture(input, enhancement, bitmap);
            DrawMapOnColourPicture({input}, bitmap, options);
            // Cleared so that the errno read after an EWriteError comes from the save, not from
            // the picture's making.
            errno = 0;
            SaveJpeg(bitmap, output, input);
            TConversionOutcome written;
            written.Converted = true;
            written.Input = input;
            written.Output = output;
            outputs.Remember(written);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!options.Quiet)
                PrintText(report, "%s: %d x %d, enhanced (%s), %.2f s -> %s\n", prefix.c_str(), bitmap.Width(),
                             bitmap.Height(), NameOf(enhancement).Name.c_str(), seconds, output.c_str());
        } catch (const EWriteError&) {
            // Copied first, before the messages below are built.
            const int error = errno;
            PrintText(report, "%s: FAILED: %s\n", prefix.c_str(),
                         (output == input ? ReplacesInputCause(output) : WriteFailureCause(output, error)).c_str());
            ++failed;
        } catch (const Exception& error) {
            const std::string message = error.what();
            // The road's own messages name the file already.
            PrintText(report, "%s\n", message.rfind(input + ": ", 0) == 0 ? ("[" + std::to_string(position) + "/" +
                                                                                std::to_string(total) + "] " + message)
                                                                                   .c_str()
                                                                              : (prefix + ": " + message).c_str());
            ++failed;
        } catch (const std::bad_alloc&) {
            std::fprintf(report, "%s: not enough memory for the picture\n", prefix.c_str());
            ++failed;
        }
    }
    std::fflush(report);
    return failed;
}
