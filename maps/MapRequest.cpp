/*
 * Turns the texts given to --map and --map-colour into a TMapRequest and a TMapColour. Anything it
 * does not know throws std::invalid_argument, with the offending item quoted. The request text is
 * split on commas, and each item either switches on one kind of line or sets the grid spacing. The
 * colour text is first looked up among fixed names and otherwise read as six hex digits after '#'.
 */
#include "maps/MapRequest.h"

#include <stdexcept>

namespace {

// Gives the value 0-15 of a hex digit in either case, or -1 for any other character, which the
// caller treats as not hex.
int HexDigit(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'a' && character <= 'f') return character - 'a' + 10;
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

}  // namespace

TMapRequest ParseMapRequest(const std::string& text) {
    TMapRequest request;
    std::string::size_type from = 0;
    // Each pass takes the item from `from` up to the next comma or the end of the text. The loop
    // runs once more after a trailing comma, so "coast," yields an empty item that reaches the
    // last else and throws, as a doubled comma does. An empty text skips the loop and asks for
    // nothing.
    while (from <= text.size() && !text.empty()) {
        std::string::size_type comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(from, comma - from);
        if (item == "coast")
            request.Coast = true;
        else if (item == "lakes")
            request.Lakes = true;
        else if (item == "borders")
            request.Borders = true;
        else if (item == "states")
            request.States = true;
        else if (item == "rivers")
            request.Rivers = true;
        else if (item == "grid")
            request.GridDegrees = 10;
        else if (item.compare(0, 5, "grid=") == 0) {
            const std::string number = item.substr(5);
            int degrees = 0;
            // At most two digits are allowed, so the sum cannot overflow: "grid=05" gives 5, and
            // "grid=100" fails on its length before the range test.
            bool digits = !number.empty() && number.size() <= 2;
            for (char character : number) {
                digits = digits && character >= '0' && character <= '9';
                if (digits) degrees = degrees * 10 + (character - '0');
            }
            if (!digits || degrees < 1 || degrees > 90)
                throw std::invalid_argument("--map grid=N takes whole degrees from 1 to 90; not \"" + number + "\"");
            // A repeated grid item leaves the last value given.
            request.GridDegrees = degrees;
        } else {
            throw std::invalid_argument("--map takes coast, borders, states, lakes, rivers and grid[=N]; not \"" +
                                        item + "\"");
        }
        from = comma + 1;
    }
    return request;
}

TMapColour ParseMapColour(const std::string& text) {
    struct TNamed {
        const char* name;
        TMapColour colour;
    };
    static const TNamed named[] = {
        {"white", {255, 255, 255}}, {"yellow", {255, 255, 0}}, {"black", {0, 0, 0}},   {"red", {255, 0, 0}},
        {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},     {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}},
        {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}},
    };
    // Names are compared exactly, so "Yellow" falls through to the hex test and throws.
    for (const TNamed& entry : named)
        if (text == entry.name) return entry.colour;
    // The six characters after '#' are read in pairs as red, green and blue; "#FF8000" gives 255,
    // 128, 0.
    if (text.size() == 7 && text[0] == '#') {
        int value[6];
        bool hex = true;
        for (int at = 0; at < 6; ++at) {
            value[at] = HexDigit(text[static_cast<std::size_t>(at) + 1]);
            hex = hex && value[at] >= 0;
        }
        if (hex)
            return {static_cast<uint8_t>(value[0] * 16 + value[1]), static_cast<uint8_t>(value[2] * 16 + value[3]),
                    static_cast<uint8_t>(value[4] * 16 + value[5])};
    }
    throw std::invalid_argument(
        "--map-colour takes white, yellow, black, red, green, blue, cyan, magenta, grey or #rrggbb; not \"" + text +
        "\"");
}
