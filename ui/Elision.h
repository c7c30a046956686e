#pragma once

// Shortening a line of text to a width by leaving out its middle, apart from any toolkit: the
// toolkit only measures.

#include <functional>
#include <string>

// U+2026, the mark that stands for what was left out.
constexpr const char* Ellipsis = "\xE2\x80\xA6";

// `text` (UTF-8) when it is at most `width` wide, else its start and its end with an ellipsis
// between them: the most characters that fit in `width` when shared evenly between the two, the
// start taking the odd one; the ellipsis alone, or nothing, when not even that fits. Characters are
// never cut apart. `measure` gives the width of a text in the font it will show in.
std::string ElideMiddle(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
