#include "convert/ValueAt.h"

#include <chrono>
#include <exception>

#include "products/PixelReading.h"

TConversionOutcome ReadValueAt(const std::string& input, const TConvertOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    TConversionOutcome outcome;
    outcome.Input = input;
    try {
        TPictureSource source;
        source.Path = input;
        source.BandFromFile = options.BandFromFile;
        TPixelReader reader(source);
        int column = 0;
        int row = 0;
        TPixelReading reading;
        if (reader.Nearest({options.Latitude, options.Longitude}, column, row) && reader.Read(column, row, reading)) {
            outcome.Converted = true;
            outcome.Width = reader.Source().Width;
            outcome.Height = reader.Source().Height;
            outcome.Note = ReadingText(reading);
        } else {
            outcome.Error = reader.Error();
        }
    } catch (const std::exception& error) {
        outcome.Error = error.what();
    }
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}
