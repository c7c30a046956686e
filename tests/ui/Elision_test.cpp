#include "ui/Elision.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Every character one unit wide, whatever its bytes: a text's width is its count of characters.
int Characters(const std::string& text) {
    int count = 0;
    for (const char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

TEST(ElideMiddle, KeepsTheStartAndTheEndThatFitAroundAnEllipsis) {
    struct Case {
        const char* text;
        int width;
        std::string shown;
    };
    const std::string dots = "\xE2\x80\xA6";
    const Case cases[] = {
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefgh", 20, "abcdefgh"},
        {"abcdefgh", 7, "abc" + dots + "fgh"},
        {"abcdefgh", 5, "ab" + dots + "gh"},
        {"abcdefgh", 4, "ab" + dots + "h"},
        {"abcdefgh", 2, "a" + dots},
        {"abcdefgh", 1, dots},
        {"abcdefgh", 0, ""},
        {"", 0, ""},
        // Two bytes a character: never cut apart.
        {"\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6", 4, "\xCE\xB1\xCE\xB2" + dots + "\xCE\xB6"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.text) + " in " + std::to_string(test.width));
        EXPECT_EQ(ElideMiddle(test.text, test.width, Characters), test.shown);
    }
}

TEST(ElideMiddle, MeasuresWithTheGivenFont) {
    // A font in which 'W' is five times as wide as any other character.
    const auto wide = [](const std::string& text) {
        int width = 0;
        for (const char c : text) width += c == 'W' ? 5 : ((static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0);
        return width;
    };
    EXPECT_EQ(ElideMiddle("WWabcd", 9, wide), "W\xE2\x80\xA6" "d");
    EXPECT_EQ(ElideMiddle("abcdWW", 9, wide), "ab\xE2\x80\xA6" "W");
    EXPECT_EQ(ElideMiddle("abcdWW", 7, wide), "a\xE2\x80\xA6" "W");
}
