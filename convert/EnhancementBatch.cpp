#include "convert/EnhancementBatch.h"

#include <chrono>
#include <string>

#include "formats/OutputNames.h"
#include "platform/Errors.h"
#include "road/Conversion.h"
#include "products/Enhancement.h"
#include "system/Isolation.h"
#include "system/Paths.h"

int ConvertEnhancedFiles(const TConvertOptions& options, std::FILE* report) {
    TEnhancement enhancement = TEnhancement::DvorakBD;
    FindEnhancement(options.Enhancement, enhancement);
    const int total = static_cast<int>(options.Inputs.size());
    int failed = 0;
    for (int position = 1; position <= total && StopSignal() == 0; ++position) {
        const std::string& input = options.Inputs[position - 1];
        const std::string prefix = "[" + std::to_string(position) + "/" + std::to_string(total) + "] " + input;
        const std::string output = PlaceOutput(EnhancedJpegName(input, enhancement), options.OutputFolder);
        const auto start = std::chrono::steady_clock::now();
        try {
            TBitmap bitmap;
            MakeEnhancedPicture(input, enhancement, bitmap);
            SaveJpeg(bitmap, output, input);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!options.Quiet)
                std::fprintf(report, "%s: %d x %d, enhanced (%s), %.2f s -> %s\n", prefix.c_str(), bitmap.Width(),
                             bitmap.Height(), NameOf(enhancement).Name.c_str(), seconds, output.c_str());
        } catch (const Exception& error) {
            const std::string message = error.what();
            // The road's own messages name the file already.
            std::fprintf(report, "%s\n", message.rfind(input + ": ", 0) == 0 ? ("[" + std::to_string(position) + "/" +
                                                                                std::to_string(total) + "] " + message)
                                                                                   .c_str()
                                                                              : (prefix + ": " + message).c_str());
            ++failed;
        }
    }
    std::fflush(report);
    return failed;
}
