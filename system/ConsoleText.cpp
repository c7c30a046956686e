/*
 * Formats printf-style text by measuring it first, then filling a buffer of that size, and passes
 * the result to WriteText.
 */
#include <cstdarg>
#include <string>
#include <vector>

#include "system/Console.h"

void PrintText(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring call uses up `arguments`, so the second call needs this copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A format error (negative) or empty output writes nothing.
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        WriteText(stream, std::string(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}
